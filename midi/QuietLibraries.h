#pragma once

// Keeps the sound libraries' own chatter (ALSA, JACK, FluidSynth, GLib warnings of the SoundFont
// loaders) off stderr, where the program writes its own one-line messages, and stops libjack from
// starting a JACK server. Safe to call more than once; the first call does the work.
void quietenSoundLibraries();
