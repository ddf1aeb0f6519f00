#pragma once

#include <string>
#include <string_view>

// One port the program can play through (or, later, listen to), as the numbered lists show it.
struct OutputPort {
    std::string api;      // "ALSA", "JACK", "built-in"
    std::string name;     // the port's own name
    bool builtIn = false; // the program's own synthesizer rather than a port
};

// True when `part` occurs in `name`, case ignored: how a port is named on the command line.
bool nameContains(std::string_view name, std::string_view part);

// True for the ALSA loop-back port, which makes no sound of its own.
bool isMidiThrough(const OutputPort& port);
