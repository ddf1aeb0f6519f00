#pragma once

#include "MidiOutput.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// An output that opens its real output on a worker thread, so that opening (probing ports, loading
// a SoundFont) never holds up the window. Messages sent meanwhile wait in order and go out the
// moment the real output is open; later messages go straight through. When opening yields nothing,
// one line on stderr says so and messages are dropped.
class DeferredOutput final : public MidiOutput {
public:
    using Opener = std::function<std::unique_ptr<MidiOutput>()>;

    explicit DeferredOutput(Opener opener);
    ~DeferredOutput() override;
    DeferredOutput(const DeferredOutput&) = delete;
    DeferredOutput& operator=(const DeferredOutput&) = delete;

    bool send(std::span<const std::uint8_t> message) override;
    std::string name() const override;

    // Blocks until opening has finished; true when a real output is open.
    bool waitUntilOpen();

private:
    void open(Opener opener);

    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool done_ = false;
    std::unique_ptr<MidiOutput> target_;
    std::vector<std::vector<std::uint8_t>> waiting_;
    std::thread worker_;
};
