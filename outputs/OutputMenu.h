#pragma once

#include "outputs/OutputPlan.h"
#include "ports/SystemPorts.h"

#include <string>
#include <vector>

// One line of the "Play through" menu.
struct OutputMenuEntry {
    std::string text;
    OutputPlan plan;
    bool checked = false;
    bool enabled = true; // a greyed line only says something
};

// The menu for the ports the services listed: every output numbered and named as --list-outputs
// shows it (the ports, then the built-in synthesizer), then "Nothing", with what plays now checked,
// and a greyed line for each service that did not answer.
std::vector<OutputMenuEntry> playThroughEntries(const PortSnapshot& list, const OutputPlan& current);
