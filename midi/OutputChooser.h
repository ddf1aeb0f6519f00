#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One output the program can play through, as listed by --list-outputs.
struct OutputPort {
    std::string api;      // "ALSA", "JACK", "built-in"
    std::string name;     // the port's own name
    bool builtIn = false; // the program's own synthesizer rather than a port
};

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

// True for the ALSA loop-back port, which makes no sound of its own.
bool isMidiThrough(const OutputPort& port);

// Resolves an --output request against the listed outputs. An empty request is the automatic
// choice: the first real port that is not a "Midi Through" port, else the built-in synthesizer.
// Otherwise the request is "none", "synth" (the built-in synthesizer), a number in the list (from 0)
// or a case-insensitive part of an output's name (the first match wins).
OutputChoice chooseOutput(const std::vector<OutputPort>& ports, std::string_view request);

// True for "synth" (case ignored), the request that names the built-in synthesizer without a list.
bool requestsBuiltInSynth(std::string_view request);

// True for a request that names an output by its number in the list.
bool isOutputNumber(std::string_view request);

// One output as that list shows it: its number, its service and its name.
std::string outputLine(std::size_t number, const OutputPort& port);

// The numbered list that --list-outputs prints, one port a line.
std::string formatOutputList(const std::vector<OutputPort>& ports);
