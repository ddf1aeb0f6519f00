#pragma once

#include "midi/MidiEvent.h"
#include "midifile/KeptTake.h"
#include "midifile/SavedTake.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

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
