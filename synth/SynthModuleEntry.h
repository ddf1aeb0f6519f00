#pragma once

#include "midi/MidiOutput.h"
#include "synth/OfflineRender.h"
#include "synth/SynthOptions.h"

// The one entry point of the synthesizer module (velorin_synth.so): a new built-in synthesizer, owned
// by the caller, or null when it cannot be made. The program and the module are built together from
// this declaration, so both agree on it.
extern "C" MidiOutput* velorin_open_synth(const SynthOptions* options);

inline constexpr char synthModuleEntry[] = "velorin_open_synth";

// The module's second entry point: renderOffline() (OfflineRender.h) for the program, which does not
// load FluidSynth itself. Its answer goes into `problem`.
struct OfflineRenderJob {
    const std::string* soundFont;
    std::span<const MidiEvent> events;
    const std::string* path;
    const RenderProgress* progress;
    std::string problem;
};
extern "C" void velorin_render_offline(OfflineRenderJob* job);

inline constexpr char offlineRenderEntry[] = "velorin_render_offline";
