#include "synth/audio/PulseAudioStream.h"

#include "midi/Report.h"

#include <pthread.h>
#include <pulse/simple.h>
#include <sched.h>

#include <cstdint>
#include <vector>

namespace {

// The priority FluidSynth's own audio drivers ask for; where the system refuses it, the thread
// plays at normal priority.
constexpr int realtimePriority = 60;

} // namespace

void PulseAudioStream::Free::operator()(pa_simple* server) const {
    pa_simple_free(server);
}

PulseAudioStream::PulseAudioStream(int sampleRate, std::size_t bufferFrames, std::size_t chunkFrames,
                                   Render render, Resting resting)
    : chunkFrames_(chunkFrames)
    , render_(std::move(render))
    , resting_(std::move(resting)) {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(sampleRate), 2};
    const auto bytes = [&format](std::size_t frames) {
        return static_cast<std::uint32_t>(frames * pa_frame_size(&format));
    };
    // The server asks for more whenever a chunk's room is free; playback starts once the queue is full.
    const pa_buffer_attr buffer{static_cast<std::uint32_t>(-1), bytes(bufferFrames),
                                static_cast<std::uint32_t>(-1), bytes(chunkFrames),
                                static_cast<std::uint32_t>(-1)};
    server_.reset(pa_simple_new(nullptr, "Velorin", PA_STREAM_PLAYBACK, nullptr, "built-in synthesizer",
                                &format, nullptr, &buffer, nullptr));
    if (server_)
        thread_ = std::jthread([this](std::stop_token stop) { play(stop); });
}

PulseAudioStream::~PulseAudioStream() = default;

void PulseAudioStream::wake() {
    {
        std::lock_guard lock(mutex_);
        wakeUp_ = true;
    }
    woken_.notify_one();
}

void PulseAudioStream::play(std::stop_token stop) {
    pthread_setname_np(pthread_self(), "velorin-pulse"); // for top, and for tests to watch it sleep
    const sched_param priority{realtimePriority};
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
    std::vector<float> left(chunkFrames_), right(chunkFrames_), interleaved(2 * chunkFrames_);
    while (!stop.stop_requested()) {
        render_(left.data(), right.data(), chunkFrames_);
        // Hundreds of writes a second cost a few per cent of a core for nothing while all is silent.
        if (resting_()) {
            std::unique_lock lock(mutex_);
            woken_.wait(lock, stop, [this] { return wakeUp_; });
            wakeUp_ = false;
            continue;
        }
        for (std::size_t frame = 0; frame < chunkFrames_; ++frame) {
            interleaved[2 * frame] = left[frame];
            interleaved[2 * frame + 1] = right[frame];
        }
        // Blocks until the server has room, which paces the thread.
        if (pa_simple_write(server_.get(), interleaved.data(), interleaved.size() * sizeof(float), nullptr) <
            0) {
            report("the PulseAudio server has gone; the built-in synthesizer is silent");
            return;
        }
    }
}
