#pragma once

#include "midi/MidiPort.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a request (--output, the automatic choice, a pick in the menu) becomes the output to open:
// chooseOutput() finds it in the numbered list of outputs, planOutput() says what to open.

// Where a request points in the list of outputs.
struct OutputChoice {
    enum class Kind {
        Port,     // play through ports[index]
        NotFound, // automatic choice found nothing worth playing through
        None,     // the user asked for no output
        Invalid,  // the request matches nothing; `error` says why
    };
    Kind kind = Kind::NotFound;
    std::size_t index = 0;
    std::string error;
};

// Resolves an --output request against the listed outputs. An empty request is the automatic
// choice: the first real port that is not a "Midi Through" port, else the built-in synthesizer.
// Otherwise the request is "none", "synth" (the built-in synthesizer), a number in the list (from 0)
// or a case-insensitive part of an output's name (the first match wins).
OutputChoice chooseOutput(const std::vector<OutputPort>& ports, std::string_view request);

// True for "synth" (case ignored), the request that names the built-in synthesizer without a list.
bool requestsBuiltInSynth(std::string_view request);

// The numbered list that --list-outputs prints, one port a line.
std::string formatOutputList(const std::vector<OutputPort>& ports);

// What the user asked for: an --output request (empty for the automatic choice) and whether the
// synthesizer's own options (--soundfont, --audio-file) were given.
struct OutputRequest {
    std::string output;
    bool synthOptions = false;
    // The port remembered from a menu pick, which `output` names: when no listed port matches it, the
    // automatic choice plays until it is there.
    std::optional<OutputPort> remembered{};
};

// Which output to open.
struct OutputPlan {
    enum class Kind {
        Port,    // the MIDI port `port`
        Synth,   // the built-in synthesizer
        None,    // nothing: messages go nowhere
        Nothing, // the automatic choice found nothing to play through
        Invalid, // the request matches nothing; `error` says why
    };
    Kind kind = Kind::Nothing;
    OutputPort port;
    std::string error;

    // The same destination: same kind and, for a port, same service and name.
    bool sameAs(const OutputPlan& other) const;
};

// True when the request can only be planned with the port list (a number or a part of a name): one
// that matches nothing ends the program with exit code 2 once the services have listed their ports. The
// automatic choice is planned later, off the window's thread.
bool needsPortList(const OutputRequest& request);

// Plans `request` against the ports the services listed (the built-in synthesizer is added here).
// The synthesizer's options choose it when no output is named, and are an error beside another output.
OutputPlan planOutput(const OutputRequest& request, const std::vector<OutputPort>& ports);

// True when `plan`, made from the ports of the first services in list order, stands whatever the
// later services list: a port found by the automatic choice or by name comes before every later
// port. A number, or the synthesizer (listed last), needs the whole list.
bool settledByFirstServices(const OutputRequest& request, const OutputPlan& plan);

// The outputs in the order --list-outputs numbers them: the ports, then the built-in synthesizer.
std::vector<OutputPort> outputList(std::vector<OutputPort> ports);

// The plan for one entry of that list (as a menu offers it).
OutputPlan planFor(const OutputPort& port);
