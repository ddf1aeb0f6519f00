/*
 * Runs a thread that renders one period of sound, hands it to the writer and sleeps until the next
 * is due. From the thread's start to its join only that thread uses the writer, so no lock guards
 * it. The destructor joins first and finishes the file afterwards.
 */
#include "synth/audio/RealTimeWavFile.h"

#include "midi/Report.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

// The opening problem is copied before the thread starts, so problem() never reads a string that
// play() may be changing.
RealTimeWavFile::RealTimeWavFile(const std::string& path, int sampleRate, std::size_t periodFrames,
                                 Render render)
    : path_(path)
    , sampleRate_(sampleRate)
    , periodFrames_(periodFrames)
    , render_(std::move(render))
    , writer_(path, sampleRate, std::size_t(sampleRate) / 4)
    , openProblem_(writer_.problem()) {
    if (openProblem_.empty())
        thread_ = std::jthread([this](std::stop_token stop) { play(stop); });
}

RealTimeWavFile::~RealTimeWavFile() {
    // No thread means the opening failed; one whose play() returned early is still joinable, so
    // its file is finished too.
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    thread_.join();
    if (const std::string problem = writer_.finish(); !problem.empty())
        report("cannot complete the audio file \"%s\": %s", path_.c_str(), problem.c_str());
}

void RealTimeWavFile::play(std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    // Divided as double: 256 frames at 48000 Hz give about 5.33 ms, where whole numbers would give
    // 0.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(periodFrames_) / sampleRate_));
    std::vector<float> left(periodFrames_), right(periodFrames_);
    std::mutex mutex;
    std::condition_variable_any wake; // nothing notifies it but a stop request
    auto due = Clock::now();
    // A pipe's reader that falls behind is reported once, not again while it keeps dropping behind
    // now and then; a second without a drop ends that.
    std::optional<Clock::time_point> lastDrop;
    while (!stop.stop_requested()) {
        render_(left.data(), right.data(), periodFrames_);
        const std::uint64_t droppedBefore = writer_.framesDropped();
        if (!writer_.write(left.data(), right.data(), periodFrames_)) {
            report("cannot write more to the audio file \"%s\" (%s); %s the first %.1f s", path_.c_str(),
                   writer_.problem().c_str(), writer_.streams() ? "its reader got" : "it keeps",
                   double(writer_.framesWritten()) / sampleRate_);
            return;
        }
        // write() returns true even when frames were dropped, so only the count tells.
        if (writer_.framesDropped() != droppedBefore) {
            const auto now = Clock::now();
            if (!lastDrop || now - *lastDrop > std::chrono::seconds(1))
                report("the program reading the audio pipe \"%s\" does not keep up; sound is left out until "
                       "it reads again",
                       path_.c_str());
            // Moved on by every drop: drops at 0, 0.8 and 1.6 s make one report.
            lastDrop = now;
        }
        // Counted from the last due time, not from now, so a late round is caught up by shorter
        // waits.
        due += period;
        std::unique_lock lock(mutex);
        wake.wait_until(lock, stop, due, [] { return false; });
    }
}
