#pragma once

#include "MidiFile.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>

// Writes the messages it is given into a Standard MIDI File (see MidiFile.h), with the first message at
// time 0. record() only appends to a small queue under a short lock; a thread of its own writes the
// queue out every `flushInterval`. After each write the file is complete: the track length is rewritten,
// then the new events go over the previous End of Track with a new one after them, so a process that is
// killed leaves a valid file that ends with the last write. When a write fails (a full disk), one
// line on stderr says so, the file is put back as the previous write left it, and recording stops.
class MidiFileWriter {
public:
    // Creates or empties the file and writes an empty track into it; problem() says why that failed.
    explicit MidiFileWriter(std::string path,
                            std::chrono::milliseconds flushInterval = std::chrono::milliseconds(500));
    // Writes what is queued and stops the thread, waiting at most `finishDeadline` for it; a thread that
    // does not finish in time (a disk that does not answer) is left behind with one line on stderr.
    ~MidiFileWriter();
    MidiFileWriter(const MidiFileWriter&) = delete;
    MidiFileWriter& operator=(const MidiFileWriter&) = delete;

    static constexpr std::chrono::seconds finishDeadline{2};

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
    std::thread thread_;
};
