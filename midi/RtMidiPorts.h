#pragma once

#include "OutputChooser.h"

#include <memory>
#include <vector>

class MidiOutput;
class RtMidiOut;

// The output ports that RtMidi can reach, ALSA sequencer first, then JACK. Probing never throws,
// never starts a JACK server and keeps the libraries' own error chatter off stderr.
class RtMidiPorts {
public:
    RtMidiPorts();
    ~RtMidiPorts();
    RtMidiPorts(const RtMidiPorts&) = delete;
    RtMidiPorts& operator=(const RtMidiPorts&) = delete;

    const std::vector<OutputPort>& ports() const { return ports_; }

    // Opens ports()[index]; null, with one line on stderr, when the port cannot be opened.
    std::unique_ptr<MidiOutput> open(std::size_t index);

private:
    struct Client;
    struct Entry {
        Client* client;
        unsigned int number;
    };
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<OutputPort> ports_;
    std::vector<Entry> entries_;
};
