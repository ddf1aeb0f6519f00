#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One output the program can play through, as listed by --list-outputs.
struct OutputPort {
    std::string api;  // "ALSA", "JACK", ...
    std::string name; // the port's own name
};

struct OutputChoice {
    enum class Kind {
        Port,     // play through ports[index]
        NotFound, // automatic choice found no port worth playing through
        None,     // the user asked for no output
        Invalid,  // the request matches nothing; `error` says why
    };
    Kind kind = Kind::NotFound;
    std::size_t index = 0;
    std::string error;
};

// True for the ALSA loop-back port, which makes no sound of its own.
bool isMidiThrough(const OutputPort& port);

// Resolves an --output request against the listed ports. An empty request is the automatic
// choice: the first port that is not a "Midi Through" port. Otherwise the request is "none", a
// number in the list (from 0) or a case-insensitive part of a port name (the first match wins).
OutputChoice chooseOutput(const std::vector<OutputPort>& ports, std::string_view request);

// The numbered list that --list-outputs prints, one port a line.
std::string formatOutputList(const std::vector<OutputPort>& ports);
