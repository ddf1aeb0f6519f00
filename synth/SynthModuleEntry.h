#pragma once

#include "MidiOutput.h"
#include "SynthOptions.h"

// The one entry point of the synthesizer module (velorin_synth.so): a new built-in synthesizer, owned
// by the caller, or null when it cannot be made. The program and the module are built together from
// this declaration, so both agree on it.
extern "C" MidiOutput* velorin_open_synth(const SynthOptions* options);

inline constexpr char synthModuleEntry[] = "velorin_open_synth";
