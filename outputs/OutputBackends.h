#pragma once

#include "midi/MidiOutput.h"
#include "outputs/OutputPlan.h"
#include "ports/PortSession.h"

#include <functional>
#include <memory>

// How outputs are found and opened: the real services, or fakes in tests. Each call may take long
// (or, with a service that does not answer, forever); OutputSwitch makes them only off the window's
// thread.
class OutputBackends {
public:
    virtual ~OutputBackends() = default;
    // The services' ports as they are now, each service within the probe's deadline.
    virtual std::unique_ptr<PortSession> listPorts() = 0;
    // Null, with one line on stderr, when it cannot be opened.
    virtual std::unique_ptr<MidiOutput> openPort(const OutputPort& port) = 0;
    virtual std::unique_ptr<MidiOutput> openSynth() = 0;
    // An output for `port`, which is not there now: it connects once the port is there, as a lost
    // port's output reconnects (watch() then says Regained), calling `beforeConnecting` first. Null,
    // as here, when no port can be waited for: the automatic choice then plays on.
    virtual std::unique_ptr<MidiOutput> awaitPort(const OutputPort&, std::function<void()>) {
        return nullptr;
    }
};

// Opens what `plan` names through `backends`: a port, the synthesizer, the null output; null for a plan
// that names nothing to play through.
std::unique_ptr<MidiOutput> openPlanned(OutputBackends& backends, const OutputPlan& plan);
