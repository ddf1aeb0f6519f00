#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Writes 16-bit stereo WAV so that the file on disk is readable whatever ends the program: the header
// is brought up to date at least every `headerEvery` frames while writing, so a killed process or a
// lost machine loses at most that much at the end. When the disk fills up (or any write fails), the
// file keeps the whole frames written so far with a header saying so, and later writes are dropped.
class WavWriter {
public:
    // Opens (truncates) the file; check problem() afterwards.
    WavWriter(const std::string& path, int sampleRate, std::size_t headerEvery);
    // Completes the header.
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends the two channels (-1 to 1), as 16-bit samples. False when they were not all
    // written, now or before: problem() then says why.
    bool write(const float* left, const float* right, std::size_t frames);

    // Why the file could not be opened or written further; empty while all is well.
    const std::string& problem() const { return problem_; }
    std::uint64_t framesWritten() const { return written_; }

private:
    struct File;
    std::unique_ptr<File> file_;
    std::size_t headerEvery_;
    std::size_t sinceHeader_ = 0;
    std::uint64_t written_ = 0;
    std::string problem_;
    std::unique_ptr<float[]> buffer_; // interleaved
    std::size_t bufferFrames_ = 0;
};
