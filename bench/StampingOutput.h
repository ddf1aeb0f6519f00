#pragma once

#include "midi/MidiOutput.h"

#include <atomic>
#include <chrono>
#include <vector>

// Notes the moment each message arrives, safely across threads: message i's moment lands in
// stamps[i], and `count` says how many came.
class StampingOutput final : public MidiOutput {
public:
    using Clock = std::chrono::steady_clock;

    StampingOutput(std::vector<Clock::time_point>& stamps, std::atomic<std::size_t>& count)
        : stamps_(stamps)
        , count_(count) {}
    bool send(std::span<const std::uint8_t>) override {
        const std::size_t at = count_.load(std::memory_order_relaxed);
        if (at < stamps_.size())
            stamps_[at] = Clock::now();
        count_.store(at + 1, std::memory_order_release);
        return true;
    }
    std::string name() const override { return "stamps"; }

private:
    std::vector<Clock::time_point>& stamps_;
    std::atomic<std::size_t>& count_;
};
