/*
 * Sorts a message by its status and, for a control change, by its controller number; any other
 * message gives nothing, and PassThrough::receive() then leaves its watcher uncalled.
 */
#include "inputs/InputExpression.h"

#include "midi/Controllers.h"
#include "midi/MidiStatus.h"

std::optional<ExpressionMessage> readInputExpression(std::span<const std::uint8_t> message) {
    // Bends and control changes have two data bytes, so a shorter message can be neither.
    if (message.size() < 3)
        return std::nullopt;
    const std::uint8_t kind = MidiStatus::kind(message[0]);
    const int channel = MidiStatus::channel(message[0]);
    const int first = message[1];
    const int second = message[2];
    if (kind == MidiStatus::PitchBend)
        return ExpressionMessage{ExpressionMessage::Kind::Bend, channel, bendValue(first, second)};
    if (kind != MidiStatus::ControlChange)
        return std::nullopt;
    if (first == DamperPedal)
        return ExpressionMessage{ExpressionMessage::Kind::Pedal, channel, isDamperDown(second) ? 1 : 0};
    if (first == ModulationWheel)
        return ExpressionMessage{ExpressionMessage::Kind::Modulation, channel, second};
    return std::nullopt;
}
