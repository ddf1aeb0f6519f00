/*
 * Turns the text of an output request into an index into a list of ports, and formats that list
 * for display. chooseOutput() tries the readings of a request in a fixed order: empty, none, the
 * synthesizer, a number, then part of a name. The functions work on their arguments alone and
 * share no state.
 */
#include "OutputChooser.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

std::string lowered(std::string_view text) {
    std::string result(text);
    // tolower() is defined only for EOF and unsigned char values, so bytes above 127 in a name
    // must not reach it as negative chars.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

OutputChoice invalid(std::string error) {
    return {OutputChoice::Kind::Invalid, 0, std::move(error)};
}

} // namespace

bool isMidiThrough(const OutputPort& port) {
    return lowered(port.name).find("midi through") != std::string::npos;
}

OutputChoice chooseOutput(const std::vector<OutputPort>& ports, std::string_view request) {
    const auto builtIn =
        std::find_if(ports.begin(), ports.end(), [](const auto& port) { return port.builtIn; });
    if (request.empty()) {
        auto found = std::find_if(ports.begin(), ports.end(),
                                  [](const auto& port) { return !port.builtIn && !isMidiThrough(port); });
        if (found == ports.end())
            found = builtIn;
        // builtIn may itself be ports.end(), so this test covers both searches.
        if (found == ports.end())
            return {OutputChoice::Kind::NotFound, 0, {}};
        return {OutputChoice::Kind::Port, static_cast<std::size_t>(found - ports.begin()), {}};
    }
    if (lowered(request) == "none")
        return {OutputChoice::Kind::None, 0, {}};
    if (requestsBuiltInSynth(request)) {
        if (builtIn == ports.end())
            return invalid("the built-in synthesizer is not available");
        return {OutputChoice::Kind::Port, static_cast<std::size_t>(builtIn - ports.begin()), {}};
    }
    // A request of digits is settled here as a list position, so "2" never falls through to a port
    // whose name contains a 2.
    if (isOutputNumber(request)) {
        std::size_t number = 0;
        const auto [end, error] = std::from_chars(request.data(), request.data() + request.size(), number);
        // With three ports "2" is the last valid number and "3" is refused; digits too large for
        // size_t make from_chars() report an error and are refused too.
        if (error != std::errc() || end != request.data() + request.size() || number >= ports.size()) {
            return invalid("there is no MIDI output number " + std::string(request) + " (" +
                           std::to_string(ports.size()) + " found; see --list-outputs)");
        }
        return {OutputChoice::Kind::Port, number, {}};
    }
    const std::string wanted = lowered(request);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (lowered(ports[i].name).find(wanted) != std::string::npos)
            return {OutputChoice::Kind::Port, i, {}};
    }
    return invalid("no MIDI output matches \"" + std::string(request) + "\" (see --list-outputs)");
}

bool isOutputNumber(std::string_view request) {
    // all_of() is true for an empty range, so without the first test an empty request would count
    // as a number.
    return !request.empty() &&
           std::all_of(request.begin(), request.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool requestsBuiltInSynth(std::string_view request) {
    return lowered(request) == "synth";
}

std::string outputLine(std::size_t number, const OutputPort& port) {
    return std::to_string(number) + "  " + port.api + "  " + port.name;
}

std::string formatOutputList(const std::vector<OutputPort>& ports) {
    std::string text;
    for (std::size_t i = 0; i < ports.size(); ++i)
        text += outputLine(i, ports[i]) + "\n";
    return text;
}
