/*
 * Sends the program's MIDI messages to one output at a time and changes that output without making
 * the caller wait. A plan becomes an opener, a function that start() gives to a new lane; the lane
 * before it joins the retired ones, which close() collects. Each lane is paired with a Resolved
 * record of its plan, filled in by playThrough() before the start or by playAutomatically() from
 * inside the opener. lanes_ guards the lanes and this pairing; a record's own mutex guards its
 * plan and is taken second when both are held.
 */
#include "OutputSwitch.h"

#include "MidiStatus.h"
#include "NullOutput.h"
#include "Report.h"
#include "SystemPorts.h"

namespace {

// Hands everything to the switch, which outlives it.
class SwitchHandle final : public MidiOutput {
public:
    explicit SwitchHandle(OutputSwitch& target)
        : target_(target) {}
    bool send(std::span<const std::uint8_t> message) override { return target_.send(message); }
    std::string name() const override { return target_.name(); }

private:
    OutputSwitch& target_;
};

// Plays through the automatic choice (`fallback`, null when it found nothing) until the remembered
// port is there, then through that port alone, as through a port that came back. The fallback's notes
// end and it closes before the port connects, so that a JACK port is played through the program's
// own port again rather than through a second client's.
class AwaitedOutput final : public MidiOutput {
public:
    AwaitedOutput(std::unique_ptr<MidiOutput> fallback, std::function<void()> arrived)
        : fallback_(std::move(fallback))
        , arrived_(std::move(arrived)) {}

    // `awaited` connects to the remembered port, calling letGoOfFallback() first; with none (a service
    // the program does not know) the fallback plays on.
    void await(std::unique_ptr<MidiOutput> awaited) { awaited_ = std::move(awaited); }

    // A second call finds the fallback gone and does nothing. From here until watch() sees the
    // port regained, send() drops messages.
    void letGoOfFallback() {
        if (!fallback_)
            return;
        for (std::uint8_t channel = 0; channel < MidiStatus::channels; ++channel) {
            // For channel 9 the bytes are 0xB9, 123, 0: the low four bits of the status byte carry
            // the channel.
            const std::uint8_t allNotesOff[] = {
                static_cast<std::uint8_t>(MidiStatus::ControlChange | channel), MidiStatus::AllNotesOff, 0};
            fallback_->send(allNotesOff);
        }
        fallback_.reset();
    }

    bool send(std::span<const std::uint8_t> message) override {
        // waiting_ turns false only after awaited_ has reported Regained, so awaited_ is not null
        // here.
        if (!waiting_)
            return awaited_->send(message);
        return !fallback_ || fallback_->send(message);
    }

    std::string name() const override {
        if (!waiting_)
            return awaited_->name();
        return fallback_ ? fallback_->name() : "(none)";
    }

    // While waiting, only Regained is passed on from the awaited port; its other answers give way
    // to the fallback's, since that is the output being played.
    Presence watch() override {
        const Presence presence = awaited_ ? awaited_->watch() : Presence::Unchanged;
        if (!waiting_)
            return presence;
        if (presence == Presence::Regained) {
            // Cleared before arrived_() publishes the new plan, so whoever reads that plan finds
            // send() and name() already on the awaited port.
            waiting_ = false;
            arrived_();
            return presence;
        }
        return fallback_ ? fallback_->watch() : Presence::Unchanged;
    }

private:
    std::unique_ptr<MidiOutput> fallback_;
    std::unique_ptr<MidiOutput> awaited_;
    std::function<void()> arrived_;
    bool waiting_ = true;
};

void reportNoMidiOutput() {
    report("no MIDI output found, nothing will sound; list the outputs with --list-outputs and choose one "
           "with --output PORT");
}

} // namespace

// resolved_ starts as an empty record rather than null, so current() and waitForPlan() can lock it
// before anything has been played.
OutputSwitch::OutputSwitch(std::shared_ptr<OutputBackends> backends)
    : backends_(std::move(backends))
    , resolved_(std::make_shared<Resolved>()) {}

