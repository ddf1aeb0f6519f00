#pragma once

#include "OutputChooser.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MidiOutput;

// What a look at the MIDI services found: their ports, ALSA sequencer first, then JACK, and the
// services that did not answer in time (a frozen JACK server, say), whose ports are left out.
struct PortList {
    std::vector<OutputPort> ports;
    std::vector<std::string> silent;
};

// How long a probe may take before it is given up. A service that answers takes milliseconds.
inline constexpr std::chrono::milliseconds portProbeTime{1500};

// One line on stderr for each service that did not answer.
void reportSilentServices(const PortList& list);

// The output ports that RtMidi can reach. Probing never throws, never starts a JACK server and keeps
// the libraries' own error chatter off stderr.
//
// The probe runs in a child process: a JACK client maps the server's whole port table (tens of
// megabytes), which the program should only pay for when it really plays through JACK, and a service
// that does not answer holds up only the child, which is killed at the deadline.
class RtMidiPorts {
public:
    // Forks the probe at once; call it before any thread exists (before QApplication), so the probe
    // overlaps the rest of start-up. ports() waits for its answer, up to the deadline.
    RtMidiPorts();
    ~RtMidiPorts();
    RtMidiPorts(const RtMidiPorts&) = delete;
    RtMidiPorts& operator=(const RtMidiPorts&) = delete;

    // The probe's answer; services that did not answer are reported once, on stderr.
    const std::vector<OutputPort>& ports();

private:
    int pipe_ = -1;
    int child_ = -1;
    std::chrono::steady_clock::time_point deadline_;
    std::optional<std::vector<OutputPort>> ports_;
};

// A probe started later, when threads exist: the program runs itself with probeOption in a new
// process, so nothing of this process's state is copied into the probe. Its pipe can be watched
// for readability (an event loop's socket notifier) while the probe runs.
class PortProbe {
public:
    PortProbe();
    ~PortProbe();
    PortProbe(const PortProbe&) = delete;
    PortProbe& operator=(const PortProbe&) = delete;

    int fd() const { return pipe_; }
    // Reads what has arrived without waiting; true once the probe has finished.
    bool readAvailable();
    // The answer so far; services that had not answered are listed as silent. Ends the probe.
    PortList finish();

private:
    int pipe_ = -1;
    int child_ = -1;
    std::string text_;
};

// The option that makes the program print the probe's answer on stdout and end (what PortProbe runs).
inline constexpr const char* probeOption = "--probe-outputs";

// The probe itself, in this process, written to `fd` in the form PortProbe reads: each service's
// ports, then a line that says the service has answered.
void writePortProbe(int fd);

// Opens `port` in this process; null, with one line on stderr, when it cannot be opened.
std::unique_ptr<MidiOutput> openRtMidiPort(const OutputPort& port);
