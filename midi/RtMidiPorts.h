#pragma once

#include "OutputChooser.h"
#include "PortListing.h"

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
inline constexpr std::chrono::milliseconds portProbeTime{2000};

// One line on stderr for each service that did not answer.
void reportSilentServices(const PortList& list);

// The output ports that RtMidi can reach, listed in this process. Probing never throws, never starts
// a JACK server and keeps the libraries' own error chatter off stderr. A JACK server is asked on a
// thread of its own and waited for until portProbeTime has passed: when it does not answer, it is
// reported (reportSilentServices) and left out, and its thread left behind (servicesLeftBehind()). A
// start that plays through JACK thus connects to JACK once, and one whose choice an ALSA port settles
// does not connect to JACK at all.
std::unique_ptr<PortListing> listRtMidiPorts();

// True while a thread is held up inside a MIDI service that did not answer. The process must then
// end with _exit(): its static objects (the services' libraries' among them) cannot be destroyed
// under that thread.
bool servicesLeftBehind();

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
    bool finished_ = false;
    std::string text_;
};

// The option that makes the program print the probe's answer on stdout and end (what PortProbe runs).
inline constexpr const char* probeOption = "--probe-outputs";

// The probe itself, in this process, written to `fd` in the form PortProbe reads: each service's
// ports, then a line that says the service has answered.
void writePortProbe(int fd);

// Opens `port` in this process; null, with one line on stderr, when it cannot be opened.
std::unique_ptr<MidiOutput> openRtMidiPort(const OutputPort& port);
