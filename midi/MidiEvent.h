#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// One channel message at a moment, in microseconds from the start of what it belongs to (a span of the
// kept take, a MIDI file being played).
struct MidiEvent {
    std::uint64_t us = 0;
    std::array<std::uint8_t, 3> bytes{};
    std::uint8_t length = 0;

    std::span<const std::uint8_t> message() const { return {bytes.data(), length}; }
};

using MidiEvents = std::vector<MidiEvent>;
