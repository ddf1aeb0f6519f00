#include "synth/SynthModule.h"

#include "midi/Report.h"
#include "ports/PrivateModule.h"
#include "synth/SynthModuleEntry.h"

#include <dlfcn.h>

namespace {

constexpr char moduleName[] = "velorin_synth.so";

// Stands in for a synthesizer whose module could not be loaded.
class SilentSynth final : public MidiOutput {
public:
    bool send(std::span<const std::uint8_t>) override { return true; }
    std::string name() const override {
        return std::string(serviceText(builtInSynthPort().service)) + " " + builtInSynthPort().name;
    }
};

std::unique_ptr<MidiOutput> silent(const std::string& why) {
    report("cannot load the built-in synthesizer, it stays silent: %s", why.c_str());
    return std::make_unique<SilentSynth>();
}

} // namespace

std::string renderWithBuiltInSynth(const std::string& soundFont, std::span<const MidiEvent> events,
                                   const std::string& path, const RenderProgress& progress) {
    const auto [module, problem] = openPrivateModule(moduleName);
    if (!module)
        return "the built-in synthesizer cannot be loaded: " + problem;
    const auto render =
        reinterpret_cast<decltype(&velorin_render_offline)>(dlsym(module, offlineRenderEntry));
    if (!render)
        return "the built-in synthesizer's module cannot render";
    OfflineRenderJob job{&soundFont, events, &path, &progress, {}};
    render(&job);
    return job.problem;
}

std::unique_ptr<MidiOutput> openBuiltInSynth(const SynthOptions& options) {
    const auto [path, problem] = findPrivateModule(moduleName);
    return path.empty() ? silent(problem) : openBuiltInSynth(options, path);
}

std::unique_ptr<MidiOutput> openBuiltInSynth(const SynthOptions& options, const std::string& modulePath) {
    // Never closed: the synthesizer's code lives in it, and the libraries it pulls in may keep threads or
    // exit handlers to the end of the process. Opening it again only counts up a reference.
    void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return silent(dlerror());
    const auto open = reinterpret_cast<decltype(&velorin_open_synth)>(dlsym(module, synthModuleEntry));
    if (!open)
        return silent(modulePath + ": not a synthesizer module (no " + synthModuleEntry + ")");
    std::unique_ptr<MidiOutput> synth(open(&options));
    return synth ? std::move(synth) : silent("it could not start");
}
