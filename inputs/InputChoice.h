#pragma once

#include "midi/MidiPort.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Which of the listed MIDI sources to listen to, for an --input request, a pick in the menu or a
// remembered choice. Sources are listed as --list-inputs numbers them: the ALSA sequencer's, then
// JACK's, the program's own ports never among them.
struct InputChoice {
    enum class Kind {
        Sources, // listen to sources[i] for every i in `sources` (none when nothing fits)
        None,    // the user asked to listen to nothing
        Invalid, // the request matches nothing; `error` says why
    };
    Kind kind = Kind::Sources;
    std::vector<std::size_t> sources;
    std::string error;
};

// An empty request is the automatic choice: every hardware source (a keyboard on USB, a built-in
// MIDI port) that is not a Midi Through port. Otherwise the request is "none", a number in the list
// (from 0) or a case-insensitive part of a source's name (the first match wins).
InputChoice chooseInputs(const std::vector<OutputPort>& sources, std::string_view request);

// True when the request can only be checked with the list of sources (a number or a part of a name).
bool inputNeedsList(std::string_view request);

// The numbered list that --list-inputs prints, one source a line.
std::string formatInputList(const std::vector<OutputPort>& sources);
