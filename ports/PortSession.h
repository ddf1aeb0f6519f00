#pragma once

#include "midi/MidiPort.h"

#include <memory>
#include <vector>

class MidiOutput;

// The ports of the MIDI services, asked one service at a time in the order the output list shows
// them (ALSA sequencer, then JACK), so that a choice the first services settle never connects to the
// others. What the listing connected stays connected until it ends, for open() to use.
class PortSession {
public:
    virtual ~PortSession() = default;
    // Appends the next service's ports to `ports`; false when every service had been asked.
    virtual bool next(std::vector<OutputPort>& ports) = 0;
    // Opens a listed port, with the client that listed it where there is one; null, with one line on
    // stderr, when it cannot be opened.
    virtual std::unique_ptr<MidiOutput> open(const OutputPort& port) = 0;
};
