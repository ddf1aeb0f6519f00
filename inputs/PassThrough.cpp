/*
 * Takes messages from several threads and runs each, under one mutex, through the same steps: the
 * check, the move to another channel, the held notes, the output, the watcher. Note-offs made by a
 * release go out through handOverLocked() too, so keyChanged_ hears of them. The callbacks run
 * with mutex_ held, and it is not recursive, so they must not call back into this object.
 */
#include "inputs/PassThrough.h"

#include "inputs/InputExpression.h"
#include "midi/MidiChannel.h"
#include "midi/MidiStatus.h"

#include <algorithm>
#include <array>

bool passesThrough(std::span<const std::uint8_t> message) {
    if (message.empty() || !MidiStatus::isStatus(message[0]) || message[0] >= MidiStatus::System)
        return false;
    // A note-on must have exactly 3 bytes, a program change 2; receive() relies on this when it
    // copies into its 3-byte array.
    if (message.size() != 1 + static_cast<std::size_t>(MidiStatus::dataLength(message[0])))
        return false;
    return std::none_of(message.begin() + 1, message.end(), MidiStatus::isStatus);
}

PassThrough::PassThrough(HandOver handOver, KeyChange keyChanged)
    : handOver_(std::move(handOver))
    , keyChanged_(std::move(keyChanged)) {}

void PassThrough::receive(int source, std::span<const std::uint8_t> message) {
    if (!passesThrough(message))
        return;
    std::lock_guard lock(mutex_);
    std::array<std::uint8_t, 3> moved{};
    if (channel_) {
        std::ranges::copy(message, moved.begin());
        // With *channel_ at 4, a note-on 0x90 goes out as 0x94.
        moved[0] = static_cast<std::uint8_t>(MidiStatus::kind(message[0]) | *channel_);
        message = std::span(moved.data(), message.size());
    }
    // After the move, so a later release ends the note on the channel it went out on; before the
    // hand-over, which asks held_ whether the key is still down.
    held_.take(source, message);
    handOverLocked(message);
    if (expressionSeen_ && readInputExpression(message))
        expressionSeen_(message);
}

void PassThrough::watchExpression(ExpressionSeen seen) {
    std::lock_guard lock(mutex_);
    expressionSeen_ = std::move(seen);
}

void PassThrough::setChannel(std::optional<int> channel) {
    std::lock_guard lock(mutex_);
    channel_ = channel;
}

void PassThrough::release(int source) {
    std::lock_guard lock(mutex_);
    // held_ forgets the notes before their note-offs go out, so keyChanged_ reports a key as held
    // only where another source still holds it.
    noteOffsLocked(held_.release(source));
}

void PassThrough::releaseAll() {
    std::lock_guard lock(mutex_);
    noteOffsLocked(held_.releaseAll());
}

void PassThrough::noteOffsLocked(const std::vector<HeldNotes::Message>& noteOffs) {
    for (const HeldNotes::Message& noteOff : noteOffs)
        handOverLocked(noteOff);
}

void PassThrough::handOverLocked(std::span<const std::uint8_t> message) {
    handOver_(message);
    const std::uint8_t kind = MidiStatus::kind(message[0]);
    if (!keyChanged_ || (kind != MidiStatus::NoteOn && kind != MidiStatus::NoteOff))
        return;
    const int note = message[1];
    if (note >= LowestNote && note <= HighestNote)
        keyChanged_(note, held_.holds(note));
}
