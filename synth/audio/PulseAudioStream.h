#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct pa_simple;

// Plays through a PulseAudio server (PipeWire's included): a thread of its own renders `chunkFrames`
// at a time and hands them to the server, which keeps about `bufferFrames` queued ahead of the
// speaker. Small chunks keep that queue nearly full, so a thread held up for a moment by a busy
// machine does not empty it, while a new note still starts within one chunk of the queue's length.
// While `resting` says the sound has stopped, the thread sleeps and the server plays silence on its own,
// until wake(). When the server goes away, one line on stderr says so and the stream stays silent.
class PulseAudioStream {
public:
    using Render = std::function<void(float* left, float* right, std::size_t frames)>;
    using Resting = std::function<bool()>;

    // Connects to the server and starts playing, unless isOpen() says no server took the stream.
    PulseAudioStream(int sampleRate, std::size_t bufferFrames, std::size_t chunkFrames, Render render,
                     Resting resting);
    ~PulseAudioStream();
    PulseAudioStream(const PulseAudioStream&) = delete;
    PulseAudioStream& operator=(const PulseAudioStream&) = delete;

    bool isOpen() const { return static_cast<bool>(server_); }
    // Something new may sound: a sleeping thread renders again. Any thread may call it.
    void wake();

private:
    void play(std::stop_token stop);

    struct Free {
        void operator()(pa_simple* server) const;
    };

    std::size_t chunkFrames_;
    Render render_;
    Resting resting_;
    std::mutex mutex_;
    std::condition_variable_any woken_;
    bool wakeUp_ = false;
    std::unique_ptr<pa_simple, Free> server_;
    std::jthread thread_; // last: stopped and joined before the connection closes
};
