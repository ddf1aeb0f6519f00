#pragma once

#include "OutputChooser.h"

#include <string>
#include <vector>

// What the user asked for: an --output request (empty for the automatic choice) and whether the
// synthesizer's own options (--soundfont, --audio-file) were given.
struct OutputRequest {
    std::string output;
    bool synthOptions = false;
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

// True when the request can only be planned with the port list (a number or a part of a name), so
// that a request matching nothing ends the program before any window shows. The automatic choice is
// planned later, off the window's thread.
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
