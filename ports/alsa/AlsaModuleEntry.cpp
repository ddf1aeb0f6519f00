/*
 * Exposes the sequencer's functions to the program through one object behind a C entry point, each
 * method forwarding to the input or output client's code.
 */
#include "ports/alsa/AlsaModuleEntry.h"

#include "ports/alsa/AlsaInputClient.h"
#include "ports/alsa/AlsaLibrary.h"
#include "ports/alsa/AlsaOutputClient.h"

namespace {

class Sequencer final : public AlsaSequencerModule {
public:
    explicit Sequencer(void (*announce)())
        : announce_(announce) {}

    std::vector<OutputPort> sources() const override { return listAlsaSources(); }
    std::unique_ptr<ServiceClient> connectOutput() const override { return connectAlsaOutput(announce_); }
    void listen(AlsaInput::State& input) const override { listenAlsaInput(input); }

private:
    void (*announce_)();
};

} // namespace

extern "C" __attribute__((visibility("default"))) const AlsaSequencerModule*
velorin_alsa_module(void (*announce)()) {
    quietAlsaLibrary();
    // Built on the first call, which fixes `announce`; later calls return the same object and
    // ignore theirs.
    static const Sequencer sequencer(announce);
    return &sequencer;
}
