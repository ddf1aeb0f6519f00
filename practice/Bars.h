#pragma once

#include "midifile/MidiFileReader.h"

#include <cstdint>
#include <vector>

// Bars and beats of a piece, counted by its time signatures through its tempo map. A time signature
// that comes in the middle of a bar starts a new bar there, as a bar line would.
class Bars {
public:
    // A place in the piece: bar and beat, both from 1.
    struct Position {
        int bar = 1;
        int beat = 1;
        bool operator==(const Position&) const = default;
    };

    explicit Bars(const MidiPiece& piece);

    std::uint64_t usAt(std::uint64_t tick) const;
    std::uint64_t tickAt(std::uint64_t us) const;
    Position at(std::uint64_t us) const;
    // Where bar `bar` (from 1) starts; a bar after the last starts where the piece ends.
    std::uint64_t barStartUs(int bar) const;
    // The piece's bars, the last one perhaps not full; a piece with no length has none.
    int count() const { return count_; }
    // The beats of bar `bar`, and how long its first beat lasts.
    int beatsIn(int bar) const;
    std::uint64_t beatUs(int bar) const;

private:
    // The bars of one time signature, in 64ths of a tick, so that a beat of any note is whole.
    struct Stretch {
        std::uint64_t start; // scaled tick
        int firstBar;        // from 0
        std::uint64_t barLength;
        std::uint64_t beatLength;
        int beats;
    };
    const Stretch& stretchOfBar(int bar) const;
    std::uint64_t barStartTick(int bar) const;
    const Stretch& stretchAt(std::uint64_t scaledTick) const;

    std::vector<MidiTempoChange> tempos_;
    std::uint32_t ticksPerQuarter_;
    std::uint64_t endTick_;
    std::vector<Stretch> stretches_;
    int count_ = 0;
};
