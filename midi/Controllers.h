#pragma once

#include "midi/MidiStatus.h"

#include <cstdint>

// Controller numbers: the first data byte of a control change.
inline constexpr std::uint8_t BankSelect = 0;
inline constexpr std::uint8_t ModulationWheel = 1;
inline constexpr std::uint8_t DataEntry = 6;
inline constexpr std::uint8_t ChannelVolume = 7;
inline constexpr std::uint8_t Pan = 10;
inline constexpr std::uint8_t BankSelectLsb = 32;
inline constexpr std::uint8_t DataEntryLsb = 38;
inline constexpr std::uint8_t DamperPedal = 64;
inline constexpr std::uint8_t DataIncrement = 96;
inline constexpr std::uint8_t DataDecrement = 97;
inline constexpr std::uint8_t NonRegisteredParameterLsb = 98;
inline constexpr std::uint8_t NonRegisteredParameterMsb = 99;
inline constexpr std::uint8_t RegisteredParameterLsb = 100;
inline constexpr std::uint8_t RegisteredParameterMsb = 101;
// From here on the numbers are channel mode messages, not controllers; All Notes Off is
// MidiStatus::AllNotesOff.
inline constexpr std::uint8_t FirstModeMessage = 120;
inline constexpr std::uint8_t AllSoundOff = 120;
inline constexpr std::uint8_t ResetAllControllers = 121;

// The damper pedal is down at any value from DamperDownFrom on; it is sent at the ends of the range.
inline constexpr std::uint8_t DamperDownFrom = 64;
inline constexpr std::uint8_t DamperDown = 127;
inline constexpr std::uint8_t DamperUp = 0;
constexpr bool isDamperDown(std::int32_t value) {
    return value >= DamperDownFrom;
}

// Pitch bend is 14 bits, 0 to 16383, carried in two data bytes of seven, the low bits first; BendCentre
// at rest.
inline constexpr std::int32_t BendCentre = 8192;
constexpr std::int32_t bendValue(std::int32_t lsb, std::int32_t msb) {
    return lsb | msb << MidiStatus::DataBits;
}
constexpr std::uint8_t bendLsb(std::int32_t value) {
    return static_cast<std::uint8_t>(value & MidiStatus::DataMask);
}
constexpr std::uint8_t bendMsb(std::int32_t value) {
    return static_cast<std::uint8_t>(value >> MidiStatus::DataBits);
}
