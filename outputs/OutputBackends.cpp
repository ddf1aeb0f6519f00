/*
 * Turns a plan into an opened output with one call on the backends; a plan with nothing to open
 * yields null, which an OutputLane treats as Failed.
 */
#include "outputs/OutputBackends.h"

#include "midi/NullOutput.h"

std::unique_ptr<MidiOutput> openPlanned(OutputBackends& backends, const OutputPlan& plan) {
    switch (plan.kind) {
    case OutputPlan::Kind::Port:
        return backends.openPort(plan.port);
    case OutputPlan::Kind::Synth:
        return backends.openSynth();
    case OutputPlan::Kind::None:
        return std::make_unique<NullOutput>();
    case OutputPlan::Kind::Nothing:
    case OutputPlan::Kind::Invalid:
        break;
    }
    return nullptr;
}
