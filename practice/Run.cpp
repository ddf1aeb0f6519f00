/*
 * Collects the figures of a practice run and picks the next speed from them, on a scale of fixed
 * steps between the slowest and the fastest.
 */
#include "practice/Run.h"

#include <algorithm>
#include <cmath>
#include <limits>

void RunResult::countWrong(std::uint8_t key) {
    ++wrong;
    std::uint16_t& count = wrongByKey[key & MidiStatus::DataMask];
    // The count for a key stops at 65535 rather than wrapping to 0; the total goes on.
    if (count < std::numeric_limits<std::uint16_t>::max())
        ++count;
}

void RunResult::setTiming(const std::vector<double>& offsetsMs) {
    meanOffsetMs = 0;
    spreadMs = 0;
    if (offsetsMs.empty())
        return;
    double sum = 0;
    for (const double offset : offsetsMs)
        sum += offset;
    meanOffsetMs = sum / double(offsetsMs.size());
    double squares = 0;
    for (const double offset : offsetsMs)
        squares += (offset - meanOffsetMs) * (offset - meanOffsetMs);
    spreadMs = std::sqrt(squares / double(offsetsMs.size()));
}

int validSpeed(int percent) {
    // Adding half a step before the integer division rounds to the nearest: 62 becomes 64 / 5 * 5
    // = 60, 63 becomes 65.
    const int nearest =
        (std::clamp(percent, slowestSpeed, fastestSpeed) + speedStep / 2) / speedStep * speedStep;
    return std::min(nearest, fastestSpeed);
}

int nextSpeed(int speed, const RunResult& run, int limit) {
    if (run.notes == 0 || run.wrong > 0 || run.missed > 0)
        return speed;
    return std::max(speed, std::min(speed + speedStep, validSpeed(limit)));
}
