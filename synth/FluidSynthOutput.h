#pragma once

#include "midi/MidiOutput.h"
#include "synth/SynthOptions.h"

#include <memory>
#include <string>

// The built-in General MIDI synthesizer: FluidSynth with a SoundFont, playing through PulseAudio, JACK
// or ALSA (the first that opens), or into a WAV file; through JACK it follows a server that restarts.
// Constructing loads the SoundFont, which takes tens of milliseconds: it lives in a module of its own, opened
// by openBuiltInSynth() off the window's thread. Problems (no SoundFont, no audio output) are one line each
// on stderr; the synthesizer then stays silent and still takes every message.
class FluidSynthOutput final : public MidiOutput {
public:
    explicit FluidSynthOutput(const SynthOptions& options);
    // Closing the audio driver completes the WAV file.
    ~FluidSynthOutput() override;
    FluidSynthOutput(const FluidSynthOutput&) = delete;
    FluidSynthOutput& operator=(const FluidSynthOutput&) = delete;

    bool send(std::span<const std::uint8_t> message) override;
    std::string name() const override;

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};
