#pragma once

#include "midi/MidiEvent.h"
#include "midifile/ChannelState.h"
#include "midifile/MidiFile.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// The events of a span (as KeptTake::span gives them) as a Standard MIDI File of format 0 (see MidiFile.h),
// their times rounded to the millisecond.
std::vector<std::uint8_t> encodeTake(const MidiEvents& events);

// The largest file encodeTake() makes of a span of a take that holds `messages` messages: the state in
// force replayed at time 0, then every message of three bytes after the longest delta time, and as
// many pauses bridged by empty text events as the steady clock's range of nanoseconds has room for.
constexpr std::size_t largestTakeFile(std::size_t messages) {
    constexpr std::size_t event = MidiQuantity::MostBytes + 3;
    constexpr std::uint64_t clockMs = std::numeric_limits<std::int64_t>::max() / 1'000'000;
    constexpr std::size_t bridges = clockMs / MidiQuantity::Largest + 1;
    return MidiFileEventsAt + ChannelState::mostReplayed * (1 + 3) + messages * event + bridges * event +
           MidiFileEndOfTrack.size();
}

// Writes `bytes` into the file at `path`, created, or replaced once the whole of it is on the disk (see
// ReplacingFile). Empty when it was written; else why not, as a user reads it ("no such folder",
// "No space left on device; the file already there is unchanged").
std::string writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
