/*
 * Turns the window's notes, controllers, bends and programs into short messages for MidiOut and
 * remembers what was set, so that All Quiet can undo it. Notes and program changes go through the
 * shared MidiMessage on Channel; controllers and bends build a message of their own. A setting is
 * kept only when its bytes are ones sendShortMessage lets through. Messages from a file or the
 * input enter by PassOnFromSource, which updates only the bends in force. Where both locks are
 * needed, keptLock is taken first and the service's lock inside it.
 */
#include "midi/MidiChannel.h"

#include "midi/MidiService.h"
#include "midi/MidiStatus.h"

#include <mutex>
#include <optional>

TMidiMessage MidiMessage;
MidiOutput* MidiOut = nullptr;
std::int32_t Loudness = 100;
std::int32_t Channel = 0;

namespace {

// The channels notes went out on since the last All Quiet, one bit each; the window's thread alone.
std::uint16_t playedOn = 0;

// What the window set, read by a file's thread too, and the channels whose bend in force, whoever sent
// it, is off centre. A bend holds the lock while it goes out, so that the bend kept is the one the
// receiver got last.
struct Kept {
    WindowSettings window;
    // Follows the window's bends and those of PassOnFromSource alike, while the bend in
    // window.channels follows the window's alone.
    std::uint16_t bentInForce = 0;
};
std::mutex keptLock;
Kept kept; // guarded by keptLock

// The channel must be 0 to 15: 15 gives 0x8000, while the cast would cut 16 down to no bit at all.
std::uint16_t bit(std::int32_t channel) {
    return static_cast<std::uint16_t>(1u << channel);
}

void mark(std::uint16_t& channels, std::int32_t channel, bool on) {
    channels = static_cast<std::uint16_t>(on ? channels | bit(channel) : channels & ~bit(channel));
}

// ORs without clearing, so the status must come with its low four bits zero: 0x90 on channel 3
// gives 0x93.
std::uint8_t onChannel(std::uint8_t status, std::int32_t channel) {
    return static_cast<std::uint8_t>(status | channel);
}

// The data byte a value goes out as; nothing when it does not go out, its byte being no data byte.
std::optional<std::uint8_t> dataByte(std::int32_t value) {
    // The same cast as the senders use, so the result matches what goes out: 127 stays 127, 128
    // gives nothing and 300 wraps to 44.
    const auto byte = static_cast<std::uint8_t>(value);
    return MidiStatus::isStatus(byte) ? std::nullopt : std::optional(byte);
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
    const std::optional<std::uint8_t> number = dataByte(controller);
    const std::optional<std::uint8_t> sent = dataByte(value);
    // sendShortMessage drops the message in this case, so the receiver still has its old value and
    // the kept one must not change.
    if (!number || !sent)
        return;
    const std::lock_guard lock(keptLock);
    WindowSettings::OnChannel& on = kept.window.channels[static_cast<std::size_t>(channel)];
    switch (*number) {
    case DamperPedal:
        on.pedalDown = isDamperDown(*sent);
        break;
    case ModulationWheel:
        on.modulation = *sent;
        break;
    case BankSelect:
        kept.window.bankMsb = *sent;
        break;
    case BankSelectLsb:
        kept.window.bankLsb = *sent;
        break;
    default:
        break;
    }
}

void sendBend(std::int32_t channel, std::int32_t value) {
    const std::lock_guard lock(keptLock);
    sendOwn(MidiStatus::PitchBend, channel, bendLsb(value), bendMsb(value));
    const std::optional<std::uint8_t> msb = dataByte(bendMsb(value));
    if (!msb)
        return;
    const std::int32_t sent = bendValue(bendLsb(value), *msb);
    kept.window.channels[static_cast<std::size_t>(channel)].bend = sent;
    mark(kept.bentInForce, channel, sent != BendCentre);
}

// Writes the status itself because SendNoteOff would use Channel. The record is left on the given
// channel, so SendAllQuiet sets its status again afterwards.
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
    playedOn = 0;
    {
        const std::lock_guard lock(keptLock);
        kept = {};
    }
    MidiOut = openMidiDevice(MidiDeviceId);
}

void SendNoteOn(std::int32_t note) {
    SendNoteOn(note, std::nullopt);
}

