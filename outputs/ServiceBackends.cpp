/*
 * Passes requests for ports on to the system port functions, and requests for the synthesizer to
 * the factory given at construction, which runs again for each openSynth() call and whose result
 * goes straight to the caller.
 */
#include "outputs/ServiceBackends.h"

#include "ports/SystemPorts.h"

ServiceBackends::ServiceBackends(std::function<std::unique_ptr<MidiOutput>()> openSynth)
    : openSynth_(std::move(openSynth)) {}

std::unique_ptr<PortSession> ServiceBackends::listPorts() {
    return startPortSession();
}

std::unique_ptr<MidiOutput> ServiceBackends::openPort(const OutputPort& port) {
    return openSystemPort(port);
}

std::unique_ptr<MidiOutput> ServiceBackends::openSynth() {
    return openSynth_();
}

std::unique_ptr<MidiOutput> ServiceBackends::awaitPort(const OutputPort& port,
                                                       std::function<void()> beforeConnecting) {
    return awaitSystemPort(port, std::move(beforeConnecting));
}
