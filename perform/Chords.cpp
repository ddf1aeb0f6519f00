/*
 * Finds chords by name and learns them from keys, using a bitset that drops repeats and yields the
 * notes in rising order.
 */
#include "perform/Chords.h"

#include "midi/MidiStatus.h"

#include <bitset>

std::optional<Chord> chordNamed(std::string_view name) {
    for (const NamedChord& named : NamedChords)
        if (named.name == name)
            return named.chord;
    return std::nullopt;
}

std::optional<Chord> learnedChord(std::span<const std::uint8_t> keys) {
    std::bitset<MidiStatus::dataValues> held;
    for (const std::uint8_t key : keys)
        held.set(key & MidiStatus::DataMask);
    if (held.none())
        return std::nullopt;
    Chord chord;
    // A default chord already holds one note, the key alone.
    chord.size = 0;
    int root = -1;
    for (int note = 0; note < int(MidiStatus::dataValues) && chord.size < Chord::maxNotes; ++note) {
        if (!held[note])
            continue;
        if (root < 0)
            root = note;
        // Keys 67, 60 and 64 become {0, 4, 7}.
        chord.intervals[chord.size++] = std::uint8_t(note - root);
    }
    return chord;
}
