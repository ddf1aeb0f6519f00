#pragma once

#include "MidiOutput.h"
#include "OutputChooser.h"

#include <memory>
#include <string>
#include <vector>

struct SynthOptions {
    std::string soundFont; // tried before the standard places; empty for none
    std::string audioFile; // a WAV file written in real time in place of the audio device; empty for none
};

// The synthesizer's entry in the list of outputs.
OutputPort builtInSynthPort();

// The SoundFonts to try, best first: `requested` (when given), then the General MIDI SoundFonts found
// in the XDG data folders ("sounds/sf2", "sounds/sf3" and "soundfonts" below each).
std::vector<std::string> soundFontChoices(const std::string& requested);

// Why the audio file cannot be written at `path`, or empty when it can. Creates nothing.
std::string audioFileProblem(const std::string& path);

// The built-in General MIDI synthesizer: FluidSynth with a SoundFont, playing through PulseAudio, JACK
// or ALSA (the first that opens), or into a WAV file. Constructing loads the SoundFont, which takes tens
// of milliseconds: open it through a DeferredOutput to keep that off the window's thread. Problems (no
// SoundFont, no audio output) are one line each on stderr; the synthesizer then stays silent and still
// takes every message.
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
