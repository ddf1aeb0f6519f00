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
inline constexpr std::uint32_t MidiFileTempo = MidiFileDivision * 1'000; // µs, 1,000 a tick

// A meta event: the byte that starts it, its type, then the length and the data.
namespace MidiMeta {
inline constexpr std::uint8_t Event = 0xFF;
// The types the program writes and reads.
enum Type : std::uint8_t {
    Text = 0x01,
    TrackName = 0x03,
    EndOfTrack = 0x2F,
    Tempo = 0x51,
    TimeSignature = 0x58
};
// A tempo event's data: microseconds per quarter note, big-endian.
inline constexpr std::uint8_t TempoBytes = 3;
// A time signature's data: the beats of a bar, the beat's note as a power of two (2: a quarter), then
// two bytes of metronome clicks that bars are not counted by.
inline constexpr std::uint8_t TimeSignatureBytes = 4;
// A beat of a 1/64 note is the shortest one counted; a larger power is not a time signature.
inline constexpr std::uint8_t LargestBeatPower = 6;
} // namespace MidiMeta

// A variable-length quantity (an event's delta time, a length): seven bits a byte, the most significant
// first, the top bit set on each byte but the last; four bytes at the most.
namespace MidiQuantity {
inline constexpr int Bits = 7;
inline constexpr std::uint8_t Group = 0x7F;
inline constexpr std::uint8_t More = 0x80;
inline constexpr int MostBytes = 4;
inline constexpr std::uint32_t Largest = (std::uint32_t{1} << (Bits * MostBytes)) - 1;
} // namespace MidiQuantity

// Where the track chunk's length field sits, and where the track's events begin (after the header
// chunk, the track chunk's header and the tempo event).
inline constexpr std::size_t MidiFileTrackLengthAt = 18;
inline constexpr std::size_t MidiFileEventsAt = 29;

// The End of Track event, at delta time 0.
inline constexpr std::array<std::uint8_t, 4> MidiFileEndOfTrack{0x00, MidiMeta::Event, MidiMeta::EndOfTrack,
                                                                0x00};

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