OutputSwitch::~OutputSwitch() {
    close(std::chrono::steady_clock::now());
}

// The openers capture the backends and the port by value, never the switch, because an abandoned
// lane may still run its opener after the switch is gone. Nothing and Invalid give an opener that
// returns a null output.
OutputSwitch::Opener OutputSwitch::openerFor(const std::shared_ptr<OutputBackends>& backends,
                                             const OutputPlan& plan) {
    switch (plan.kind) {
    case OutputPlan::Kind::Port:
        return [backends, port = plan.port] { return backends->openPort(port); };
    case OutputPlan::Kind::Synth:
        return [backends] { return backends->openSynth(); };
    case OutputPlan::Kind::None:
        return [] { return std::make_unique<NullOutput>(); };
    case OutputPlan::Kind::Nothing:
    case OutputPlan::Kind::Invalid:
        break;
    }
    return [] { return std::unique_ptr<MidiOutput>(); };
}

void OutputSwitch::start(Opener opener, int program, std::shared_ptr<Resolved> resolved) {
    std::lock_guard lock(lanes_);
    if (lane_)
        retired_.push_back(std::move(lane_));
    // A retired lane sends what it still has, closes its output and ends by itself; only its
    // thread's end is waited for, at close().
    for (auto& retired : retired_)
        retired->finish(std::chrono::steady_clock::now());
    // Replaced under the same lock as lane_, so current() cannot pair one lane with another lane's
    // plan.
    resolved_ = std::move(resolved);
    lane_ = std::make_unique<OutputLane>(std::move(opener), program);
}

// May run twice for one record: first with the automatic choice, then with the remembered port
// when it arrives. Waiters are notified after the mutex is released, so they don't wake only to
// block on it.
void OutputSwitch::Resolved::set(const OutputPlan& settledPlan) {
    {
        std::lock_guard lock(mutex);
        plan = settledPlan;
        known = true;
    }
    settled.notify_all();
}

// An output that failed to open makes current() answer None, so choosing it again is not taken for
// a repeat and opens it anew.
void OutputSwitch::playThrough(const OutputPlan& plan, int program) {
    if (current().sameAs(plan))
        return;
    auto resolved = std::make_shared<Resolved>();
    resolved->set(plan);
    start(openerFor(backends_, plan), program, std::move(resolved));
}

void OutputSwitch::playAutomatically(const OutputRequest& request, int program) {
    auto resolved = std::make_shared<Resolved>();
    start(
        [backends = backends_, request, resolved] {
            const std::unique_ptr<PortSession> listing = backends->listPorts();
            std::vector<OutputPort> ports;
            // The first plan is made against no ports, so a request that is settled without them
            // never calls next().
            OutputPlan plan = planOutput(request, ports);
            // Replans after each service. If the first lists only a "Midi Through" port, the
            // automatic choice is the synthesizer, which is not settled; a real port from the next
            // service then replaces it and ends the loop.
            while (!settledByFirstServices(request, plan) && listing->next(ports))
                plan = planOutput(request, ports);
            // Only a failed match with a remembered port waits. The empty request below then picks
            // the fallback from the ports already gathered; without a remembered port the plan
            // stays Invalid and the opener returns null.
            const bool awaiting = plan.kind == OutputPlan::Kind::Invalid && request.remembered;
            if (awaiting)
                plan = planOutput({}, ports);
            // Published before the output is opened, so waitForPlan() doesn't also wait for a slow
            // open.
            resolved->set(plan);
            if (plan.kind == OutputPlan::Kind::Nothing)
                reportNoMidiOutput();
            std::unique_ptr<MidiOutput> playing =
                plan.kind == OutputPlan::Kind::Port ? listing->open(plan.port) : openerFor(backends, plan)();
            if (!awaiting)
                return playing;
            const OutputPort remembered = *request.remembered;
            auto output = std::make_unique<AwaitedOutput>(
                std::move(playing), [resolved, remembered] { resolved->set(planFor(remembered)); });
            // Set in a second step because the callback needs the AwaitedOutput's address. The
            // object stays where it is on the heap when the unique_ptr is moved out below.
            output->await(
                backends->awaitPort(remembered, [&fallback = *output] { fallback.letGoOfFallback(); }));
            return std::unique_ptr<MidiOutput>(std::move(output));
        },
        program, resolved);
}