void SendNoteOn(std::int32_t note, DueTime due) {
    sendRecord(MidiStatus::NoteOn, note, due);
    // The mark outlasts a later SetChannel: a note on channel 2 is still ended when All Quiet
    // comes with Channel at 5.
    mark(playedOn, Channel, true);
}

void SendNoteOnAt(std::int32_t note, std::int32_t velocity) {
    // sendRecord takes the velocity from Data2, so it is swapped in for this one note and put back
    // before anything else is sent.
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
    // A program change has one data byte, so the velocity in Data2 is neither checked nor sent.
    sendRecord(MidiStatus::ProgramChange, program);
    if (const std::optional<std::uint8_t> sent = dataByte(program)) {
        const std::lock_guard lock(keptLock);
        kept.window.program = *sent;
    }
}

void SetLoudness(std::int32_t position) {
    Loudness = position;
    MidiMessage.Data2 = static_cast<std::uint8_t>(Loudness);
}

void SendAllQuiet() {
    for (int note = LowestNote; note <= HighestNote; ++note)
        SendNoteOff(note);
    for (std::int32_t channel = 0; channel < MidiStatus::channels; ++channel) {
        // The loop above has covered Channel already, whether or not it is marked.
        if (channel != Channel && (playedOn & bit(channel)))
            noteOffs(channel);
    }
    // Works from a copy, because sendControl and sendBend take keptLock themselves and it must not
    // be held here when they do.
    const WindowSettings window = CurrentWindowSettings();
    for (std::int32_t channel = 0; channel < MidiStatus::channels; ++channel) {
        if (window.channels[static_cast<std::size_t>(channel)].pedalDown)
            sendControl(channel, DamperPedal, DamperUp);
    }
    for (std::int32_t channel = 0; channel < MidiStatus::channels; ++channel) {
        if (window.channels[static_cast<std::size_t>(channel)].bend != BendCentre)
            sendBend(channel, BendCentre);
    }
    MidiMessage.Status = onChannel(MidiStatus::NoteOff, Channel);
    playedOn = 0;
}

void SetChannel(std::int32_t channel) {
    // Keeps the channel within 0 to 15, which bit, onChannel and the per-channel array rely on; 16
    // becomes 0.
    Channel = channel & 0x0F;
}

void SendControlChange(std::int32_t controller, std::int32_t value) {
    sendControl(Channel, controller, value);
}

void SendPitchBend(std::int32_t value) {
    sendBend(Channel, value);
}

void SendBankAndProgram(std::int32_t msb, std::int32_t lsb, std::int32_t program) {
    // A receiver applies the bank at the next program change, so the program must come last.
    SendControlChange(BankSelect, msb);
    SendControlChange(BankSelectLsb, lsb);
    SendProgramChange(program);
}

bool PedalDown() {
    const std::lock_guard lock(keptLock);
    return kept.window.channels[static_cast<std::size_t>(Channel)].pedalDown;
}

WindowSettings CurrentWindowSettings() {
    const std::lock_guard lock(keptLock);
    return kept.window;
}

void PassOnFromSource(MidiOutput* output, std::span<const std::uint8_t> message, DueTime due) {
    // Kind 0 matches neither test below, so a message of another length is passed on without the
    // lock, and message[1] and message[2] are read only when there are three bytes.
    const std::uint8_t kind = message.size() == 3 ? MidiStatus::kind(message[0]) : 0;
    const bool bend = kind == MidiStatus::PitchBend;
    // Reset All Controllers takes the bend back to the centre as well.
    if (!bend && !(kind == MidiStatus::ControlChange && message[1] == ResetAllControllers)) {
        passOnMessage(output, message, due);
        return;
    }
    const std::lock_guard lock(keptLock);
    passOnMessage(output, message, due);
    mark(kept.bentInForce, MidiStatus::channel(message[0]),
         bend && bendValue(message[1], message[2]) != BendCentre);
}

void CentreBendsLeftOffCentre() {
    std::uint16_t bent = 0;
    {
        // The bits are copied and the lock released first, since sendBend takes it; each sendBend
        // then clears its channel's bit.
        const std::lock_guard lock(keptLock);
        bent = kept.bentInForce;
    }
    for (std::int32_t channel = 0; channel < MidiStatus::channels; ++channel) {
        if (bent & bit(channel))
            sendBend(channel, BendCentre);
    }
}
