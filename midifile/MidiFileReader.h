#pragma once

#include "midi/MidiEvent.h"
#include "midifile/KeptTake.h"
#include "midifile/SavedTake.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A Standard MIDI File read for playing: the channel messages of every track (format 0 or 1), merged in
// time order with their times in microseconds through the file's tempo map (or its SMPTE time code).
// System exclusive and meta events other than tempo are read past and left out; the End of Track gives
// the file's end. Anything malformed (not
// a MIDI file, cut short, lengths past the end, a variable-length quantity of more than four bytes, a
// data byte with no status before it) is a problem, and the file gives nothing: lengths are checked
// against the bytes there before they are used, so a file cannot make the reader allocate by what it
// claims.
struct MidiFileContents {
    MidiEvents events;
    std::string problem;     // empty when the file was read
    std::uint64_t endUs = 0; // where the last track ends (its End of Track), at or after every event
};

MidiFileContents readMidiFile(std::span<const std::uint8_t> bytes);

// The same for the file at `path`; a file that cannot be opened or is larger than `largestMidiFile` is a
// problem. Every take Velorin saves is within it: the largest span of a full take.
inline constexpr std::size_t largestMidiFile = largestTakeFile(KeptTake::capacityFor(KeptTake::defaultBound));
MidiFileContents loadMidiFile(const std::string& path);

// A time signature: from `tick` on, bars of `numerator` beats of a 1/2^`beatPower` note.
struct MidiMeter {
    std::uint64_t tick = 0;
    std::uint8_t numerator = 4;
    std::uint8_t beatPower = 2;
};

// From `tick` (at `us` from the start) on, a quarter note lasts `usPerQuarter`.
struct MidiTempoChange {
    std::uint64_t tick = 0;
    std::uint64_t us = 0;
    std::uint32_t usPerQuarter = 0;
};

// A part a learner can pick: a track with notes, or in a file of format 0 (one track for everything) a
// channel with notes.
struct MidiPart {
    std::uint16_t track = 0; // from 0
    int channel = 0;         // from 0: the part's channel, or for a whole track that of its first note
    bool wholeTrack = true;  // every channel of the track belongs to the part
    std::string name;        // the track's name (its first name event), as the file spells it
    int program = -1;        // the first program change on the part's channel in its track; -1: none
    std::size_t notes = 0;
    std::uint8_t lowest = 127;
    std::uint8_t highest = 0;
};

// A file read for practising it: what readMidiFile() gives, which track each event came from, the file's
// parts, and the tempo map and time signatures that bars and beats are counted by.
struct MidiPiece {
    MidiFileContents contents;          // its problem says why the rest is empty
    std::vector<std::uint16_t> trackOf; // the track of each of contents.events
    std::vector<std::uint64_t> tickOf;  // the tick of each of contents.events
    std::vector<MidiPart> parts;        // in track order, then channel order
    std::uint16_t format = 0;
    std::uint32_t ticksPerQuarter = 0; // a file timed in SMPTE code counts a beat of a second
    std::uint64_t endTick = 0;
    std::vector<MidiTempoChange> tempos; // the first at tick 0 (120 beats a minute until the file says)
    std::vector<MidiMeter> meters;       // the first at tick 0 (4/4 until the file says)
};

MidiPiece readMidiPiece(std::span<const std::uint8_t> bytes);
// The same for the file at `path`, with the same checks as loadMidiFile().
MidiPiece loadMidiPiece(const std::string& path);
// Whether event number `event` of `piece.contents.events` belongs to `part`.
bool partHolds(const MidiPiece& piece, const MidiPart& part, std::size_t event);
