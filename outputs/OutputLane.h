#pragma once

#include "midi/MidiOutput.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

class DeadlineWorker;

// One output and a thread of its own that opens it, sends to it, watches it and closes it, so that
// a service that answers slowly or not at all (a frozen JACK server, a receiver that stopped reading)
// never holds up the window: post() only queues. Messages posted while the output opens go out in
// order once it is open. When the destination goes away, one line on stderr says so; when it comes
// back, the lane sends each channel's last bank select and program change again, so it plays the
// instruments the window shows.
class OutputLane {
public:
    using Opener = std::function<std::unique_ptr<MidiOutput>()>;
    enum class State { Opening, Open, Failed };

    // `program` is the program the destination should play on channel 1 when it comes back before any
    // program change for that channel went through this lane.
    OutputLane(Opener opener, int program);
    // Finishes with no time to wait: a thread that is still busy is abandoned.
    ~OutputLane();
    OutputLane(const OutputLane&) = delete;
    OutputLane& operator=(const OutputLane&) = delete;

    // `due`: the message's moment, when it has one (MidiOutput::sendAt).
    void post(std::span<const std::uint8_t> message, DueTime due = std::nullopt);

    State state() const;
    std::string name() const;

    // Sends what is queued, closes the output and ends the thread; true when all that was done by
    // `deadline`. A thread still busy then is waited for no more; it is abandoned (DeadlineWorker) when
    // the lane is destroyed, and ends with the process.
    bool finish(std::chrono::steady_clock::time_point deadline);

    // Waits, at most until `deadline`, until the queue is empty and the output open (or failed);
    // true when that happened. For tests and benchmarks.
    bool waitUntilIdle(std::chrono::steady_clock::time_point deadline) const;

    // The lane looks whether its destination is still there, or back, whenever a service announces
    // that its ports changed (PortAnnouncements); these are only the safety net for an announcement
    // missed: how often it looks anyway, and how often while the destination is away (a JACK server
    // that comes back announces nothing to a client of the one that went).
    static constexpr std::chrono::milliseconds watchInterval{5000};
    static constexpr std::chrono::milliseconds lostWatchInterval{250};
    // Messages kept for an output that does not take them; more are dropped.
    static constexpr std::size_t queueLimit = 4096;

private:
    struct Shared;
    static void run(std::shared_ptr<Shared> shared, Opener opener);

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<DeadlineWorker> worker_;
};
