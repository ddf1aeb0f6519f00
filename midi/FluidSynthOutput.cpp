#include "FluidSynthOutput.h"

#include "SynthLibraries.h"

#include <fluidsynth.h>

#include <array>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr double sampleRate = 48000;
// 256 frames x 2 periods at 48 kHz: about 11 ms from a message to the speaker.
constexpr int periodSize = 256;
constexpr int periods = 2;
// FluidSynth's default of 0.2 leaves a piano note at velocity 100 near -32 dBFS. At 0.8 it peaks near
// -20 dBFS, and a ten-note piano chord at velocity 127 still peaks near -6 dBFS.
constexpr double gain = 0.8;

// PulseAudio also reaches PipeWire; JACK only when a server runs (libjack is told never to start one).
constexpr std::array<const char*, 3> audioDrivers{"pulseaudio", "jack", "alsa"};

void report(const std::string& line) {
    std::fprintf(stderr, "velorin: %s\n", line.c_str());
}

template <auto Delete> struct Deleter {
    template <typename T> void operator()(T* handle) const { Delete(handle); }
};

// Plays one channel message; the synthesizer ignores what it has no use for.
void play(fluid_synth_t* synth, std::span<const std::uint8_t> message) {
    if (message.empty())
        return;
    const int channel = message[0] & 0x0F;
    const int data1 = message.size() > 1 ? message[1] : 0;
    const int data2 = message.size() > 2 ? message[2] : 0;
    switch (message[0] & 0xF0) {
    case 0x80:
        fluid_synth_noteoff(synth, channel, data1);
        break;
    case 0x90:
        fluid_synth_noteon(synth, channel, data1, data2);
        break;
    case 0xA0:
        fluid_synth_key_pressure(synth, channel, data1, data2);
        break;
    case 0xB0:
        fluid_synth_cc(synth, channel, data1, data2);
        break;
    case 0xC0:
        fluid_synth_program_change(synth, channel, data1);
        break;
    case 0xD0:
        fluid_synth_channel_pressure(synth, channel, data1);
        break;
    case 0xE0:
        fluid_synth_pitch_bend(synth, channel, data1 | data2 << 7);
        break;
    default:
        break;
    }
}

// Loads the first usable SoundFont of soundFontChoices(requested); one line for each that fails.
void loadSoundFont(fluid_synth_t* synth, const std::string& requested) {
    for (const std::string& soundFont : soundFontChoices(requested)) {
        std::error_code error;
        if (!fs::exists(soundFont, error))
            report("cannot use the SoundFont \"" + soundFont + "\": no such file");
        else if (fluid_synth_sfload(synth, soundFont.c_str(), 1) == FLUID_FAILED)
            report("cannot use the SoundFont \"" + soundFont + "\": not a SoundFont, or a damaged one");
        else
            return;
    }
    report("no General MIDI SoundFont found, the built-in synthesizer stays silent; install "
           "timgm6mb-soundfont or choose one with --soundfont FILE");
}

fluid_audio_driver_t* openAudioDevice(fluid_settings_t* settings, fluid_synth_t* synth) {
    for (const char* driver : audioDrivers) {
        fluid_settings_setstr(settings, "audio.driver", driver);
        if (fluid_audio_driver_t* opened = new_fluid_audio_driver(settings, synth))
            return opened;
    }
    report("no audio output could be opened (PulseAudio, JACK, ALSA), the built-in synthesizer stays silent");
    return nullptr;
}

// FluidSynth's file driver renders in real time, as a device would play.
fluid_audio_driver_t* openAudioFile(fluid_settings_t* settings, fluid_synth_t* synth,
                                    const std::string& path) {
    fluid_settings_setstr(settings, "audio.driver", "file");
    fluid_settings_setstr(settings, "audio.file.name", path.c_str());
    fluid_settings_setstr(settings, "audio.file.type", "wav");
    fluid_audio_driver_t* opened = new_fluid_audio_driver(settings, synth);
    if (!opened)
        report("cannot write the audio file \"" + path + "\"");
    return opened;
}

} // namespace

struct FluidSynthOutput::Engine {
    // Declared in the order of creation, so they are deleted in reverse: the driver first.
    std::unique_ptr<fluid_settings_t, Deleter<delete_fluid_settings>> settings{new_fluid_settings()};
    std::unique_ptr<fluid_synth_t, Deleter<delete_fluid_synth>> synth;
    std::unique_ptr<fluid_audio_driver_t, Deleter<delete_fluid_audio_driver>> driver;
};

FluidSynthOutput::FluidSynthOutput(const SynthOptions& options)
    : engine_(std::make_unique<Engine>()) {
    quietSynthLibraries();
    fluid_settings_t* settings = engine_->settings.get();
    if (settings) {
        fluid_settings_setnum(settings, "synth.sample-rate", sampleRate);
        fluid_settings_setnum(settings, "synth.gain", gain);
        fluid_settings_setint(settings, "audio.period-size", periodSize);
        fluid_settings_setint(settings, "audio.periods", periods);
        fluid_settings_setstr(settings, "audio.jack.id", "velorin");
        fluid_settings_setint(settings, "audio.jack.autoconnect", 1);
        // The role is set in the environment by prepareSoundLibraries(), before any thread runs.
        fluid_settings_setstr(settings, "audio.pulseaudio.media-role", "");
        engine_->synth.reset(new_fluid_synth(settings));
    }
    if (!engine_->synth) {
        report("the built-in synthesizer cannot start; nothing will sound");
        return;
    }
    loadSoundFont(engine_->synth.get(), options.soundFont);
    engine_->driver.reset(options.audioFile.empty()
                              ? openAudioDevice(settings, engine_->synth.get())
                              : openAudioFile(settings, engine_->synth.get(), options.audioFile));
}

FluidSynthOutput::~FluidSynthOutput() = default;

bool FluidSynthOutput::send(std::span<const std::uint8_t> message) {
    if (engine_->synth)
        play(engine_->synth.get(), message);
    return true;
}

std::string FluidSynthOutput::name() const {
    return builtInSynthPort().api + " " + builtInSynthPort().name;
}
