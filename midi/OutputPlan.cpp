/*
 * Combines the output request, the synthesizer options and the listed ports into one plan of what
 * to open. Planning, and the questions whether a port list is needed and whether a partial one is
 * enough, start from the same effective request, and chooseOutput() does the matching.
 */
#include "OutputPlan.h"

#include "SynthOptions.h"

bool OutputPlan::sameAs(const OutputPlan& other) const {
    if (kind != other.kind)
        return false;
    return kind != Kind::Port || (port.api == other.port.api && port.name == other.port.name);
}

namespace {

std::string effectiveRequest(const OutputRequest& request) {
    return request.output.empty() && request.synthOptions ? "synth" : request.output;
}

} // namespace

bool needsPortList(const OutputRequest& request) {
    const std::string wanted = effectiveRequest(request);
    if (wanted.empty() || requestsBuiltInSynth(wanted))
        return false;
    // Against an empty list only "none" still resolves; a number or a name comes back Invalid,
    // which here means that the ports are needed.
    return chooseOutput({}, wanted).kind != OutputChoice::Kind::None;
}

bool settledByFirstServices(const OutputRequest& request, const OutputPlan& plan) {
    const std::string wanted = effectiveRequest(request);
    switch (plan.kind) {
    case OutputPlan::Kind::Port:
        return !isOutputNumber(wanted);
    case OutputPlan::Kind::Synth:
        // A synthesizer reached as the automatic fallback, by number or by part of its name can
        // give way to a port listed later; the request "synth" cannot.
        return requestsBuiltInSynth(wanted);
    case OutputPlan::Kind::None:
        return true;
    case OutputPlan::Kind::Nothing:
    case OutputPlan::Kind::Invalid:
        break;
    }
    return false;
}

std::vector<OutputPort> outputList(std::vector<OutputPort> ports) {
    ports.push_back(builtInSynthPort());
    return ports;
}

OutputPlan planFor(const OutputPort& port) {
    if (port.builtIn)
        return {OutputPlan::Kind::Synth, port, {}};
    return {OutputPlan::Kind::Port, port, {}};
}

OutputPlan planOutput(const OutputRequest& request, const std::vector<OutputPort>& ports) {
    // choice.index counts in this extended list, not in ports: with two ports, index 2 is the
    // added entry.
    const std::vector<OutputPort> list = outputList(ports);
    const OutputChoice choice = chooseOutput(list, effectiveRequest(request));
    OutputPlan plan;
    switch (choice.kind) {
    case OutputChoice::Kind::Port:
        plan = planFor(list[choice.index]);
        break;
    case OutputChoice::Kind::None:
        plan.kind = OutputPlan::Kind::None;
        break;
    case OutputChoice::Kind::NotFound:
        plan.kind = OutputPlan::Kind::Nothing;
        break;
    case OutputChoice::Kind::Invalid:
        return {OutputPlan::Kind::Invalid, {}, choice.error};
    }
    // This refuses the options beside "none" as well as beside a port. An Invalid choice has
    // already returned above with its own error.
    if (request.synthOptions && plan.kind != OutputPlan::Kind::Synth)
        return {OutputPlan::Kind::Invalid,
                {},
                "--soundfont and --audio-file are for the built-in synthesizer (--output synth)"};
    return plan;
}
