/*
 * Compares a drop count that only grows with what was last seen and last told, so each flood
 * yields one report.
 */
#include "ports/InputFlood.h"

#include "midi/Report.h"

std::optional<InputFlood::Clock::time_point> InputFlood::look(Clock::time_point now) {
    if (const std::uint64_t count = count_.load(std::memory_order_relaxed); count != seen_) {
        seen_ = count;
        lastDrop_ = now;
    }
    if (seen_ == told_)
        return std::nullopt;
    // Drops seen at 5.0 s and again at 5.6 s are told together, from 6.6 s on.
    if (now - lastDrop_ < calm)
        return lastDrop_ + calm;
    tell();
    return std::nullopt;
}

void InputFlood::finish() {
    seen_ = count_.load(std::memory_order_relaxed);
    if (seen_ != told_)
        tell();
}

void InputFlood::tell() {
    // A MIDI cable carries 31,250 bits a second: about a thousand three-byte messages.
    report("the MIDI input %s dropped %llu messages: they came faster than it could pass them on, far "
           "faster than a MIDI cable carries them (about 1,000 a second)",
           input_.c_str(), static_cast<unsigned long long>(seen_ - told_));
    // Not count_: drops that came since it was read stay untold.
    told_ = seen_;
}
