#pragma once

#include "midi/Controllers.h"
#include "midi/MidiOutput.h"
#include "midi/MidiStatus.h"

#include <array>
#include <cstdint>
#include <span>

// The one short-message record through which every note and program change leaves, on the chosen
// MIDI channel (channel 1 at start). It is sent as a 32-bit value with Status in the lowest byte; Data2
// always holds the current velocity.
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

// Sets the record's status and velocity, starts on channel 1 with nothing to undo, and opens device
// MidiDeviceId; sends nothing.
void OpenMidiOutput();

void SendNoteOn(std::int32_t note);
void SendNoteOff(std::int32_t note);
// The same with the note's moment, when it has one (a routine's step).
void SendNoteOn(std::int32_t note, DueTime due);
void SendNoteOff(std::int32_t note, DueTime due);
void SendProgramChange(std::int32_t program);

// The loudness slider moved: its position becomes the velocity of every later message.
void SetLoudness(std::int32_t position);

// Ends everything the window sounded: a note-off for every note the program can sound, lowest first,
// back to back, on the current channel, then the same on every other channel notes went out on since
// the last All Quiet, then the pedal up and the bend at the centre on each channel where the window
// left them otherwise.
void SendAllQuiet();

// The channel every message goes out on, 0 to 15 (MIDI channel 1 to 16); 0 at start.
extern std::int32_t Channel;
void SetChannel(std::int32_t channel);

// A note-on at `velocity` rather than the loudness (a key struck by touch); the record keeps the
// loudness for every later message.
void SendNoteOnAt(std::int32_t note, std::int32_t velocity);

// Controllers and pitch bend on the current channel. They leave the record alone: its Data2 stays the
// velocity.
void SendControlChange(std::int32_t controller, std::int32_t value);
// 0 to 16383, BendCentre at rest.
void SendPitchBend(std::int32_t value);
// Bank select (controller 0, then 32) and the program change, in that order.
void SendBankAndProgram(std::int32_t msb, std::int32_t lsb, std::int32_t program);

// Whether the window's sustain pedal is down on the current channel.
bool PedalDown();

// What the window has set, as it shows it: the bank and program of its instrument (which it shows for
// whichever channel it plays on), and on each channel the pedal, bend and modulation it sent there last.
// A MIDI file's changes are put back to these when it ends.
struct WindowSettings {
    struct OnChannel {
        bool pedalDown = false;
        std::int32_t bend = BendCentre;
        std::int32_t modulation = 0;
    };
    std::int32_t bankMsb = 0;
    std::int32_t bankLsb = 0;
    std::int32_t program = 0;
    std::array<OnChannel, MidiStatus::channels> channels{};
    // The window sends no channel volume: the receivers keep their own start value.
    static constexpr std::int32_t volume = 100;
};
// A copy, from any thread.
WindowSettings CurrentWindowSettings();

// Hands a message from a MIDI file or the MIDI input to `output` (passOnMessage), from the source's
// thread, with its moment `due` as for passOnMessage; a pitch bend it carries is kept, so that All Quiet
// can centre it.
void PassOnFromSource(MidiOutput* output, std::span<const std::uint8_t> message, DueTime due = std::nullopt);
// All Quiet's last step, once the input's and the file's notes have ended: the bend at the centre on
// every channel whose bend a file or the input left off centre.
void CentreBendsLeftOffCentre();
