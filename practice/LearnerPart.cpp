/*
 * Splits a piece into what the learner plays and what accompanies it. Notes of the learner's parts
 * are moved into the practice keys and gathered into chords, while other events, including the
 * learner's non-note ones, go to the accompaniment in their order. The events must be in time
 * order.
 */
#include "practice/LearnerPart.h"

#include "midi/MidiStatus.h"

#include <algorithm>

namespace {

constexpr std::uint8_t octave = 12;

bool isNote(const MidiEvent& event) {
    const std::uint8_t kind = MidiStatus::kind(event.bytes[0]);
    return kind == MidiStatus::NoteOn || kind == MidiStatus::NoteOff;
}

} // namespace

std::uint8_t intoPracticeKeys(std::uint8_t note) {
    // Whole octaves, so a C stays a C.
    while (note < lowestPracticeKey)
        note += octave;
    while (note > highestPracticeKey)
        note -= octave;
    return note;
}

SplitPiece splitPiece(const MidiPiece& piece, std::span<const std::size_t> learner) {
    SplitPiece split;
    const MidiEvents& events = piece.contents.events;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const MidiEvent& event = events[i];
        const bool learners = std::ranges::any_of(learner, [&](std::size_t part) {
            return part < piece.parts.size() && partHolds(piece, piece.parts[part], i);
        });
        if (!learners || !isNote(event)) {
            split.accompaniment.push_back(event);
            continue;
        }
        // Releases are dropped; a note-on with velocity 0 is one too.
        if (MidiStatus::kind(event.bytes[0]) != MidiStatus::NoteOn || event.bytes[2] == 0)
            continue;
        const std::uint8_t key = intoPracticeKeys(event.bytes[1]);
        split.moved += key != event.bytes[1];
        // Measured from the chord's first note, so a slowly rolled chord can split.
        if (split.chords.empty() || event.us - split.chords.back().us > chordTolerance)
            split.chords.push_back({event.us, {}});
        std::vector<std::uint8_t>& keys = split.chords.back().keys;
        // Keys stay sorted and unique: two notes moved onto one key count once.
        if (const auto at = std::ranges::lower_bound(keys, key); at == keys.end() || *at != key)
            keys.insert(at, key);
    }
    return split;
}

std::size_t noteCount(std::span<const Chord> chords) {
    std::size_t count = 0;
    for (const Chord& chord : chords)
        count += chord.keys.size();
    return count;
}
