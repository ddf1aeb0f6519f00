#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// The messages an input drops because they come faster than it hands them over (its queue is bounded,
// so a flood never grows memory), told to the user once the flood is over: one line with how many were
// dropped and why, when `calm` has passed without another drop, or at the end.
class InputFlood {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds calm{1000};

    // `input`: the input as the line names it, such as "velorin:in".
    explicit InputFlood(std::string input)
        : input_(std::move(input)) {}

    // One message dropped. From any thread, a real-time one included: it neither locks nor allocates.
    void dropped() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }

    // From the one thread that hands the messages over, whenever it wakes: tells of a flood that has
    // been calm for `calm`. While one is not yet told, when to look again at the latest.
    std::optional<Clock::time_point> look(Clock::time_point now);
    // Tells of the drops not told yet; from the same thread, or once it has ended.
    void finish();

private:
    void tell();

    const std::string input_;
    std::atomic<std::uint64_t> count_{0};
    std::uint64_t seen_ = 0; // count_ at the last look
    std::uint64_t told_ = 0;
    Clock::time_point lastDrop_; // when the last look found more
};
