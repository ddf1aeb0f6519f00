/*
 * Keeps just the newest wheel value, which moveTo() or a later flush() sends once MinimumGap has
 * passed.
 */
#include "midi/BendWheel.h"

#include "midi/MidiChannel.h"

#include <utility>

std::optional<BendWheel::Clock::time_point> BendWheel::moveTo(std::int32_t value, Clock::time_point now) {
    if (value == sent_ && !kept_)
        return std::nullopt;
    kept_ = value;
    return flush(now);
}

std::optional<BendWheel::Clock::time_point> BendWheel::flush(Clock::time_point now) {
    if (!kept_)
        return std::nullopt;
    // After a send at 100 ms, a call at 103 returns 105 and leaves kept_ for that flush().
    if (lastSend_ && now - *lastSend_ < MinimumGap)
        return *lastSend_ + MinimumGap;
    const std::int32_t value = *std::exchange(kept_, std::nullopt);
    if (value == sent_)
        return std::nullopt; // back where the last message left it
    sent_ = value;
    lastSend_ = now;
    SendPitchBend(sent_);
    return std::nullopt;
}
