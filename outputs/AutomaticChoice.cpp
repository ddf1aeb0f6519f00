#include "outputs/AutomaticChoice.h"

#include "midi/MidiStatus.h"
#include "midi/Report.h"

#include <utility>
#include <vector>

namespace {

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

    void letGoOfFallback() {
        if (!fallback_)
            return;
        for (std::uint8_t channel = 0; channel < MidiStatus::channels; ++channel) {
            const std::uint8_t allNotesOff[] = {
                static_cast<std::uint8_t>(MidiStatus::ControlChange | channel), MidiStatus::AllNotesOff, 0};
            fallback_->send(allNotesOff);
        }
        fallback_.reset();
    }

    bool send(std::span<const std::uint8_t> message) override { return forward(message, std::nullopt); }
    bool sendAt(std::span<const std::uint8_t> message, std::chrono::steady_clock::time_point due) override {
        return forward(message, due);
    }

    std::string name() const override {
        if (!waiting_)
            return awaited_->name();
        return fallback_ ? fallback_->name() : "(none)";
    }

    Presence watch() override {
        const Presence presence = awaited_ ? awaited_->watch() : Presence::Unchanged;
        if (!waiting_)
            return presence;
        if (presence == Presence::Regained) {
            waiting_ = false;
            arrived_();
            return presence;
        }
        return fallback_ ? fallback_->watch() : Presence::Unchanged;
    }

private:
    bool forward(std::span<const std::uint8_t> message, DueTime due) {
        if (!waiting_)
            return sendDue(*awaited_, message, due);
        return !fallback_ || sendDue(*fallback_, message, due);
    }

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

std::unique_ptr<MidiOutput> openAutomaticChoice(OutputBackends& backends, const OutputRequest& request,
                                                std::function<void(const OutputPlan&)> settled) {
    const std::unique_ptr<PortSession> listing = backends.listPorts();
    std::vector<OutputPort> ports;
    OutputPlan plan = planOutput(request, ports);
    while (!settledByFirstServices(request, plan) && listing->next(ports))
        plan = planOutput(request, ports);
    const bool awaiting = plan.kind == OutputPlan::Kind::Invalid && request.remembered;
    if (awaiting)
        plan = planOutput({}, ports);
    settled(plan);
    if (plan.kind == OutputPlan::Kind::Nothing)
        reportNoMidiOutput();
    std::unique_ptr<MidiOutput> playing =
        plan.kind == OutputPlan::Kind::Port ? listing->open(plan.port) : openPlanned(backends, plan);
    if (!awaiting)
        return playing;
    const OutputPort remembered = *request.remembered;
    auto output = std::make_unique<AwaitedOutput>(
        std::move(playing), [settled = std::move(settled), remembered] { settled(planFor(remembered)); });
    output->await(backends.awaitPort(remembered, [&fallback = *output] { fallback.letGoOfFallback(); }));
    return output;
}
