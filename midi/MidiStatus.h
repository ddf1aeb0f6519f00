#pragma once

#include <cstddef>
#include <cstdint>

// The status bytes of MIDI channel messages, on channel 1 (the low four bits carry the channel).
namespace MidiStatus {
inline constexpr std::uint8_t NoteOff = 0x80;
inline constexpr std::uint8_t NoteOn = 0x90;
inline constexpr std::uint8_t KeyPressure = 0xA0;
inline constexpr std::uint8_t ControlChange = 0xB0;
inline constexpr std::uint8_t ProgramChange = 0xC0;
inline constexpr std::uint8_t ChannelPressure = 0xD0;
inline constexpr std::uint8_t PitchBend = 0xE0;
// System messages (exclusive, common, real-time) start here.
inline constexpr std::uint8_t System = 0xF0;
inline constexpr std::uint8_t SystemExclusive = System; // the first of them
inline constexpr std::uint8_t EndOfExclusive = 0xF7;

// How many channels the low four bits can name.
inline constexpr std::uint8_t channels = 16;
// A data byte carries seven bits: 128 values, 0 to 127.
inline constexpr int DataBits = 7;
inline constexpr std::uint8_t DataMask = 0x7F;
inline constexpr std::size_t dataValues = 128;
// The controller number (a control change's first data byte) that ends every note of its channel.
inline constexpr std::uint8_t AllNotesOff = 123;

// The kind of a channel message: its status byte without the channel.
constexpr std::uint8_t kind(std::uint8_t status) {
    return status & 0xF0;
}
// A status byte has its top bit set; a data byte never.
constexpr bool isStatus(std::uint8_t byte) {
    return byte >= NoteOff;
}
// The number of data bytes after a channel message's status byte.
constexpr int dataLength(std::uint8_t status) {
    const std::uint8_t k = kind(status);
    return k == ProgramChange || k == ChannelPressure ? 1 : 2;
}
// The channel a channel message is on, from 0.
constexpr int channel(std::uint8_t status) {
    return status & 0x0F;
}
} // namespace MidiStatus
