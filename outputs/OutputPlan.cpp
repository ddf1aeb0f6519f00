/*
 * Resolves a request to an index in the list of outputs, then turns the entry there into a plan
 * that can be opened without the list. planOutput() appends the synthesizer to the ports before it
 * calls chooseOutput(), so the synthesizer has the highest number and comes after the ports. While
 * services are still listing, a caller plans again with the longer list until
 * settledByFirstServices() holds. Nothing is kept between calls.
 */
#include "outputs/OutputPlan.h"

#include "synth/SynthOptions.h"

#include <algorithm>

namespace {

OutputChoice invalid(std::string error) {
    return {OutputChoice::Kind::Invalid, 0, std::move(error)};
}

// Synthesizer options without a named output count as "synth". Planning, needsPortList() and
// settledByFirstServices() all ask here, so they agree on what was requested.
std::string effectiveRequest(const OutputRequest& request) {
    return request.output.empty() && request.synthOptions ? "synth" : request.output;
}

} // namespace

OutputChoice chooseOutput(const std::vector<OutputPort>& ports, std::string_view request) {
    const auto builtIn =
        std::find_if(ports.begin(), ports.end(), [](const auto& port) { return port.builtIn; });
    if (request.empty()) {
        auto found = std::find_if(ports.begin(), ports.end(),
                                  [](const auto& port) { return !port.builtIn && !isMidiThrough(port); });
        // builtIn is itself the end when the list has no synthesizer, hence the second test.
        if (found == ports.end())
            found = builtIn;
        if (found == ports.end())
            return {OutputChoice::Kind::NotFound, 0, {}};
        return {OutputChoice::Kind::Port, static_cast<std::size_t>(found - ports.begin()), {}};
    }
    // Fixed words and numbers are tried before names: "synth" does not pick a port whose name
    // merely contains it, and a number out of range is an error, not a name to search for.
    if (sameWord(request, "none"))
        return {OutputChoice::Kind::None, 0, {}};
    if (requestsBuiltInSynth(request)) {
        if (builtIn == ports.end())
            return invalid("the built-in synthesizer is not available");
        return {OutputChoice::Kind::Port, static_cast<std::size_t>(builtIn - ports.begin()), {}};
    }
    if (isPortNumber(request)) {
        const std::optional<std::size_t> number = portNumber(request, ports.size());
        if (!number) {
            return invalid("there is no MIDI output number " + std::string(request) + " (" +
                           std::to_string(ports.size()) + " found; see --list-outputs)");
        }
        return {OutputChoice::Kind::Port, *number, {}};
    }
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (nameContains(ports[i].name, request))
            return {OutputChoice::Kind::Port, i, {}};
    }
    return invalid("no MIDI output matches \"" + std::string(request) + "\" (see --list-outputs)");
}

bool requestsBuiltInSynth(std::string_view request) {
    return sameWord(request, "synth");
}

std::string formatOutputList(const std::vector<OutputPort>& ports) {
    std::string text;
    for (std::size_t i = 0; i < ports.size(); ++i)
        text += portLine(i, ports[i]) + "\n";
    return text;
}

bool OutputPlan::sameAs(const OutputPlan& other) const {
    if (kind != other.kind)
        return false;
    // Only a Port plan looks at its port; `error` is not compared.
    return kind != Kind::Port || (port.service == other.port.service && port.name == other.port.name);
}

bool needsPortList(const OutputRequest& request) {
    const std::string wanted = effectiveRequest(request);
    if (wanted.empty() || requestsBuiltInSynth(wanted))
        return false;
    // Against an empty list "none" still gives None, while a number or a name cannot, so the kind
    // alone tells them apart.
    return chooseOutput({}, wanted).kind != OutputChoice::Kind::None;
}

bool settledByFirstServices(const OutputRequest& request, const OutputPlan& plan) {
    const std::string wanted = effectiveRequest(request);
    switch (plan.kind) {
    case OutputPlan::Kind::Port:
        return !isPortNumber(wanted);
    case OutputPlan::Kind::Synth:
        // For another request the synthesizer may only hold the place of a port not yet listed:
        // with two ports so far "2" names it, but names a port once a third is added.
        return requestsBuiltInSynth(wanted);
    case OutputPlan::Kind::None:
        return true;
    // A later service may still list a match, so the caller keeps asking until no service is left.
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
    const std::vector<OutputPort> list = outputList(ports);
    const OutputChoice choice = chooseOutput(list, effectiveRequest(request));
    OutputPlan plan;
    switch (choice.kind) {
    case OutputChoice::Kind::Port:
        // The index counts in `list`, which is one longer than `ports`.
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
    // An Invalid choice has already returned with its own message; what is left includes None, so
    // "none" beside --soundfont is an error too.
    if (request.synthOptions && plan.kind != OutputPlan::Kind::Synth)
        return {OutputPlan::Kind::Invalid,
                {},
                "--soundfont and --audio-file are for the built-in synthesizer (--output synth)"};
    return plan;
}
