#include "ports/AlsaSequencer.h"

#include "midi/Report.h"
#include "ports/PortAnnouncements.h"
#include "ports/PrivateModule.h"
#include "ports/alsa/AlsaModuleEntry.h"

#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace {

constexpr char moduleName[] = "velorin_alsa.so";

// The module that serves, or why none does.
std::pair<const AlsaSequencerModule*, std::string> loadModule() {
    const auto [module, problem] = openPrivateModule(moduleName);
    if (!module)
        return {nullptr, problem};
    const auto entry = reinterpret_cast<decltype(&velorin_alsa_module)>(dlsym(module, alsaModuleEntry));
    if (!entry)
        return {nullptr,
                std::string(moduleName) + ": not the sequencer's module (no " + alsaModuleEntry + ")"};
    return {entry(&PortAnnouncements::announce), {}};
}

// The sequencer's module, while the sequencer's device can be opened. Without the device there is
// nothing to find, and opening a client would first read ALSA's whole configuration and load the
// plugins it names (PulseAudio's among them), tens of milliseconds of a start: the module, and
// libasound with it, is not even loaded. Loaded once, by whoever asks first.
const AlsaSequencerModule* sequencer() {
    if (access("/dev/snd/seq", R_OK | W_OK) != 0)
        return nullptr;
    static const AlsaSequencerModule* const module = [] {
        const auto [loaded, problem] = loadModule();
        if (!loaded)
            report("cannot load the ALSA sequencer's module, its ports are left out: %s", problem.c_str());
        return loaded;
    }();
    return module;
}

} // namespace

std::vector<OutputPort> alsaSources() {
    const AlsaSequencerModule* module = sequencer();
    return module ? module->sources() : std::vector<OutputPort>{};
}

std::unique_ptr<ServiceClient> connectAlsa() {
    const AlsaSequencerModule* module = sequencer();
    return module ? module->connectOutput() : nullptr;
}

AlsaInput::AlsaInput(Handler handler, Wanted wanted)
    : state_{std::move(handler), std::move(wanted)} {
    state_.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_.wake < 0)
        return;
    try {
        thread_ = std::thread(&AlsaInput::run, this);
    } catch (const std::system_error&) {
        // No thread to spare: the program goes on without its ALSA input port.
    }
}

AlsaInput::~AlsaInput() {
    state_.stop.store(true);
    wake();
    if (thread_.joinable())
        thread_.join();
    if (state_.wake >= 0)
        close(state_.wake);
}

void AlsaInput::sourceFound() {
    state_.sourceFound.store(true);
    wake();
}

void AlsaInput::wake() {
    const std::uint64_t one = 1;
    while (state_.wake >= 0 && write(state_.wake, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void AlsaInput::run() {
    if (const AlsaSequencerModule* module = sequencer())
        module->listen(state_);
}
