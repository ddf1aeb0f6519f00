/*
 * Builds a one-track file in memory: the encoder turns messages into delta times and bytes, and
 * midiFileStart() writes what stands before them. The track's length precedes its events, so it
 * must be known, or written again with midiFileTrackLength(), once the events are. An encoder
 * remembers the time of its last message and so serves one track.
 */
#include "midifile/MidiFile.h"

namespace {

// A text meta event of no text: it carries nothing but its delta time.
constexpr std::array<std::uint8_t, 3> emptyText{MidiMeta::Event, MidiMeta::Text, 0x00};

// Splits off seven bits at a time from the low end, then writes the groups from the high end: 500
// gives 0x74 and 3, written as 0x83 0x74. Zero still gives one byte. `value` must not exceed
// MidiQuantity::Largest, as there is room for four groups.
void appendQuantity(std::uint32_t value, std::vector<std::uint8_t>& out) {
    std::array<std::uint8_t, MidiQuantity::MostBytes> groups{};
    int count = 0;
    do {
        groups[count++] = value & MidiQuantity::Group;
        value >>= MidiQuantity::Bits;
    } while (value != 0);
    while (count > 1)
        out.push_back(groups[--count] | MidiQuantity::More);
    out.push_back(groups[0]);
}

// 500 in 2 bytes is written as 0x01 0xF4.
void appendBigEndian(std::uint64_t value, int bytes, std::vector<std::uint8_t>& out) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

void MidiTrackEncoder::append(const TimedMessage& message, std::vector<std::uint8_t>& out) {
    // Times come from one monotonic clock; a message stamped a little before the one queued ahead of
    // it still goes out in queue order, at no pause.
    std::uint64_t delta = message.ms > previous_ ? message.ms - previous_ : 0;
    // Advances by the delta written, not to the message's own time: after 1000, a message at 990
    // leaves this at 1000, and one at 1010 then gets 10.
    previous_ += delta;
    // A pause of Largest + 5 becomes Largest, an empty text, then 5 before the message. Exactly
    // Largest needs no bridge.
    for (; delta > MidiQuantity::Largest; delta -= MidiQuantity::Largest) {
        appendQuantity(MidiQuantity::Largest, out);
        out.insert(out.end(), emptyText.begin(), emptyText.end());
    }
    appendQuantity(static_cast<std::uint32_t>(delta), out);
    out.insert(out.end(), message.bytes.begin(), message.bytes.begin() + message.length);
}

std::array<std::uint8_t, 4> midiFileTrackLength(std::size_t eventBytes) {
    // The first three terms are the 7 bytes of the tempo event, which lies inside the track; with
    // the 4 of End of Track, an empty track has length 11.
    const std::size_t length =
        MidiFileEventsAt - MidiFileTrackLengthAt - 4 + eventBytes + MidiFileEndOfTrack.size();
    return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

std::vector<std::uint8_t> midiFileStart(std::size_t eventBytes) {
    // The header chunk's 14 bytes, the track chunk's 8 and the tempo event's 7 add up to
    // MidiFileEventsAt; a change here must change the offsets too.
    std::vector<std::uint8_t> out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    appendBigEndian(0, 2, out); // format 0
    appendBigEndian(1, 2, out); // one track
    appendBigEndian(MidiFileDivision, 2, out);
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    const auto length = midiFileTrackLength(eventBytes);
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), {0x00, MidiMeta::Event, MidiMeta::Tempo, MidiMeta::TempoBytes});
    appendBigEndian(MidiFileTempo, MidiMeta::TempoBytes, out);
    return out;
}

std::vector<std::uint8_t> encodeMidiFile(std::span<const TimedMessage> messages) {
    std::vector<std::uint8_t> events;
    MidiTrackEncoder encoder;
    for (const TimedMessage& message : messages)
        encoder.append(message, events);
    std::vector<std::uint8_t> out = midiFileStart(events.size());
    out.insert(out.end(), events.begin(), events.end());
    out.insert(out.end(), MidiFileEndOfTrack.begin(), MidiFileEndOfTrack.end());
    return out;
}
