#pragma once

#include "midi/MidiEvent.h"
#include "midifile/MidiFileReader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The keys the picture holds: the learner's notes are moved into them by whole octaves.
inline constexpr std::uint8_t lowestPracticeKey = 35;
inline constexpr std::uint8_t highestPracticeKey = 81;
// Notes that start within 30 ms of a chord's first note belong to it: a file played in on a keyboard
// never starts the notes of one chord at the same microsecond, while the quickest runs a learner
// plays are still more than 30 ms apart.
inline constexpr std::uint64_t chordTolerance = 30'000;

// Notes of the learner's part that start together, each key once, in rising order.
struct Chord {
    std::uint64_t us = 0; // when its first note starts
    std::vector<std::uint8_t> keys;
};

// A piece split for practising: the learner's part as chords, and what plays with it.
struct SplitPiece {
    std::vector<Chord> chords;
    std::size_t moved = 0; // notes of the part that were moved into the picture's keys
    // Everything else in time order, untouched: the other parts, and the learner's parts' messages
    // other than notes (their program and controllers, so that the part's channel sounds as written).
    MidiEvents accompaniment;
};

// The key `note` lands on when it is moved by whole octaves into the picture's keys.
std::uint8_t intoPracticeKeys(std::uint8_t note);
// Splits `piece` with `learner` (indexes into piece.parts: one part, or two for two hands) as the
// learner's.
SplitPiece splitPiece(const MidiPiece& piece, std::span<const std::size_t> learner);
// The notes of `chords`, counting each key of each chord.
std::size_t noteCount(std::span<const Chord> chords);
