#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class DeadlineWorker;

// A preset of a SoundFont (.sf2, .sf3): the bank (128 for drum kits) and program that choose it.
struct SoundFontPreset {
    int bank;
    int program;
    std::string name;
};

// The presets of a SoundFont file, as its preset headers list them; empty when the file is not a
// SoundFont or cannot be read.
std::vector<SoundFontPreset> readSoundFontPresets(const std::string& path);
// The same from the file's bytes.
std::vector<SoundFontPreset> parseSoundFontPresets(std::span<const char> file);

// The preset names of the SoundFont the built-in synthesizer plays (the first of soundFontChoices()
// that is one), read on a thread of its own so that the window never waits for the disk. A read that
// has not ended when this goes is abandoned.
class SoundFontNames {
public:
    explicit SoundFontNames(std::string requested);
    ~SoundFontNames();

    bool ready() const;
    // The SoundFont the names come from, once ready; empty when none was found.
    std::string path() const;
    // The name of the preset a channel plays after bank select `msb` and `program` (the drum channel
    // plays bank 128), once ready; nothing when the SoundFont has no such preset.
    std::optional<std::string> name(int channel, int msb, int program) const;

private:
    struct Book;
    std::shared_ptr<Book> book_;
    std::unique_ptr<DeadlineWorker> reader_;
};
