#pragma once

#include "midifile/MidiFile.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

class DeadlineWorker;

// Writes the messages it is given into a Standard MIDI File (see MidiFile.h), with the first message at
// time 0. record() only appends to a small queue under a short lock; a thread of its own writes the
// queue out every `flushInterval`. After each write the file is complete: the track length is rewritten,
// then the new events go over the previous End of Track with a new one after them, so a process that is
// killed leaves a valid file that ends with the last write. When a write fails (a full disk), one
// line on stderr says so, the file is put back as the previous write left it, and recording stops.
//
// A file already at the path is not touched while the recording goes into a temporary file beside it
// (see ReplacingFile), which replaces it when the recording ends; a killed process leaves the old file
// as it was, and the recording, valid to its last write, under the temporary name. Where no file is,
// the new one takes the path at once, so that it can be read while it grows.
class MidiFileWriter {
public:
    // Makes the file, an empty track, without touching a file already there; problem() says why that
    // failed.
    explicit MidiFileWriter(std::string path,
                            std::chrono::milliseconds flushInterval = std::chrono::milliseconds(500));
    // finish() within the program's close budget, unless it was called.
    ~MidiFileWriter();
    MidiFileWriter(const MidiFileWriter&) = delete;
    MidiFileWriter& operator=(const MidiFileWriter&) = delete;

    // Ends the recording: the thread writes what is queued and ends, without being waited for.
    void stop();
    // stop(), then waits for the thread until `deadline`. A thread the disk still holds up then is
    // abandoned, with one line on stderr that says how many messages the file may lack.
    void finish(std::chrono::steady_clock::time_point deadline);

    // Why `path` cannot take the MIDI file, for what is already there: a pipe or a terminal cannot,
    // as the file is rewritten in place every half second. Empty when that is not the reason.
    // Never waits for a reader and writes nothing.
    static std::string placeProblem(const std::string& path);

    // Empty when the file is open and recording.
    const std::string& problem() const { return problem_; }

    void record(std::span<const std::uint8_t> message, std::chrono::steady_clock::time_point at);

private:
    struct State;

    std::string problem_;
    std::shared_ptr<State> state_;
    std::unique_ptr<DeadlineWorker> worker_;
};
