#pragma once

#include <cstdint>
#include <optional>
#include <span>

// What a message passed through from the MIDI input says of the expression the window shows: a bend,
// the sustain pedal or the modulation wheel, on which channel.
struct ExpressionMessage {
    enum class Kind { Bend, Pedal, Modulation };
    Kind kind;
    int channel; // from 0
    int value;   // the bend's 14 bits, the pedal down (1) or up (0), the wheel's 7 bits
};

// The expression `message` carries, if it is a complete bend, pedal or modulation message.
std::optional<ExpressionMessage> readInputExpression(std::span<const std::uint8_t> message);
