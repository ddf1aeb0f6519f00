/*
 * keep() writes each message into a ring under a short lock, and span() copies the ring and the
 * state before it under the same lock. The slow part, rebuilding the state and the event list,
 * then works on the copy, so it does not hold up keep().
 */
#include "midifile/KeptTake.h"

#include <algorithm>
#include <vector>

KeptTake::KeptTake(std::size_t bound)
    : capacity_(capacityFor(bound))
    // Not initialised: the pages are only touched as messages fill them.
    , ring_(std::make_unique_for_overwrite<Kept[]>(capacity_)) {}

void KeptTake::keep(std::span<const std::uint8_t> message, Clock::time_point at) {
    Kept kept{at.time_since_epoch().count(),
              {},
              static_cast<std::uint8_t>(std::min<std::size_t>(message.size(), 3))};
    // At most three bytes are kept of a message, the size of the longest channel message.
    std::copy_n(message.begin(), kept.length, kept.bytes.begin());
    const std::lock_guard lock(mutex_);
    if (count_ == capacity_) {
        // The dropped message must reach `before_` before its slot is overwritten. With 4 slots
        // and `oldest_` 1, the new message goes into slot 1 and slot 2 becomes the oldest.
        const Kept& dropped = ring_[oldest_];
        before_.take({dropped.bytes.data(), dropped.length});
        ring_[oldest_] = kept;
        oldest_ = (oldest_ + 1) % capacity_;
        return;
    }
    ring_[(oldest_ + count_) % capacity_] = kept;
    ++count_;
}

std::size_t KeptTake::size() const {
    const std::lock_guard lock(mutex_);
    return count_;
}

MidiEvents KeptTake::span(std::optional<Clock::duration> last, Clock::time_point now) const {
    std::vector<Kept> kept;
    ChannelState state;
    {
        const std::lock_guard lock(mutex_);
        kept.resize(count_);
        // The ring may wrap: 4 messages in 4 slots with `oldest_` 3 are copied as one from slot 3,
        // then three from slot 0.
        const std::size_t first = std::min(count_, capacity_ - oldest_);
        std::copy_n(&ring_[oldest_], first, kept.begin());
        std::copy_n(&ring_[0], count_ - first, kept.begin() + static_cast<std::ptrdiff_t>(first));
        state = before_;
    }
    // The clock only goes forward, and messages are kept in the order they are sent.
    auto start = kept.begin();
    if (last) {
        const std::int64_t from = (now - *last).time_since_epoch().count();
        start = std::lower_bound(kept.begin(), kept.end(), from,
                                 [](const Kept& message, std::int64_t at) { return message.at < at; });
    }
    if (start == kept.end())
        return {};
    // Messages before the span are not returned, but they bring the state up to its first message.
    for (auto it = kept.begin(); it != start; ++it)
        state.take({it->bytes.data(), it->length});
    MidiEvents events = state.replay();
    events.reserve(events.size() + static_cast<std::size_t>(kept.end() - start));
    const std::int64_t origin = start->at;
    // Nanoseconds become microseconds from the span's first message: 2,500,000 later gives 2,500.
    for (auto it = start; it != kept.end(); ++it)
        events.push_back({static_cast<std::uint64_t>(std::max<std::int64_t>(it->at - origin, 0) / 1000),
                          it->bytes, it->length});
    return events;
}
