#pragma once

#include <cstdint>
#include <span>

// Where the transforms' messages go, each with its moment on the clock of the call that made it: the
// player's (microseconds) for what a key does, a JACK period's frames for the arpeggiator's steps
// asked for by period.
class PerformSink {
public:
    virtual void play(std::uint64_t time, std::span<const std::uint8_t> message) = 0;

protected:
    ~PerformSink() = default;
};
