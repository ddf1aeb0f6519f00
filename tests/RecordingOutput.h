#pragma once

#include "midi/MidiOutput.h"

#include <chrono>
#include <cstdint>
#include <vector>

// Keeps every message it is given, with the moment it arrived, for tests and benchmarks.
class RecordingOutput final : public MidiOutput {
public:
    struct Message {
        std::vector<std::uint8_t> bytes;
        std::chrono::steady_clock::time_point at;
    };

    bool send(std::span<const std::uint8_t> message) override;
    std::string name() const override { return "recording"; }

    const std::vector<Message>& messages() const { return messages_; }
    void clear() { messages_.clear(); }

private:
    std::vector<Message> messages_;
};
