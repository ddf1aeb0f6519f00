#pragma once

#include "midi/Controllers.h"
#include "midi/MidiEvent.h"
#include "midi/MidiStatus.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// What the channel messages so far leave in force on each of the 16 channels: the program, the bank and
// the other controllers, pitch bend, channel pressure and the notes held down. Replayed at the start of
// a span, it makes the span sound as it did when it was played.
class ChannelState {
public:
    void take(std::span<const std::uint8_t> message);

    // The messages that set this state on a receiver at its defaults, channel by channel: bank, program,
    // controllers, pitch bend, pressure, then a note-on for each held note at its velocity. Every one at
    // time 0.
    MidiEvents replay() const;
    // At most this many: on each channel every controller below the mode messages, the program, the bend,
    // the pressure and every note.
    static constexpr std::size_t mostReplayed =
        MidiStatus::channels * (FirstModeMessage + 3 + MidiStatus::dataValues);

    // What the messages so far set on `channel` (0 to 15); nothing where they set nothing, or where a
    // Reset All Controllers took it back to the receiver's own value.
    std::optional<std::uint8_t> program(int channel) const;
    std::optional<std::uint8_t> controller(int channel, std::uint8_t number) const;
    std::optional<std::int32_t> bend(int channel) const;

private:
    static constexpr std::uint8_t unset = 0xFF;
    static constexpr std::uint16_t unsetBend = 0xFFFF;
    struct Channel {
        std::array<std::uint8_t, MidiStatus::dataValues> controllers;
        std::array<std::uint8_t, MidiStatus::dataValues> held; // velocity, 0 when not held
        std::uint8_t program = unset;
        std::uint8_t pressure = unset;
        std::uint16_t bend = unsetBend;

        Channel() {
            controllers.fill(unset);
            held.fill(0);
        }
    };
    std::array<Channel, MidiStatus::channels> channels_;
};
