/*
 * Sends messages through one shared record: each send rewrites the status and first data byte,
 * while the second keeps the velocity. MidiOut stays null until OpenMidiOutput() runs.
 */
#include "MidiChannel.h"

#include "MidiService.h"
#include "MidiStatus.h"

TMidiMessage MidiMessage;
MidiOutput* MidiOut = nullptr;
std::int32_t Loudness = 100;

namespace {

void send(std::uint8_t status, std::int32_t data) {
    // Note 60 at velocity 100 puts 0x3C in the second byte and 0x64 in the third.
    MidiMessage.Status = status;
    MidiMessage.Data1 = static_cast<std::uint8_t>(data);
    sendShortMessage(MidiOut, MidiMessage.value());
}

} // namespace

void OpenMidiOutput() {
    MidiMessage.Status = MidiStatus::NoteOn;
    MidiMessage.Data2 = 100;
    MidiOut = openMidiDevice(MidiDeviceId);
}

void SendNoteOn(std::int32_t note) {
    send(MidiStatus::NoteOn, note);
}

void SendNoteOff(std::int32_t note) {
    send(MidiStatus::NoteOff, note);
}

void SendProgramChange(std::int32_t program) {
    send(MidiStatus::ProgramChange, program);
}

void SetLoudness(std::int32_t position) {
    Loudness = position;
    MidiMessage.Data2 = static_cast<std::uint8_t>(Loudness);
}

void SendAllQuiet() {
    for (int note = LowestNote; note <= HighestNote; ++note)
        SendNoteOff(note);
}
