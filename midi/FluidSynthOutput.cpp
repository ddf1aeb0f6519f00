#include "FluidSynthOutput.h"

#include "RealTimeWavFile.h"
#include "SynthRenderer.h"

#include <fluidsynth.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// 256 frames x 2 periods at 48 kHz: about 11 ms from a message to the speaker.
constexpr int periodSize = 256;
constexpr int periods = 2;

constexpr std::array<std::string_view, 3> generalMidiSoundFonts{"TimGM6mb.sf2", "default-GM.sf2",
                                                                "default-GM.sf3"};
constexpr std::array<std::string_view, 3> soundFontFolders{"sounds/sf2", "sounds/sf3", "soundfonts"};

// PulseAudio also reaches PipeWire; JACK only when a server runs (libjack is told never to start one).
constexpr std::array<const char*, 3> audioDrivers{"pulseaudio", "jack", "alsa"};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The XDG data folders, most personal first.
std::vector<fs::path> dataFolders() {
    std::vector<fs::path> folders;
    const std::string home = environment("XDG_DATA_HOME");
    if (!home.empty())
        folders.emplace_back(home);
    else if (!environment("HOME").empty())
        folders.push_back(fs::path(environment("HOME")) / ".local/share");
    std::string shared = environment("XDG_DATA_DIRS");
    if (shared.empty())
        shared = "/usr/local/share:/usr/share";
    for (std::size_t start = 0; start <= shared.size();) {
        const std::size_t end = std::min(shared.find(':', start), shared.size());
        if (end > start)
            folders.emplace_back(shared.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

void report(const std::string& line) {
    std::fprintf(stderr, "velorin: %s\n", line.c_str());
}

template <auto Delete> struct Deleter {
    template <typename T> void operator()(T* handle) const { Delete(handle); }
};

// The audio driver's callback: the device takes the same sound as the WAV file.
int renderToDevice(void* renderer, int frames, int, float*[], int outputs, float* out[]) {
    if (outputs < 2)
        return FLUID_FAILED;
    static_cast<SynthRenderer*>(renderer)->render(out[0], out[1], std::size_t(frames));
    return FLUID_OK;
}

fluid_audio_driver_t* openAudioDevice(SynthRenderer& renderer) {
    fluid_settings_t* settings = renderer.settings();
    for (const char* driver : audioDrivers) {
        fluid_settings_setstr(settings, "audio.driver", driver);
        if (fluid_audio_driver_t* opened = new_fluid_audio_driver2(settings, renderToDevice, &renderer))
            return opened;
    }
    report("no audio output could be opened (PulseAudio, JACK, ALSA), the built-in synthesizer stays silent");
    return nullptr;
}

} // namespace

OutputPort builtInSynthPort() {
    return {"built-in", "General MIDI synthesizer", true};
}

std::vector<std::string> soundFontChoices(const std::string& requested) {
    std::vector<std::string> choices;
    if (!requested.empty())
        choices.push_back(requested);
    std::vector<fs::path> seen;
    const std::vector<fs::path> folders = dataFolders();
    for (const std::string_view name : generalMidiSoundFonts) {
        for (const fs::path& data : folders) {
            for (const std::string_view folder : soundFontFolders) {
                const fs::path candidate = data / folder / name;
                std::error_code error;
                const fs::path real = fs::canonical(candidate, error);
                if (error || !fs::is_regular_file(real, error) ||
                    std::find(seen.begin(), seen.end(), real) != seen.end())
                    continue;
                seen.push_back(real);
                choices.push_back(candidate.string());
            }
        }
    }
    return choices;
}

std::string audioFileProblem(const std::string& path) {
    std::error_code error;
    const fs::path file(path);
    if (path.empty() || fs::is_directory(file, error))
        return "it is a folder";
    if (fs::exists(file, error))
        return access(path.c_str(), W_OK) == 0 ? "" : std::strerror(errno);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error))
        return "no such folder";
    return access(folder.c_str(), W_OK | X_OK) == 0 ? "" : std::strerror(errno);
}

struct FluidSynthOutput::Engine {
    // Declared in the order of creation, so they are deleted in reverse: the outputs first.
    std::unique_ptr<SynthRenderer> renderer;
    std::unique_ptr<fluid_audio_driver_t, Deleter<delete_fluid_audio_driver>> driver;
    std::unique_ptr<RealTimeWavFile> file;
};

FluidSynthOutput::FluidSynthOutput(const SynthOptions& options)
    : engine_(std::make_unique<Engine>()) {
    engine_->renderer = std::make_unique<SynthRenderer>(options.soundFont);
    SynthRenderer& renderer = *engine_->renderer;
    fluid_settings_t* settings = renderer.settings();
    if (!settings)
        return;
    if (!options.audioFile.empty()) {
        engine_->file =
            std::make_unique<RealTimeWavFile>(options.audioFile, SynthRenderer::sampleRate, periodSize,
                                              [&renderer](float* left, float* right, std::size_t frames) {
                                                  renderer.render(left, right, frames);
                                              });
        if (!engine_->file->problem().empty()) {
            report("cannot write the audio file \"" + options.audioFile + "\"");
            engine_->file.reset();
        }
        return;
    }
    fluid_settings_setint(settings, "audio.period-size", periodSize);
    fluid_settings_setint(settings, "audio.periods", periods);
    fluid_settings_setstr(settings, "audio.jack.id", "velorin");
    fluid_settings_setint(settings, "audio.jack.autoconnect", 1);
    // The role is set in the environment by prepareSoundLibraries(), before any thread runs.
    fluid_settings_setstr(settings, "audio.pulseaudio.media-role", "");
    engine_->driver.reset(openAudioDevice(renderer));
}

FluidSynthOutput::~FluidSynthOutput() = default;

bool FluidSynthOutput::send(std::span<const std::uint8_t> message) {
    engine_->renderer->play(message);
    return true;
}

std::string FluidSynthOutput::name() const {
    return builtInSynthPort().api + " " + builtInSynthPort().name;
}
