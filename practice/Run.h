#pragma once

#include "midi/MidiStatus.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// What one run (the piece once, or one pass of a loop) came to.
struct RunResult {
    std::size_t notes = 0; // of the part, in the bars played
    std::size_t right = 0;
    std::size_t early = 0;   // in time: played, but before the window
    std::size_t late = 0;    // in time: played, but after it
    std::size_t wrong = 0;   // keys that were none of the notes due
    std::size_t missed = 0;  // in time: notes not played
    double meanOffsetMs = 0; // in time: of every note played, early negative
    double spreadMs = 0;     // their standard deviation
    // How often each key was wrong, for tinting the keys.
    std::array<std::uint16_t, MidiStatus::dataValues> wrongByKey{};

    void countWrong(std::uint8_t key);
    // Sets the mean and the spread from the offsets of the notes played.
    void setTiming(const std::vector<double>& offsetsMs);
};

// The speed, in percent of the file's tempo.
inline constexpr int slowestSpeed = 25;
inline constexpr int fastestSpeed = 150;
inline constexpr int speedStep = 5;
// Where speeding up stops unless the learner sets a limit of their own: the piece as written.
inline constexpr int speedUpLimit = 100;

// A speed the practice bar can show: within 25..150 and a multiple of 5, the nearest one.
int validSpeed(int percent);
// The speed of the next run when speeding up as it goes well: 5 % more after a run with notes and none
// of them wrong or missed, up to `limit` (a speed already above the limit stays).
int nextSpeed(int speed, const RunResult& run, int limit = speedUpLimit);
