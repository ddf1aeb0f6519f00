#pragma once

#include "midi/MidiPort.h"
#include "ports/AlsaSequencer.h"
#include "ports/ServiceClient.h"

#include <memory>
#include <vector>

// What the ALSA sequencer's module (velorin_alsa.so) does for the program (AlsaSequencer.h). The program
// and the module are built together from this declaration, so both agree on it.
class AlsaSequencerModule {
public:
    // alsaSources()'s ports.
    virtual std::vector<OutputPort> sources() const = 0;
    // connectAlsa()'s client; null when the sequencer does not open.
    virtual std::unique_ptr<ServiceClient> connectOutput() const = 0;
    // AlsaInput's thread: returns once `input.stop` is set, or at once when the sequencer does not open.
    virtual void listen(AlsaInput::State& input) const = 0;

protected:
    ~AlsaSequencerModule() = default;
};

// The module's one entry point: its sequencer, which lives as long as the process. First keeps
// libasound's own messages off stderr. `announce` is called whenever the sequencer has announced
// clients or ports that started, exited or changed (PortAnnouncements::announce()).
extern "C" const AlsaSequencerModule* velorin_alsa_module(void (*announce)());

inline constexpr char alsaModuleEntry[] = "velorin_alsa_module";
