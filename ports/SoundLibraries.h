#pragma once

// Sets the sound libraries' process-wide state: JACK's own chatter kept off stderr, where the program
// writes its own one-line messages; libjack never starting a JACK server; the PulseAudio stream's media
// role. Call it before any other thread runs, since it sets environment variables. Later calls do
// nothing. The modules quiet the libraries they load: the ALSA sequencer's libasound
// (quietAlsaLibrary()), the synthesizer's its own (quietSynthLibraries()).
void prepareSoundLibraries();
