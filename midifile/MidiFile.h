#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A Standard MIDI File of format 0 with one track whose tick is one millisecond: 500 ticks per quarter
// note at a tempo of 500,000 µs per quarter note. Every event carries its own status byte (no running
// status), so each message appears in the file with exactly the bytes that were sent.
inline constexpr std::uint16_t MidiFileDivision = 500;
inline constexpr std::uint32_t MidiFileTempo = 500'000;

// Where the track chunk's length field sits, and where the track's events begin (after the header
// chunk, the track chunk's header and the tempo event).
inline constexpr std::size_t MidiFileTrackLengthAt = 18;
inline constexpr std::size_t MidiFileEventsAt = 29;

// The End of Track event, at delta time 0.
inline constexpr std::array<std::uint8_t, 4> MidiFileEndOfTrack{0x00, 0xFF, 0x2F, 0x00};

struct TimedMessage {
    std::uint64_t ms = 0; // from the first message of the file
    std::array<std::uint8_t, 3> bytes{};
    std::uint8_t length = 0;
};

// Appends events to a track, each with the time since the one before as a variable-length quantity.
// A pause longer than the largest such quantity (about 74 hours) is bridged by empty text events.
class MidiTrackEncoder {
public:
    void append(const TimedMessage& message, std::vector<std::uint8_t>& out);

private:
    std::uint64_t previous_ = 0;
};

// The file up to the first event, with the track length field saying `eventBytes` of events and an
// End of Track follow.
std::vector<std::uint8_t> midiFileStart(std::size_t eventBytes);

// The track length field for `eventBytes` of events, big-endian.
std::array<std::uint8_t, 4> midiFileTrackLength(std::size_t eventBytes);

// A whole file holding `messages` in order.
std::vector<std::uint8_t> encodeMidiFile(std::span<const TimedMessage> messages);
