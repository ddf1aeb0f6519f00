#pragma once

// Sets the sound libraries' process-wide state: their own chatter (ALSA, JACK, FluidSynth, GLib
// warnings of the SoundFont loaders) kept off stderr, where the program writes its own one-line
// messages; libjack never starting a JACK server; the PulseAudio stream's media role. Call it before
// any other thread runs, since it sets environment variables. Later calls do nothing.
void prepareSoundLibraries();
