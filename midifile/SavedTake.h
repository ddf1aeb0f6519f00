#pragma once

#include "midi/MidiEvent.h"

#include <string>
#include <vector>

// The events of a span (as KeptTake::span gives them) as a Standard MIDI File of format 0 (see MidiFile.h),
// their times rounded to the millisecond.
std::vector<std::uint8_t> encodeTake(const MidiEvents& events);

// Writes `bytes` into the file at `path`, created, or replaced once the whole of it is on the disk (see
// ReplacingFile). Empty when it was written; else why not, as a user reads it ("no such folder",
// "No space left on device; the file already there is unchanged").
std::string writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
