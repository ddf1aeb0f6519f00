#pragma once

#include "midi/MidiOutput.h"
#include "ports/PortSession.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Services that list the ports a test gives, one service a step, and open them through `open`.
// `asked` counts the services asked.
class FakeListing final : public PortSession {
public:
    using Opener = std::function<std::unique_ptr<MidiOutput>(const OutputPort&)>;

    FakeListing(std::vector<std::vector<OutputPort>> services, Opener open, std::atomic<int>* asked = nullptr)
        : services_(std::move(services))
        , open_(std::move(open))
        , asked_(asked) {}

    bool next(std::vector<OutputPort>& ports) override {
        if (next_ == services_.size())
            return false;
        if (asked_)
            ++*asked_;
        const auto& listed = services_[next_++];
        ports.insert(ports.end(), listed.begin(), listed.end());
        return true;
    }
    std::unique_ptr<MidiOutput> open(const OutputPort& port) override { return open_(port); }

private:
    std::vector<std::vector<OutputPort>> services_;
    Opener open_;
    std::atomic<int>* asked_;
    std::size_t next_ = 0;
};
