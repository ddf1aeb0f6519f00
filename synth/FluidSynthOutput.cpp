#include "synth/FluidSynthOutput.h"

#include "midi/Report.h"
#include "synth/SynthRenderer.h"
#include "synth/audio/JackAudioStream.h"
#include "synth/audio/PulseAudioStream.h"
#include "synth/audio/RealTimeWavFile.h"

#include <fluidsynth.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// 256 frames x 2 periods at 48 kHz: about 11 ms from a message to the speaker.
constexpr int periodSize = 256;
constexpr int periods = 2;
// PulseAudio is given the same 11 ms in chunks of 128 frames. FluidSynth's own PulseAudio driver would
// queue a single period, 5.3 ms, which a busy machine's scheduling empties: the sound breaks up.
constexpr std::size_t pulseChunk = 128;

// The JACK client, when no PulseAudio server (nor PipeWire's) takes the stream and a JACK server runs.
constexpr char jackClientName[] = "velorin";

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

} // namespace

struct FluidSynthOutput::Engine {
    // Declared in the order of creation, so they are deleted in reverse: the outputs first.
    std::unique_ptr<SynthRenderer> renderer;
    std::unique_ptr<fluid_audio_driver_t, Deleter<delete_fluid_audio_driver>> driver;
    std::unique_ptr<PulseAudioStream> pulse;
    std::unique_ptr<JackAudioStream> jack;
    std::unique_ptr<RealTimeWavFile> file;

    void openAudioDevice();
};

void FluidSynthOutput::Engine::openAudioDevice() {
    pulse = std::make_unique<PulseAudioStream>(
        SynthRenderer::sampleRate, std::size_t(periodSize * periods), pulseChunk,
        [this](float* left, float* right, std::size_t frames) { renderer->render(left, right, frames); },
        [this] { return renderer->resting(); });
    if (pulse->isOpen())
        return;
    pulse.reset();
    // A client of our own rather than FluidSynth's JACK driver, which neither follows a server that
    // restarts nor knows that a client whose server went must not be closed.
    jack = std::make_unique<JackAudioStream>(
        jackClientName,
        [this](float* left, float* right, std::size_t frames) { renderer->render(left, right, frames); });
    if (jack->isOpen())
        return;
    jack.reset();
    fluid_settings_t* settings = renderer->settings();
    fluid_settings_setstr(settings, "audio.driver", "alsa");
    driver.reset(new_fluid_audio_driver2(settings, renderToDevice, renderer.get()));
    if (driver)
        return;
    report("no audio output could be opened (PulseAudio, JACK, ALSA), the built-in synthesizer stays silent");
}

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
            report("cannot write the audio file \"%s\": %s", options.audioFile.c_str(),
                   engine_->file->problem().c_str());
            engine_->file.reset();
        }
        return;
    }
    fluid_settings_setint(settings, "audio.period-size", periodSize);
    fluid_settings_setint(settings, "audio.periods", periods);
    engine_->openAudioDevice();
}

FluidSynthOutput::~FluidSynthOutput() = default;

bool FluidSynthOutput::send(std::span<const std::uint8_t> message) {
    engine_->renderer->play(message);
    if (engine_->pulse)
        engine_->pulse->wake();
    return true;
}

std::string FluidSynthOutput::name() const {
    return std::string(serviceText(builtInSynthPort().service)) + " " + builtInSynthPort().name;
}
