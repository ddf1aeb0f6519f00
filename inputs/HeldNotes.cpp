/*
 * Keeps one bit per source, channel and note, set and cleared by take() as messages go by.
 * release() and releaseAll() turn the bits still set into note-offs and forget them, so a second
 * call returns nothing. holds() looks across the sources and channels, so a note two sources hold
 * stays held until both let it go.
 */
#include "inputs/HeldNotes.h"

#include "midi/MidiStatus.h"

void HeldNotes::take(int source, std::span<const std::uint8_t> message) {
    // A program change or channel pressure has two bytes and ends here, before message[2] is read.
    if (message.size() < 3)
        return;
    const std::uint8_t kind = MidiStatus::kind(message[0]);
    if (kind != MidiStatus::NoteOn && kind != MidiStatus::NoteOff)
        return;
    const bool on = kind == MidiStatus::NoteOn && message[2] != 0;
    const std::size_t note = message[1] & MidiStatus::DataMask;
    if (on) {
        // The [] makes the source's entry on its first note-on; a note struck twice is still one
        // bit and gets one note-off.
        held_[source][MidiStatus::channel(message[0])].set(note);
        return;
    }
    // Looked up with find() so that a note-off from a source without an entry does not add one.
    const auto found = held_.find(source);
    if (found != held_.end())
        found->second[MidiStatus::channel(message[0])].reset(note);
}

void HeldNotes::appendNoteOffs(Channels& channels, std::vector<Message>& into) {
    for (std::size_t channel = 0; channel < channels.size(); ++channel) {
        for (std::size_t note = 0; note < channels[channel].size(); ++note) {
            if (channels[channel].test(note))
                into.push_back({static_cast<std::uint8_t>(MidiStatus::NoteOff | channel),
                                static_cast<std::uint8_t>(note), releaseVelocity});
        }
        channels[channel].reset();
    }
}

std::vector<HeldNotes::Message> HeldNotes::release(int source) {
    std::vector<Message> noteOffs;
    const auto found = held_.find(source);
    if (found == held_.end())
        return noteOffs;
    appendNoteOffs(found->second, noteOffs);
    held_.erase(found);
    return noteOffs;
}

std::vector<HeldNotes::Message> HeldNotes::releaseAll() {
    std::vector<Message> noteOffs;
    for (auto& [source, channels] : held_)
        appendNoteOffs(channels, noteOffs);
    held_.clear();
    return noteOffs;
}

bool HeldNotes::holds(int note) const {
    // bitset::test() throws on a position out of range, and a negative note would turn into a huge
    // one.
    if (note < 0 || note >= MidiStatus::dataValues)
        return false;
    for (const auto& [source, channels] : held_) {
        for (const auto& notes : channels) {
            if (notes.test(static_cast<std::size_t>(note)))
                return true;
        }
    }
    return false;
}
