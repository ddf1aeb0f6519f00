#pragma once

#include <jack/jack.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Plays through a running JACK server (never starting one) with a client of its own, `clientName`, whose
// ports "left" and "right" are connected to the first two physical playback ports; the server's process
// thread takes each period from `render`. When the server goes away, one line on stderr says so and a
// thread of the stream's own waits for a server to start (JackServerWait: heard by its socket, else
// looked for every few seconds) and opens the client again then; once a server of the same name
// answers, the ports are back and connected, and one line says so.
//
// Its clients follow JackClientHandle's rules: one whose server went is never touched again, not even to
// close it. Closing waits for a try to open that is under way, which a frozen server holds up: close it
// off the window's thread.
class JackAudioStream {
public:
    using Render = std::function<void(float* left, float* right, std::size_t frames)>;

    // Opens the client and starts playing, unless isOpen() says no server took it.
    JackAudioStream(std::string clientName, Render render);
    ~JackAudioStream();
    JackAudioStream(const JackAudioStream&) = delete;
    JackAudioStream& operator=(const JackAudioStream&) = delete;

    bool isOpen() const { return static_cast<bool>(current_); }

private:
    struct Connection;
    std::unique_ptr<Connection> open();
    void follow(std::stop_token stop);
    // Until woken (the shutdown, the watch's announcement of a server), `until` if given, or the stop.
    void pause(std::stop_token stop, std::optional<std::chrono::steady_clock::time_point> until);
    void wake();
    static int process(jack_nframes_t frames, void* connection);

    std::string clientName_;
    Render render_;
    std::mutex mutex_; // held only around the wake-up, never across a call into libjack
    std::condition_variable_any woken_;
    bool wakeUp_ = false;
    // Owned by the follower thread while it runs.
    std::unique_ptr<Connection> current_;
    // Clients of servers that went: libjack may still hold them with their callbacks' argument.
    std::vector<std::unique_ptr<Connection>> abandoned_;
    std::jthread follower_; // stopped and joined before the connections go
};
