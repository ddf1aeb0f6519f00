#pragma once

#include "midi/MidiOutput.h"
#include "synth/OfflineRender.h"
#include "synth/SynthOptions.h"

#include <memory>
#include <string>

// The built-in synthesizer, loaded from its module (velorin_synth.so) only when it is opened, so that its
// libraries cost nothing to a program that plays through a port. Loading and starting take tens of
// milliseconds: call it off the window's thread. The module is looked for beside the program (the
// build folder) and then in the installed library folder (libexec/velorin beside bin/; a private module, not
// a shared library for others). A missing or unusable module is one line on stderr, and the synthesizer then
// stays silent and takes every message, as it does without a SoundFont.
std::unique_ptr<MidiOutput> openBuiltInSynth(const SynthOptions& options);

// The same with the module at `modulePath`.
std::unique_ptr<MidiOutput> openBuiltInSynth(const SynthOptions& options, const std::string& modulePath);

// renderOffline() (OfflineRender.h) through the synthesizer's module; a module that cannot be loaded is
// the problem.
std::string renderWithBuiltInSynth(const std::string& soundFont, std::span<const MidiEvent> events,
                                   const std::string& path, const RenderProgress& progress);
