#pragma once

#include "midi/Controllers.h"

#include <chrono>
#include <cstdint>
#include <optional>

// Pitch bend from a wheel being moved: at most one message per MinimumGap of movement, so a fast drag
// does not flood a port, and always the wheel's final position, sent when its gap is over.
class BendWheel {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto MinimumGap = std::chrono::milliseconds(5);

    // The wheel is at `value` (0 to 16383): sent now when the gap since the last message is over,
    // else kept. Returns when flush() should run for a kept value.
    std::optional<Clock::time_point> moveTo(std::int32_t value, Clock::time_point now);
    // Sends the kept value, if any, once its gap is over; returns when to try again, if it is not.
    std::optional<Clock::time_point> flush(Clock::time_point now);

    std::int32_t lastSent() const { return sent_; }

private:
    std::int32_t sent_ = BendCentre;
    std::optional<std::int32_t> kept_;
    std::optional<Clock::time_point> lastSend_;
};
