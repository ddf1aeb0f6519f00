#pragma once

#include "midi/MidiStatus.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

// The notes each source holds, per channel: what would go on sounding if the source went away now.
// Not thread-safe; PassThrough guards it.
class HeldNotes {
public:
    using Message = std::array<std::uint8_t, 3>;

    // Takes note of one message from `source`: a note-on adds its note, a note-off or a note-on at
    // velocity 0 removes it; other messages change nothing.
    void take(int source, std::span<const std::uint8_t> message);

    // The note-offs for every note `source` holds, each on its own channel, channel by channel from
    // the lowest note up; the source then holds nothing.
    std::vector<Message> release(int source);
    // The same for every source.
    std::vector<Message> releaseAll();

    // True while some source holds `note` on some channel.
    bool holds(int note) const;

    // The velocity of the note-offs made for held notes.
    static constexpr std::uint8_t releaseVelocity = 64;

private:
    using Channels = std::array<std::bitset<MidiStatus::dataValues>, MidiStatus::channels>;
    static void appendNoteOffs(Channels& channels, std::vector<Message>& into);

    std::map<int, Channels> held_;
};
