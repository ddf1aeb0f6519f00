#pragma once

#include "OutputChooser.h"

#include <memory>
#include <optional>
#include <vector>

class MidiOutput;

// The output ports that RtMidi can reach, ALSA sequencer first, then JACK. Probing never throws,
// never starts a JACK server and keeps the libraries' own error chatter off stderr.
//
// The probe runs in a child process started by the constructor: a JACK client maps the server's
// whole port table (tens of megabytes), which the program should only pay for when it really
// plays through JACK. Construct this before any thread exists (before QApplication), so the probe
// overlaps the rest of start-up; ports() waits for its answer.
class RtMidiPorts {
public:
    RtMidiPorts();
    ~RtMidiPorts();
    RtMidiPorts(const RtMidiPorts&) = delete;
    RtMidiPorts& operator=(const RtMidiPorts&) = delete;

    const std::vector<OutputPort>& ports();

    // Opens ports()[index] in this process; null, with one line on stderr, when it cannot be opened.
    std::unique_ptr<MidiOutput> open(std::size_t index);

private:
    void collect();

    int pipe_ = -1;
    int child_ = -1;
    std::optional<std::vector<OutputPort>> ports_;
};

// The same probe, in this process.
std::vector<OutputPort> probeRtMidiPorts();
