#pragma once

#include "midi/MidiOutput.h"
#include "outputs/OutputBackends.h"
#include "outputs/OutputLane.h"
#include "outputs/OutputPlan.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Where the program's messages go. It turns a plan into an open output, each on a lane of its own
// (OutputLane), so that the window never waits for a service; switching to another output leaves the
// old one to finish its messages and close by itself. send() only queues, from any thread: the input
// passes messages through from threads of its own.
class OutputSwitch final : public MidiOutput {
public:
    explicit OutputSwitch(std::shared_ptr<OutputBackends> backends);
    // Closes like close() with no time to wait.
    ~OutputSwitch() override;

    // Plays through what `plan` names from now on; messages sent after this call go there, in order,
    // once it is open. `program` is what the destination plays if it is lost and comes back before
    // any program change reached it. Choosing what plays now does nothing.
    void playThrough(const OutputPlan& plan, int program);
    // Plays through what `request` names among the ports the services list, planned on the new lane's
    // thread: the automatic choice, or an output named by number or by a part of its name. Services
    // are asked only until the plan is settled. A remembered port that is not listed is waited for
    // while the automatic choice plays; once it is there it plays, and the plan becomes that port.
    void playAutomatically(const OutputRequest& request, int program);
    // The plan playAutomatically() settled on (Invalid when the request matched nothing), or
    // nothing when it is not settled by `deadline`.
    std::optional<OutputPlan> waitForPlan(std::chrono::steady_clock::time_point deadline) const;

    // Waits until the current output has opened, or failed to; true when it did by `deadline`. Unlike
    // waitUntilIdle(), it holds up no sender meanwhile.
    bool waitUntilOpen(std::chrono::steady_clock::time_point deadline) const;

    // From now until openHeld(), an output chosen is planned and takes messages, which queue as while
    // it opens, but it is not opened, nor are the services asked for their ports: the window starts
    // with the machine to itself. close() opens what is held too, so that it ends as it would have.
    void holdOpening();
    void openHeld();

    // What plays now: the plan being opened or open; None when nothing plays (an output that failed
    // to open, or the automatic choice that found nothing).
    OutputPlan current() const;

    bool send(std::span<const std::uint8_t> message) override;
    bool sendAt(std::span<const std::uint8_t> message, std::chrono::steady_clock::time_point due) override;
    std::string name() const override;

    // Closes every output opened so far; true when they all closed by `deadline`. Outputs that did
    // not (a service that does not answer) are abandoned and end with the process.
    bool close(std::chrono::steady_clock::time_point deadline);

    // Waits until the current output is open (or failed) and it and the outputs switched away from
    // have sent what was queued (the note-offs that quiet an old output included). For tests.
    bool waitUntilIdle(std::chrono::steady_clock::time_point deadline) const;

    // A MidiOutput that hands everything to this switch, for the device registry to own.
    std::unique_ptr<MidiOutput> handle();

private:
    using Opener = OutputLane::Opener;
    static Opener openerFor(const std::shared_ptr<OutputBackends>& backends, const OutputPlan& plan);

    std::shared_ptr<OutputBackends> backends_;
    struct Resolved {
        mutable std::mutex mutex;
        std::condition_variable changed;
        OutputPlan plan;
        bool known = false;
        bool opened = false; // the lane's output opened, or failed to

        void settle(const OutputPlan& plan);
        void open();
    };
    void start(Opener opener, int program, std::shared_ptr<Resolved> resolved);
    // The plan of the current lane, and whether its output opened. Each lane has its own: a retired
    // lane whose automatic choice settles late (JACK answering after a pick in the menu) writes only into
    // its own.
    std::shared_ptr<Resolved> resolved_;
    // Lanes started while the opening is held wait on it.
    struct Hold {
        std::mutex mutex;
        std::condition_variable released;
        bool held = true;

        void wait();
        void release();
    };
    // Guards lane_, retired_ and hold_: send() may come from any thread while the window switches.
    mutable std::mutex lanes_;
    std::shared_ptr<Hold> hold_;
    std::unique_ptr<OutputLane> lane_;
    std::vector<std::unique_ptr<OutputLane>> retired_;
};
