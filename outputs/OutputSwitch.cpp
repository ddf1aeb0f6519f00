/*
 * Plays through one lane at a time and lets it be replaced while messages keep coming.
 * playThrough() and playAutomatically() each give start() a fresh Resolved; start() retires the
 * old lane and installs a new one, whose thread does the opening. The plan is settled at once for
 * playThrough(), and by the lane's thread for playAutomatically(). The lanes_ mutex guards the
 * lanes, the hold and the pointer to Resolved; where Resolved's own mutex is needed as well, it is
 * taken second.
 */
#include "outputs/OutputSwitch.h"

#include "outputs/AutomaticChoice.h"

namespace {

// Hands everything to the switch, which outlives it.
class SwitchHandle final : public MidiOutput {
public:
    explicit SwitchHandle(OutputSwitch& target)
        : target_(target) {}
    bool send(std::span<const std::uint8_t> message) override { return target_.send(message); }
    bool sendAt(std::span<const std::uint8_t> message, std::chrono::steady_clock::time_point due) override {
        return target_.sendAt(message, due);
    }
    std::string name() const override { return target_.name(); }

private:
    OutputSwitch& target_;
};

// The port a lane follows through a rename is the planned one under its new name; a port output is
// named by its service and the port's own name.
void followRename(OutputPlan& plan, std::string_view outputName) {
    const std::string service = std::string(serviceText(plan.port.service)) + ' ';
    // A name without the prefix, such as "(opening)", leaves the planned name as it is.
    if (plan.kind == OutputPlan::Kind::Port && outputName.starts_with(service))
        plan.port.name = outputName.substr(service.size());
}

} // namespace

OutputSwitch::OutputSwitch(std::shared_ptr<OutputBackends> backends)
    : backends_(std::move(backends))
    , resolved_(std::make_shared<Resolved>()) {}

OutputSwitch::~OutputSwitch() {
    close(std::chrono::steady_clock::now());
}

OutputSwitch::Opener OutputSwitch::openerFor(const std::shared_ptr<OutputBackends>& backends,
                                             const OutputPlan& plan) {
    // Captures copies and not the switch, because an abandoned lane's thread can still be running
    // this after the switch is gone.
    return [backends, plan] { return openPlanned(*backends, plan); };
}

void OutputSwitch::start(Opener opener, int program, std::shared_ptr<Resolved> resolved) {
    std::lock_guard lock(lanes_);
    // Runs on the lane's thread, so waiting for the hold delays the opening and not the caller.
    // The hold is captured as it is now: a lane started when there is none opens at once.
    opener = [hold = hold_, resolved, opener = std::move(opener)] {
        if (hold)
            hold->wait();
        std::unique_ptr<MidiOutput> output = opener();
        // Marked even when the output is null, so waitUntilOpen() also ends when opening failed.
        resolved->open();
        return output;
    };
    if (lane_)
        retired_.push_back(std::move(lane_));
    // A retired lane sends what it still has, closes its output and ends by itself; one that has
    // ended is let go of here, the others' ends are waited for at close().
    std::erase_if(retired_, [](const std::unique_ptr<OutputLane>& retired) {
        // With a deadline of now this tells the lane to stop and asks whether its thread has
        // already ended.
        return retired->finish(std::chrono::steady_clock::now());
    });
    // The old lane's opener keeps its own Resolved, so an automatic choice that settles late
    // cannot overwrite the new lane's plan.
    resolved_ = std::move(resolved);
    lane_ = std::make_unique<OutputLane>(std::move(opener), program);
}

// Can run twice for one opening: when a remembered port arrives, its plan replaces that of the
// automatic choice.
void OutputSwitch::Resolved::settle(const OutputPlan& settledPlan) {
    {
        std::lock_guard lock(mutex);
        plan = settledPlan;
        known = true;
    }
    changed.notify_all();
}

void OutputSwitch::Resolved::open() {
    {
        std::lock_guard lock(mutex);
        opened = true;
    }
    changed.notify_all();
}

void OutputSwitch::Hold::wait() {
    std::unique_lock lock(mutex);
    released.wait(lock, [this] { return !held; });
}

void OutputSwitch::Hold::release() {
    {
        std::lock_guard lock(mutex);
        held = false;
    }
    released.notify_all();
}

void OutputSwitch::holdOpening() {
    std::lock_guard lock(lanes_);
    // Lanes started before openHeld() share this one; replacing it would leave those already
    // waiting with nobody to release them.
    if (!hold_)
        hold_ = std::make_shared<Hold>();
}

