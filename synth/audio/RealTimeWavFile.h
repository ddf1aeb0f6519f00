#pragma once

#include "synth/audio/WavWriter.h"

#include <cstddef>
#include <functional>
#include <string>
#include <thread>

// Plays into a WAV file the way a sound card plays: a thread of its own takes one period of sound from
// `render` each period's time and appends it, so notes played live land where they were played. The
// header is brought up to date four times a second. A file that cannot grow any further (a full disk)
// is one line on stderr; it keeps what was written, with a header saying so. A file already at the
// path is replaced only when the playing ends (WavWriter::Replacing::AsWritten).
class RealTimeWavFile {
public:
    using Render = std::function<void(float* left, float* right, std::size_t frames)>;

    // Opens the file and starts playing into it, unless problem() says why it could not be opened.
    RealTimeWavFile(const std::string& path, int sampleRate, std::size_t periodFrames, Render render);
    // Stops playing and completes the file; a file it replaces is replaced now.
    ~RealTimeWavFile();
    RealTimeWavFile(const RealTimeWavFile&) = delete;
    RealTimeWavFile& operator=(const RealTimeWavFile&) = delete;

    std::string problem() const { return openProblem_; }

private:
    void play(std::stop_token stop);

    std::string path_;
    int sampleRate_;
    std::size_t periodFrames_;
    Render render_;
    WavWriter writer_;
    std::string openProblem_;
    std::jthread thread_; // last: stopped and joined before the writer closes
};
