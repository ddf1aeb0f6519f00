#pragma once

// Keeps FluidSynth's own log, the GLib warnings of its SoundFont loaders and libasound's messages off
// stderr, where the program writes its own one-line messages. Later calls do nothing.
void quietSynthLibraries();
