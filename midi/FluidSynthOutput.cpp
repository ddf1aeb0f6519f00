#include "FluidSynthOutput.h"

#include "RealTimeWavFile.h"
#include "SynthLibraries.h"
#include "SynthRenderer.h"

#include <fluidsynth.h>

#include <array>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// 256 frames x 2 periods at 48 kHz: about 11 ms from a message to the speaker.
constexpr int periodSize = 256;
constexpr int periods = 2;

// PulseAudio also reaches PipeWire; JACK only when a server runs (libjack is told never to start one).
constexpr std::array<const char*, 3> audioDrivers{"pulseaudio", "jack", "alsa"};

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
