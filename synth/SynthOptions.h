#pragma once

#include "midi/MidiPort.h"

#include <optional>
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

// Why a file (the audio file, the MIDI file) cannot be written at `path`, or empty when it can.
// Creates nothing.
std::string audioFileProblem(const std::string& path);

// The audio files a render can write, by the end of their names (.wav, .flac, .ogg, case ignored); none
// for other names.
enum class AudioFormat { Wav, Flac, Ogg };
std::optional<AudioFormat> audioFormatOf(const std::string& path);
