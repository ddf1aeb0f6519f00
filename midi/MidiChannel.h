#pragma once

#include <cstdint>

class MidiOutput;

// The one short-message record through which every message leaves, on MIDI channel 1. It is sent
// as a 32-bit value with Status in the lowest byte; Data2 always holds the current velocity.
struct TMidiMessage {
    std::uint8_t Status = 0;
    std::uint8_t Data1 = 0;
    std::uint8_t Data2 = 0;
    std::uint8_t Zero = 0;

    std::uint32_t value() const {
        return Status | std::uint32_t{Data1} << 8 | std::uint32_t{Data2} << 16 | std::uint32_t{Zero} << 24;
    }
};

inline constexpr int LowestNote = 35;
inline constexpr int HighestNote = 81;

extern TMidiMessage MidiMessage;
extern MidiOutput* MidiOut;
inline constexpr std::int32_t MidiDeviceId = 0;
extern std::int32_t Loudness;

// Sets the record's status and velocity and opens device MidiDeviceId; sends nothing.
void OpenMidiOutput();

void SendNoteOn(std::int32_t note);
void SendNoteOff(std::int32_t note);
void SendProgramChange(std::int32_t program);

// The loudness slider moved: its position becomes the velocity of every later message.
void SetLoudness(std::int32_t position);

// A note-off for every note the program can sound, lowest first, back to back.
void SendAllQuiet();
