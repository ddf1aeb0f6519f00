#pragma once

#include <jack/jack.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Plays through a running JACK server (never starting one) with a client of its own, `clientName`, whose
// ports "left" and "right" are connected to the first two physical playback ports; the server's process
// thread takes each period from `render`. When the server goes away, one line on stderr says so and a
// thread of the stream's own tries to open the client again every retryInterval; once a server of the
// same name answers, the ports are back and connected, and one line says so.
//
// A client whose server went is never touched again, not even to close it: at the process's next
// jack_client_open, from whichever part of the program, libjack closes and deletes every client whose
// server has gone, so a later call on one reads freed memory. Closing waits for a try to open that is
// under way, which a frozen server holds up: close it off the window's thread.
class JackAudioStream {
public:
    using Render = std::function<void(float* left, float* right, std::size_t frames)>;

    // Opens the client and starts playing, unless isOpen() says no server took it.
    JackAudioStream(std::string clientName, Render render);
    ~JackAudioStream();
    JackAudioStream(const JackAudioStream&) = delete;
    JackAudioStream& operator=(const JackAudioStream&) = delete;

    bool isOpen() const { return static_cast<bool>(current_); }

    // How often the stream looks for a server that went (a try to open costs a failed connect), and how
    // often it looks whether the server's socket is still the one it opened on.
    static constexpr std::chrono::milliseconds retryInterval{500};

private:
    struct Connection;
    std::unique_ptr<Connection> open();
    void follow(std::stop_token stop);
    static int process(jack_nframes_t frames, void* connection);
    static void shutDown(jack_status_t, const char*, void* connection);

    std::string clientName_;
    Render render_;
    std::mutex mutex_; // held only around the wake-up, never across a call into libjack
    std::condition_variable_any woken_;
    // Owned by the follower thread while it runs.
    std::unique_ptr<Connection> current_;
    // Clients of servers that went: libjack may still hold them with their callbacks' argument.
    std::vector<std::unique_ptr<Connection>> abandoned_;
    std::jthread follower_; // stopped and joined before the connections go
};
