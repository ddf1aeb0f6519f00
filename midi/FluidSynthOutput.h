#pragma once

#include "MidiOutput.h"
#include "OutputChooser.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
// or ALSA (the first that opens), or into a WAV file. The SoundFont loads on a thread of its own, so
// constructing returns at once; messages sent meanwhile wait, in order, and play once it is loaded.
// Problems (no SoundFont, no audio output) are one line each on stderr; the synthesizer then stays
// silent and still takes every message.
class FluidSynthOutput final : public MidiOutput {
public:
    explicit FluidSynthOutput(SynthOptions options);
    // Waits for the loading to end; closing the audio driver completes the WAV file.
    ~FluidSynthOutput() override;
    FluidSynthOutput(const FluidSynthOutput&) = delete;
    FluidSynthOutput& operator=(const FluidSynthOutput&) = delete;

    bool send(std::span<const std::uint8_t> message) override;
    std::string name() const override;

private:
    struct Engine;
    void load(const SynthOptions& options);

    std::mutex mutex_;                               // guards the two below
    std::unique_ptr<Engine> engine_;                 // set once loading has ended
    std::vector<std::vector<std::uint8_t>> pending_; // sent before that, oldest first
    std::thread loader_;
};
