/*
 * take() folds each channel message into the last value it leaves on its channel, and replay()
 * turns those values back into messages. A value no message has set is marked with a number that
 * data bytes cannot make, so replay() and the getters can tell it from a set 0. Nothing here keeps
 * times or the order of past messages; replay() imposes its own order.
 */
#include "midifile/ChannelState.h"

#include "midi/Controllers.h"
#include "midi/MidiStatus.h"

#include <algorithm>

namespace {

// Data entry and parameter numbers take effect only in their order with one another: replaying their last
// values would set another parameter than the one they set.
constexpr std::array<std::uint8_t, 8> parameterControllers{DataEntry,
                                                           DataEntryLsb,
                                                           DataIncrement,
                                                           DataDecrement,
                                                           NonRegisteredParameterLsb,
                                                           NonRegisteredParameterMsb,
                                                           RegisteredParameterLsb,
                                                           RegisteredParameterMsb};

// Used by replay() alone: take() stores these controllers like the others, and controller() still
// returns their last value.
bool isParameterController(std::uint8_t controller) {
    return std::find(parameterControllers.begin(), parameterControllers.end(), controller) !=
           parameterControllers.end();
}

// The length follows the status: a program change has one data byte, so its event is two bytes
// long and `data2` stays unused.
MidiEvent event(std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0) {
    return {0, {status, data1, data2}, static_cast<std::uint8_t>(1 + MidiStatus::dataLength(status))};
}

} // namespace

void ChannelState::take(std::span<const std::uint8_t> message) {
    // Ignores what is no complete channel message: an empty one, one that starts with a data byte,
    // a system message, or one cut short, such as a note-on of two bytes. The reads below rely on
    // this check.
    if (message.empty() || !MidiStatus::isStatus(message[0]) || message[0] >= MidiStatus::System ||
        message.size() < 1 + static_cast<std::size_t>(MidiStatus::dataLength(message[0])))
        return;
    Channel& channel = channels_[MidiStatus::channel(message[0])];
    // The mask keeps the value within the seven bits of a data byte, as it serves as an index into
    // the arrays.
    const std::uint8_t data1 = message[1] & MidiStatus::DataMask;
    const std::uint8_t data2 = message.size() > 2 ? message[2] & MidiStatus::DataMask : 0;
    switch (MidiStatus::kind(message[0])) {
    case MidiStatus::NoteOn:
        // A note-on of velocity 0 stores 0, the mark of a note not held, and so counts as a
        // release without a case of its own.
        channel.held[data1] = data2;
        break;
    case MidiStatus::NoteOff:
        channel.held[data1] = 0;
        break;
    case MidiStatus::ProgramChange:
        channel.program = data1;
        break;
    case MidiStatus::ChannelPressure:
        channel.pressure = data1;
        break;
    case MidiStatus::PitchBend:
        channel.bend = static_cast<std::uint16_t>(bendValue(data1, data2));
        break;
    case MidiStatus::ControlChange:
        if (data1 == AllSoundOff || data1 == MidiStatus::AllNotesOff) {
            // Only the notes go; controllers, program and bend stay in force.
            channel.held.fill(0);
        } else if (data1 == ResetAllControllers) {
            // The bank, volume and pan stay, as receivers keep them.
            for (std::size_t c = 0; c < FirstModeMessage; ++c) {
                // Reset controllers become unset rather than 0, so replay() sends nothing for them
                // and the receiver keeps its defaults.
                if (c != BankSelect && c != BankSelectLsb && c != ChannelVolume && c != Pan)
                    channel.controllers[c] = unset;
            }
            channel.bend = unsetBend;
            channel.pressure = unset;
        } else if (data1 < FirstModeMessage) {
            // The other mode messages match no branch and leave the state as it was.
            channel.controllers[data1] = data2;
        }
        break;
    default:
        break;
    }
}

MidiEvents ChannelState::replay() const {
    MidiEvents events;
    // `n` is the channel's number, set into the low four bits of each status byte below.
    for (std::uint8_t n = 0; n < channels_.size(); ++n) {
        const Channel& channel = channels_[n];
        const auto control = [&](std::uint8_t controller) {
            if (channel.controllers[controller] != unset)
                events.push_back(
                    event(MidiStatus::ControlChange | n, controller, channel.controllers[controller]));
        };
        // A bank takes effect with the next program change.
        control(BankSelect);
        // Both halves of the bank go out before the program; sent after it, they would wait for a
        // program change that does not come.
        control(BankSelectLsb);
        if (channel.program != unset)
            events.push_back(event(MidiStatus::ProgramChange | n, channel.program));
        // The bank has been sent already, and the parameter controllers are left out altogether.
        for (std::uint8_t c = 0; c < FirstModeMessage; ++c) {
            if (c != BankSelect && c != BankSelectLsb && !isParameterController(c))
                control(c);
        }
        if (channel.bend != unsetBend)
            events.push_back(event(MidiStatus::PitchBend | n, bendLsb(channel.bend), bendMsb(channel.bend)));
        if (channel.pressure != unset)
            events.push_back(event(MidiStatus::ChannelPressure | n, channel.pressure));
        // Notes come last on their channel, so they start with the program, controllers and bend
        // already in place.
        for (std::uint8_t note = 0; note < MidiStatus::dataValues; ++note) {
            if (channel.held[note] != 0)
                events.push_back(event(MidiStatus::NoteOn | n, note, channel.held[note]));
        }
    }
    return events;
}

// `channel` must be 0 to 15: the index is not checked, here or in the two methods below.
std::optional<std::uint8_t> ChannelState::program(int channel) const {
    const std::uint8_t program = channels_[static_cast<std::size_t>(channel)].program;
    return program == unset ? std::nullopt : std::optional(program);
}

// `number` must be below 128. For the mode messages the result is empty, as take() stores none of
// them.
std::optional<std::uint8_t> ChannelState::controller(int channel, std::uint8_t number) const {
    const std::uint8_t value = channels_[static_cast<std::size_t>(channel)].controllers[number];
    return value == unset ? std::nullopt : std::optional(value);
}

// A bend message that sets the centre gives that value, not an empty result; only a channel with
// no bend, or one reset since, gives nothing.
std::optional<std::int32_t> ChannelState::bend(int channel) const {
    const std::uint16_t bend = channels_[static_cast<std::size_t>(channel)].bend;
    return bend == unsetBend ? std::nullopt : std::optional<std::int32_t>(bend);
}
