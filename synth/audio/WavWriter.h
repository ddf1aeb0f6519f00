#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class ReplacingFile;

// Writes 16-bit stereo WAV so that the file on disk is readable whatever ends the program: the header
// is brought up to date at least every `headerEvery` frames while writing, so a killed process or a
// lost machine loses at most that much at the end. When the disk fills up (or any write fails), the
// file keeps the whole frames written so far with a header saying so, and later writes are dropped.
//
// A named pipe (an encoder reading it, say) gets a stream instead: the header once, with the
// largest lengths, as streaming tools write a WAV they cannot seek back into, then the frames. No
// open or write ever waits for the reader: a pipe that no program reads is a problem() at once, the
// frames a reader has no room for are dropped (framesDropped()), and a reader that closes the pipe
// ends the writing with a problem().
//
// A file may also be written as FLAC or Ogg Vorbis (an audio save of the kept take), whose lengths
// libsndfile completes at the end.
//
// A file is written beside the path under a temporary name (see ReplacingFile), so that a file already
// there is never cut short. How it takes the path depends on `replacing`.
class WavWriter {
public:
    enum class Format { Wav, Flac, Ogg };
    enum class Replacing {
        // A file written as it plays: where no file is, it takes the path at once, and is there to be
        // read as it grows and after a killed process; a file already there stays until the new one is
        // finished, whatever it kept.
        AsWritten,
        // A render: only a finished file takes the path; a file that failed or was not finished is
        // removed, and leaves nothing behind.
        WhenFinished,
    };

    // Opens the file aside, or opens the pipe; check problem() afterwards.
    WavWriter(const std::string& path, int sampleRate, std::size_t headerEvery, Format format = Format::Wav,
              Replacing replacing = Replacing::AsWritten);
    // finish() when it was not called, for a file written as it plays; a render's unfinished file is
    // removed.
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends the two channels (-1 to 1), as 16-bit samples. False when they were not all
    // written, now or before: problem() then says why. Frames a pipe's reader has no room for
    // are dropped, which is no failure.
    bool write(const float* left, const float* right, std::size_t frames);

    // Completes the file and puts it at its path. Empty when done; else why not, as a user reads it
    // ("No space left on device; the file already there is unchanged").
    std::string finish();
    // Drops the file (nothing takes the path) and tells why, as a user reads it: `why`, and that the
    // file already there is unchanged.
    std::string abandon(const std::string& why);

    // Why the file could not be opened or written further; empty while all is well.
    const std::string& problem() const { return problem_; }
    // Frames in the file or the stream.
    std::uint64_t framesWritten() const { return written_; }
    // Frames a pipe's reader had no room for, all told.
    std::uint64_t framesDropped() const { return dropped_; }
    // True when writing into a pipe.
    bool streams() const { return streams_; }

    struct Sink;

private:
    std::unique_ptr<ReplacingFile> file_; // none for a pipe
    std::unique_ptr<Sink> sink_;
    Replacing replacing_;
    bool finished_ = false;
    std::size_t headerEvery_;
    std::size_t sinceHeader_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t dropped_ = 0;
    bool streams_ = false;
    std::string problem_;
    std::unique_ptr<float[]> buffer_; // interleaved
    std::size_t bufferFrames_ = 0;
};
