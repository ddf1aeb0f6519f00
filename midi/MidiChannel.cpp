#include "MidiChannel.h"

#include "MidiService.h"

TMidiMessage MidiMessage;
MidiOutput* MidiOut = nullptr;
std::int32_t Loudness = 100;

namespace {

void send(std::uint8_t status, std::int32_t data) {
    MidiMessage.Status = status;
    MidiMessage.Data1 = static_cast<std::uint8_t>(data);
    sendShortMessage(MidiOut, MidiMessage.value());
}

} // namespace

void OpenMidiOutput() {
    MidiMessage.Status = 0x90;
    MidiMessage.Data2 = 100;
    MidiOut = openMidiDevice(MidiDeviceId);
}

void SendNoteOn(std::int32_t note) {
    send(0x90, note);
}

void SendNoteOff(std::int32_t note) {
    send(0x80, note);
}

void SendProgramChange(std::int32_t program) {
    send(0xC0, program);
}

void SetLoudness(std::int32_t position) {
    Loudness = position;
    MidiMessage.Data2 = static_cast<std::uint8_t>(Loudness);
}

void SendAllQuiet() {
    for (int note = LowestNote; note <= HighestNote; ++note)
        SendNoteOff(note);
}