void OutputSwitch::openHeld() {
    std::shared_ptr<Hold> hold;
    {
        std::lock_guard lock(lanes_);
        // Moving it out leaves hold_ null, so later lanes open unheld and a second call does
        // nothing.
        hold = std::move(hold_);
    }
    if (hold)
        hold->release();
}

void OutputSwitch::playThrough(const OutputPlan& plan, int program) {
    // A failed lane reads as None in current(), so picking its port again starts a new try.
    if (current().sameAs(plan))
        return;
    auto resolved = std::make_shared<Resolved>();
    resolved->settle(plan);
    start(openerFor(backends_, plan), program, std::move(resolved));
}

void OutputSwitch::playAutomatically(const OutputRequest& request, int program) {
    auto resolved = std::make_shared<Resolved>();
    start(
        [backends = backends_, request, resolved] {
            return openAutomaticChoice(*backends, request,
                                       [resolved](const OutputPlan& plan) { resolved->settle(plan); });
        },
        program, resolved);
}

// The pointer is copied so that lanes_ is free during the wait, and the wait stays with the
// opening that was current at the call, even if start() replaces it. waitUntilOpen() does the
// same.
std::optional<OutputPlan> OutputSwitch::waitForPlan(std::chrono::steady_clock::time_point deadline) const {
    std::shared_ptr<Resolved> resolved;
    {
        std::lock_guard lanes(lanes_);
        resolved = resolved_;
    }
    std::unique_lock lock(resolved->mutex);
    if (!resolved->changed.wait_until(lock, deadline, [&resolved] { return resolved->known; }))
        return std::nullopt;
    return resolved->plan;
}

bool OutputSwitch::waitUntilOpen(std::chrono::steady_clock::time_point deadline) const {
    std::shared_ptr<Resolved> resolved;
    {
        std::lock_guard lanes(lanes_);
        resolved = resolved_;
    }
    std::unique_lock lock(resolved->mutex);
    return resolved->changed.wait_until(lock, deadline, [&resolved] { return resolved->opened; });
}

OutputPlan OutputSwitch::current() const {
    std::lock_guard lock(lanes_);
    OutputPlan plan;
    {
        std::lock_guard settled(resolved_->mutex);
        plan = resolved_->plan;
    }
    // No lane, a failed one and an automatic choice that found nothing all read as None, the kind
    // the menu's "Nothing" entry has.
    if (!lane_ || lane_->state() == OutputLane::State::Failed || plan.kind == OutputPlan::Kind::Nothing)
        return {OutputPlan::Kind::None, {}, {}};
    followRename(plan, lane_->name());
    return plan;
}

// True says nothing about delivery: post() only queues, and without a lane the message goes
// nowhere.
bool OutputSwitch::send(std::span<const std::uint8_t> message) {
    std::lock_guard lock(lanes_);
    if (lane_)
        lane_->post(message);
    return true;
}

bool OutputSwitch::sendAt(std::span<const std::uint8_t> message, std::chrono::steady_clock::time_point due) {
    std::lock_guard lock(lanes_);
    if (lane_)
        lane_->post(message, due);
    return true;
}

std::string OutputSwitch::name() const {
    std::lock_guard lock(lanes_);
    return lane_ ? lane_->name() : "(none)";
}

bool OutputSwitch::close(std::chrono::steady_clock::time_point deadline) {
    // Comes first because a lane still waiting in its hold could not end before the deadline.
    openHeld();
    std::vector<std::unique_ptr<OutputLane>> closing;
    {
        std::lock_guard lock(lanes_);
        if (lane_) {
            lane_->finish(std::chrono::steady_clock::now()); // told first, not after the older lanes' wait
            retired_.push_back(std::move(lane_));
        }
        // Taken out so that the waiting below happens without lanes_.
        closing.swap(retired_);
    }
    bool closed = true;
    // finish() stands before `&& closed` so that it is called for each lane even after one was
    // late. They share one deadline, so more lanes do not lengthen the wait.
    for (auto& retired : closing)
        closed = retired->finish(deadline) && closed;
    return closed;
}

bool OutputSwitch::waitUntilIdle(std::chrono::steady_clock::time_point deadline) const {
    // Stays locked for the whole wait, so the set of lanes cannot change under the loop; send() on
    // another thread waits too.
    std::lock_guard lock(lanes_);
    for (const auto& retired : retired_)
        if (!retired->waitUntilIdle(deadline))
            return false;
    return !lane_ || lane_->waitUntilIdle(deadline);
}

std::unique_ptr<MidiOutput> OutputSwitch::handle() {
    return std::make_unique<SwitchHandle>(*this);
}
