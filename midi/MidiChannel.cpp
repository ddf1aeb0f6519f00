#include "midi/MidiChannel.h"

#include "midi/MidiService.h"
#include "midi/MidiStatus.h"

TMidiMessage MidiMessage;
MidiOutput* MidiOut = nullptr;
std::int32_t Loudness = 100;
std::int32_t Channel = 0;

namespace {

// Per channel, one bit each: what All Quiet has to undo.
std::uint16_t playedOn = 0;
std::uint16_t pedalDownOn = 0;
std::uint16_t bentOn = 0;

std::uint16_t bit(std::int32_t channel) {
    return static_cast<std::uint16_t>(1u << channel);
}

void mark(std::uint16_t& channels, std::int32_t channel, bool on) {
    channels = static_cast<std::uint16_t>(on ? channels | bit(channel) : channels & ~bit(channel));
}

std::uint8_t onChannel(std::uint8_t status, std::int32_t channel) {
    return static_cast<std::uint8_t>(status | channel);
}

// Fills the one message record and sends it: note-on, note-off and program change carry the
// current velocity as their last byte.
void sendRecord(std::uint8_t status, std::int32_t data, DueTime due = std::nullopt) {
    MidiMessage.Status = onChannel(status, Channel);
    MidiMessage.Data1 = static_cast<std::uint8_t>(data);
    sendShortMessage(MidiOut, MidiMessage.value(), due);
}

void sendOwn(std::uint8_t status, std::int32_t channel, std::int32_t data1, std::int32_t data2) {
    const TMidiMessage message{onChannel(status, channel), static_cast<std::uint8_t>(data1),
                               static_cast<std::uint8_t>(data2)};
    sendShortMessage(MidiOut, message.value());
}

void sendControl(std::int32_t channel, std::int32_t controller, std::int32_t value) {
    sendOwn(MidiStatus::ControlChange, channel, controller, value);
    if (controller == DamperPedal)
        mark(pedalDownOn, channel, isDamperDown(value));
}

void sendBend(std::int32_t channel, std::int32_t value) {
    sendOwn(MidiStatus::PitchBend, channel, bendLsb(value), bendMsb(value));
    mark(bentOn, channel, value != BendCentre);
}

void noteOffs(std::int32_t channel) {
    MidiMessage.Status = onChannel(MidiStatus::NoteOff, channel);
    for (int note = LowestNote; note <= HighestNote; ++note) {
        MidiMessage.Data1 = static_cast<std::uint8_t>(note);
        sendShortMessage(MidiOut, MidiMessage.value());
    }
}

} // namespace

void OpenMidiOutput() {
    MidiMessage.Status = MidiStatus::NoteOn;
    MidiMessage.Data2 = 100;
    Channel = 0;
    playedOn = pedalDownOn = bentOn = 0;
    MidiOut = openMidiDevice(MidiDeviceId);
}

void SendNoteOn(std::int32_t note) {
    SendNoteOn(note, std::nullopt);
}

void SendNoteOn(std::int32_t note, DueTime due) {
    sendRecord(MidiStatus::NoteOn, note, due);
    mark(playedOn, Channel, true);
}

void SendNoteOnAt(std::int32_t note, std::int32_t velocity) {
    MidiMessage.Data2 = static_cast<std::uint8_t>(velocity);
    SendNoteOn(note);
    MidiMessage.Data2 = static_cast<std::uint8_t>(Loudness);
}

void SendNoteOff(std::int32_t note) {
    SendNoteOff(note, std::nullopt);
}

void SendNoteOff(std::int32_t note, DueTime due) {
    sendRecord(MidiStatus::NoteOff, note, due);
}

void SendProgramChange(std::int32_t program) {
    sendRecord(MidiStatus::ProgramChange, program);
}

void SetLoudness(std::int32_t position) {
    Loudness = position;
    MidiMessage.Data2 = static_cast<std::uint8_t>(Loudness);
}

void SendAllQuiet() {
    for (int note = LowestNote; note <= HighestNote; ++note)
        SendNoteOff(note);
    for (std::int32_t channel = 0; channel < MidiStatus::channels; ++channel) {
        if (channel != Channel && (playedOn & bit(channel)))
            noteOffs(channel);
    }
    for (std::int32_t channel = 0; channel < MidiStatus::channels; ++channel) {
        if (pedalDownOn & bit(channel))
            sendControl(channel, DamperPedal, DamperUp);
    }
    for (std::int32_t channel = 0; channel < MidiStatus::channels; ++channel) {
        if (bentOn & bit(channel))
            sendBend(channel, BendCentre);
    }
    MidiMessage.Status = onChannel(MidiStatus::NoteOff, Channel);
    playedOn = 0;
}

void SetChannel(std::int32_t channel) {
    Channel = channel & 0x0F;
}

void SendControlChange(std::int32_t controller, std::int32_t value) {
    sendControl(Channel, controller, value);
}

void SendPitchBend(std::int32_t value) {
    sendBend(Channel, value);
}

void SendBankAndProgram(std::int32_t msb, std::int32_t lsb, std::int32_t program) {
    SendControlChange(BankSelect, msb);
    SendControlChange(BankSelectLsb, lsb);
    SendProgramChange(program);
}

bool PedalDown() {
    return pedalDownOn & bit(Channel);
}
