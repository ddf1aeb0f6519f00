#pragma once

#include "midi/MidiEvent.h"
#include "midifile/ChannelState.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

// Everything the program sends, kept in memory with its time from the start, so that what was played
// can be saved afterwards without having been armed. The messages live in a ring allocated once: keeping
// one allocates nothing and takes a short lock, so the sending thread does not notice it. When the ring
// is full the oldest message goes, folded into the state the ring starts from, so a span still begins
// with the programs, controllers and held notes in force at its start.
class KeptTake {
public:
    using Clock = std::chrono::steady_clock;

    // The most memory the take may use, however fast messages come.
    static constexpr std::size_t defaultBound = 32u << 20;

    explicit KeptTake(std::size_t bound = defaultBound);
    // How many messages a take of `bound` bytes holds.
    static constexpr std::size_t capacityFor(std::size_t bound) {
        return std::max<std::size_t>(1, (bound > sizeof(KeptTake) ? bound - sizeof(KeptTake) : 0) /
                                            sizeof(Kept));
    }
    KeptTake(const KeptTake&) = delete;
    KeptTake& operator=(const KeptTake&) = delete;

    // Keeps one message (the MIDI service's recorder calls it, on the sending thread).
    void keep(std::span<const std::uint8_t> message, Clock::time_point at);

    // What was sent from `now - last` on (everything kept when `last` is empty): the state in force at the
    // span's first message, as messages at time 0, then the span's messages with their times from that
    // first message. Empty when nothing was sent in the span.
    MidiEvents span(std::optional<Clock::duration> last, Clock::time_point now = Clock::now()) const;

    // How many messages the ring holds at most, and holds now.
    std::size_t capacity() const { return capacity_; }
    std::size_t size() const;
    // The memory the take holds, all of it allocated up front (pages are touched as messages come).
    std::size_t memoryBytes() const { return sizeof(*this) + capacity_ * sizeof(Kept); }

private:
    struct Kept {
        std::int64_t at; // the steady clock's nanoseconds
        std::array<std::uint8_t, 3> bytes;
        std::uint8_t length;
    };

    std::size_t capacity_;
    std::unique_ptr<Kept[]> ring_;
    mutable std::mutex mutex_; // guards what follows
    std::size_t oldest_ = 0;
    std::size_t count_ = 0;
    ChannelState before_; // what the messages dropped from the ring left in force
};
