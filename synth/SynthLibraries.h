#pragma once

// Keeps FluidSynth's own log and the GLib warnings of its SoundFont loaders off stderr, where the
// program writes its own one-line messages. Later calls do nothing.
void quietSynthLibraries();
