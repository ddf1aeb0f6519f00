#include "OutputSwitch.h"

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

void reportNoMidiOutput() {
    report("no MIDI output found, nothing will sound; list the outputs with --list-outputs and choose one "
           "with --output PORT");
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
    resolved_ = std::move(resolved);
    lane_ = std::make_unique<OutputLane>(std::move(opener), program);
}

void OutputSwitch::Resolved::set(const OutputPlan& settledPlan) {
    {
        std::lock_guard lock(mutex);
        plan = settledPlan;
        known = true;
    }
    settled.notify_all();
}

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
            OutputPlan plan = planOutput(request, ports);
            while (!settledByFirstServices(request, plan) && listing->next(ports))
                plan = planOutput(request, ports);
            if (plan.kind == OutputPlan::Kind::Invalid && request.remembered)
                plan = planOutput({}, ports);
            resolved->set(plan);
            if (plan.kind == OutputPlan::Kind::Nothing)
                reportNoMidiOutput();
            if (plan.kind == OutputPlan::Kind::Port)
                return listing->open(plan.port);
            return openerFor(backends, plan)();
        },
        program, resolved);
}

std::optional<OutputPlan> OutputSwitch::waitForPlan(std::chrono::steady_clock::time_point deadline) const {
    std::shared_ptr<Resolved> resolved;
    {
        std::lock_guard lanes(lanes_);
        resolved = resolved_;
    }
    std::unique_lock lock(resolved->mutex);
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
    if (!lane_ || lane_->state() == OutputLane::State::Failed || plan.kind == OutputPlan::Kind::Nothing)
        return {OutputPlan::Kind::None, {}, {}};
    return plan;
}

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
    for (auto& retired : closing)
        closed = retired->finish(deadline) && closed;
    return closed;
}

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