// Holds lanes_ only to copy the pointer, so send() and switching go on during the wait. A switch
// made meanwhile does not redirect it: it still waits for the record it took.
std::optional<OutputPlan> OutputSwitch::waitForPlan(std::chrono::steady_clock::time_point deadline) const {
    std::shared_ptr<Resolved> resolved;
    {
        std::lock_guard lanes(lanes_);
        resolved = resolved_;
    }
    std::unique_lock lock(resolved->mutex);
    // The predicate covers a plan settled before the wait began as well as spurious wakeups.
    if (!resolved->settled.wait_until(lock, deadline, [&resolved] { return resolved->known; }))
        return std::nullopt;
    return resolved->plan;
}

OutputPlan OutputSwitch::current() const {
    std::lock_guard lock(lanes_);
    OutputPlan plan;
    {
        std::lock_guard settled(resolved_->mutex);
        plan = resolved_->plan;
    }
    // A record not yet settled holds the default kind, Nothing, so an automatic choice still being
    // planned also reads as None.
    if (!lane_ || lane_->state() == OutputLane::State::Failed || plan.kind == OutputPlan::Kind::Nothing)
        return {OutputPlan::Kind::None, {}, {}};
    return plan;
}

// True means queued, or dropped when nothing has been started; it says nothing about delivery.
bool OutputSwitch::send(std::span<const std::uint8_t> message) {
    std::lock_guard lock(lanes_);
    if (lane_)
        lane_->post(message);
    return true;
}

std::string OutputSwitch::name() const {
    std::lock_guard lock(lanes_);
    return lane_ ? lane_->name() : "(none)";
}

bool OutputSwitch::close(std::chrono::steady_clock::time_point deadline) {
    // The lanes are taken out under the lock and waited for outside it, so a slow service cannot
    // block send(). A later close() finds none left and returns true.
    std::vector<std::unique_ptr<OutputLane>> closing;
    {
        std::lock_guard lock(lanes_);
        if (lane_) {
            lane_->finish(std::chrono::steady_clock::now()); // told first, not after the older lanes' wait
            retired_.push_back(std::move(lane_));
        }
        closing.swap(retired_);
    }
    bool closed = true;
    // finish() stands before && so that it is called on every lane, even after one has missed the
    // deadline.
    for (auto& retired : closing)
        closed = retired->finish(deadline) && closed;
    return closed;
}

// Keeps lanes_ locked for the whole wait, so send() and switching from other threads block until
// it returns.
bool OutputSwitch::waitUntilIdle(std::chrono::steady_clock::time_point deadline) const {
    std::lock_guard lock(lanes_);
    for (const auto& retired : retired_)
        if (!retired->waitUntilIdle(deadline))
            return false;
    return !lane_ || lane_->waitUntilIdle(deadline);
}

std::unique_ptr<MidiOutput> OutputSwitch::handle() {
    return std::make_unique<SwitchHandle>(*this);
}

ServiceBackends::ServiceBackends(std::function<std::unique_ptr<MidiOutput>()> openSynth)
    : openSynth_(std::move(openSynth)) {}

std::unique_ptr<PortSession> ServiceBackends::listPorts() {
    return startPortSession();
}

std::unique_ptr<MidiOutput> ServiceBackends::openPort(const OutputPort& port) {
    return openSystemPort(port);
}

std::unique_ptr<MidiOutput> ServiceBackends::openSynth() {
    return openSynth_();
}

std::unique_ptr<MidiOutput> ServiceBackends::awaitPort(const OutputPort& port,
                                                       std::function<void()> beforeConnecting) {
    return awaitSystemPort(port, std::move(beforeConnecting));
}
