#pragma once

// Sets the sound libraries' process-wide state: ALSA's and JACK's own chatter kept off stderr, where
// the program writes its own one-line messages; libjack never starting a JACK server; the PulseAudio
// stream's media role. Call it before any other thread runs, since it sets environment variables.
// Later calls do nothing. The synthesizer module quiets its own libraries (quietSynthLibraries()).
void prepareSoundLibraries();
