#pragma once

#include "midi/MidiPort.h"
#include "ports/PortSession.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// What a look at the MIDI services found: their ports, ALSA sequencer first, then JACK, and the
// services that did not answer in time (a frozen JACK server, say), whose ports are left out.
struct PortSnapshot {
    std::vector<OutputPort> ports;
    std::vector<std::string> silent;
};

// How long a probe may take before it is given up. A service that answers takes milliseconds.
inline constexpr std::chrono::milliseconds portProbeTime{2000};

// One line on stderr for each service that did not answer within `patience`.
void reportSilentServices(const PortSnapshot& list, std::chrono::milliseconds patience);

// The output ports of the ALSA sequencer and of a JACK server (through a client of our own,
// JackMidiClient), listed in this process. Probing never throws, never starts
// a JACK server and keeps the libraries' own error chatter off stderr. A JACK server is asked on a
// thread of its own and waited for until portProbeTime has passed: when it does not answer, it is
// reported (reportSilentServices) and left out, and its thread abandoned (DeadlineWorker). A
// start that plays through JACK thus connects to JACK once, and one whose choice an ALSA port settles
// does not connect to JACK at all.
std::unique_ptr<PortSession> startPortSession();

// Every service's ports, listed as startPortSession() lists them but with `patience` for a JACK server;
// one that does not answer is named in the list's silent services, not reported.
PortSnapshot listAllPorts(std::chrono::milliseconds patience);

// The sources the program can listen to: the ALSA sequencer's (kernel clients' marked as hardware),
// then a JACK server's MIDI output ports; the program's own ports never. A JACK server that does not
// answer within `patience` is named in the silent services.
PortSnapshot listAllSources(std::chrono::milliseconds patience);
