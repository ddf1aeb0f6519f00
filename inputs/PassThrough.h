#pragma once

#include "inputs/HeldNotes.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

// True for a complete channel message (note-on and -off, control and program change, pitch bend,
// channel and key pressure) with data bytes in range: what passes from a source to the output.
// System exclusive, system common and real-time messages do not.
bool passesThrough(std::span<const std::uint8_t> message);

// Where the messages of every source meet: each message that passes through is handed over to the
// output, in the order the sources' threads deliver them, and the notes each source holds are kept,
// so that a source that goes away, All Quiet or the end of the program leaves no note sounding.
// Called from the sources' threads and the window's; the lock is held only while a message is
// handed over, which only queues it.
class PassThrough {
public:
    // Hands one message to the output (and the MIDI file); must return at once.
    using HandOver = std::function<void(std::span<const std::uint8_t> message)>;
    // A note in the keyboard's range (35 to 81) began or stopped being held by some source. Called on
    // the source's thread with the lock held: the receiver only posts it on.
    using KeyChange = std::function<void(int note, bool held)>;

    // A sustain pedal (controller 64), modulation wheel (controller 1) or pitch bend message passed
    // through, as it went out. Called like KeyChange.
    using ExpressionSeen = std::function<void(std::span<const std::uint8_t> message)>;

    explicit PassThrough(HandOver handOver, KeyChange keyChanged = {});

    void watchExpression(ExpressionSeen seen);
    // Every channel message goes out on `channel` (0 to 15) instead of its own; nothing: unchanged.
    // Notes held meanwhile end on the channel they went out on.
    void setChannel(std::optional<int> channel);

    // One message from `source`, any number of them as the source's port delivers them.
    void receive(int source, std::span<const std::uint8_t> message);
    // The source went away or is no longer listened to: its held notes get their note-offs.
    void release(int source);
    // Every source's held notes get their note-offs (All Quiet, the end of the program).
    void releaseAll();

private:
    void handOverLocked(std::span<const std::uint8_t> message);
    void noteOffsLocked(const std::vector<HeldNotes::Message>& noteOffs);

    std::mutex mutex_;
    HeldNotes held_;
    HandOver handOver_;
    KeyChange keyChanged_;
    ExpressionSeen expressionSeen_;
    std::optional<int> channel_;
};
