#pragma once

#include "MidiOutput.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

// One output and a thread of its own that opens it, sends to it, watches it and closes it, so that
// a service that answers slowly or not at all (a frozen JACK server, a receiver that stopped reading)
// never holds up the window: post() only queues. Messages posted while the output opens go out in
// order once it is open. When the destination goes away, one line on stderr says so; when it comes
// back, the lane sends the last program change again, so it plays the instrument the window shows.
class OutputLane {
public:
    using Opener = std::function<std::unique_ptr<MidiOutput>()>;
    enum class State { Opening, Open, Failed };

    // `program` is the program the destination should play when it comes back before any program
    // change went through this lane.
    OutputLane(Opener opener, int program);
    // Finishes with no time to wait: a thread that is still busy is left behind.
    ~OutputLane();
    OutputLane(const OutputLane&) = delete;
    OutputLane& operator=(const OutputLane&) = delete;

    void post(std::span<const std::uint8_t> message);

    State state() const;
    std::string name() const;

    // Sends what is queued, closes the output and ends the thread; true when all that was done by
    // `deadline`. A thread still busy then is abandoned: it ends with the process.
    bool finish(std::chrono::steady_clock::time_point deadline);

    // Waits, at most until `deadline`, until the queue is empty and the output open (or failed);
    // true when that happened. For tests and benchmarks.
    bool waitUntilIdle(std::chrono::steady_clock::time_point deadline) const;

    // How often an idle lane looks whether its destination is still there.
    static constexpr std::chrono::milliseconds watchInterval{1000};
    // Messages kept for an output that does not take them; more are dropped.
    static constexpr std::size_t queueLimit = 4096;

private:
    struct Shared;
    static void run(std::shared_ptr<Shared> shared, Opener opener);

    std::shared_ptr<Shared> shared_;
};
