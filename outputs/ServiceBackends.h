#pragma once

#include "outputs/OutputBackends.h"

#include <functional>
#include <memory>

// The real services: the ports of the ALSA sequencer and of a JACK server, and the built-in synthesizer.
class ServiceBackends final : public OutputBackends {
public:
    explicit ServiceBackends(std::function<std::unique_ptr<MidiOutput>()> openSynth);

    std::unique_ptr<PortSession> listPorts() override;
    std::unique_ptr<MidiOutput> openPort(const OutputPort& port) override;
    std::unique_ptr<MidiOutput> openSynth() override;
    std::unique_ptr<MidiOutput> awaitPort(const OutputPort& port,
                                          std::function<void()> beforeConnecting) override;

private:
    std::function<std::unique_ptr<MidiOutput>()> openSynth_;
};
