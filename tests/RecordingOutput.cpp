/*
 * Keeps a copy of each message's bytes with its arrival time.
 */
#include "tests/RecordingOutput.h"

bool RecordingOutput::send(std::span<const std::uint8_t> message) {
    messages_.push_back({{message.begin(), message.end()}, std::chrono::steady_clock::now()});
    return true;
}
