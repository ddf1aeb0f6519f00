#include "synth/SynthRenderer.h"

#include "midi/MidiStatus.h"
#include "midi/Report.h"
#include "synth/SynthLibraries.h"
#include "synth/SynthOptions.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// FluidSynth's default of 0.2 leaves a piano note at velocity 100 near -32 dBFS. At 0.8 it peaks near
// -20 dBFS; the limiter takes care of the many notes that a sustained instrument piles up.
constexpr double gain = 0.8;

// The master bus's limiter: a single note (-20 dBFS) or a full chord (-6 dBFS) passes untouched; a
// ceiling 1 dB below full scale leaves room for the rounding to 16 bits and for a converter's
// overshoot; 2 ms of look-ahead catches a note's onset; a 200 ms release does not pump with the slow
// swell of strings or organ.
constexpr Limiter::Settings limiterSettings{SynthRenderer::sampleRate, -6, -1, 2, 200};

// Loads the first usable SoundFont of soundFontChoices(requested); one line for each that fails.
void loadSoundFont(fluid_synth_t* synth, const std::string& requested) {
    for (const std::string& soundFont : soundFontChoices(requested)) {
        std::error_code error;
        if (!fs::exists(soundFont, error))
            report("cannot use the SoundFont \"%s\": no such file", soundFont.c_str());
        else if (fluid_synth_sfload(synth, soundFont.c_str(), 1) == FLUID_FAILED)
            report("cannot use the SoundFont \"%s\": not a SoundFont, or a damaged one", soundFont.c_str());
        else
            return;
    }
    report("no General MIDI SoundFont found, the built-in synthesizer stays silent; install "
           "timgm6mb-soundfont or choose one with --soundfont FILE");
}

} // namespace

SynthRenderer::SynthRenderer(const std::string& soundFont)
    // The sound libraries are told to keep quiet before FluidSynth says anything.
    : settings_((quietSynthLibraries(), new_fluid_settings()))
    , limiter_(limiterSettings) {
    if (settings_) {
        fluid_settings_setnum(settings_.get(), "synth.sample-rate", sampleRate);
        fluid_settings_setnum(settings_.get(), "synth.gain", gain);
        // An instrument's samples are read when a channel first plays it, not all at start: 5 MiB and
        // half the load time less; a program change then takes up to about 1 ms, within one period.
        fluid_settings_setint(settings_.get(), "synth.dynamic-sample-loading", 1);
        synth_.reset(new_fluid_synth(settings_.get()));
    }
    if (!synth_) {
        report("the built-in synthesizer cannot start; nothing will sound");
        return;
    }
    loadSoundFont(synth_.get(), soundFont);
}

SynthRenderer::~SynthRenderer() = default;

void SynthRenderer::play(std::span<const std::uint8_t> message) {
    if (!synth_ || message.empty())
        return;
    fluid_synth_t* synth = synth_.get();
    const int channel = message[0] & 0x0F;
    const int data1 = message.size() > 1 ? message[1] : 0;
    const int data2 = message.size() > 2 ? message[2] : 0;
    // The synthesizer ignores what it has no use for.
    switch (MidiStatus::kind(message[0])) {
    case MidiStatus::NoteOff:
        fluid_synth_noteoff(synth, channel, data1);
        break;
    case MidiStatus::NoteOn:
        fluid_synth_noteon(synth, channel, data1, data2);
        break;
    case MidiStatus::KeyPressure:
        fluid_synth_key_pressure(synth, channel, data1, data2);
        break;
    case MidiStatus::ControlChange:
        fluid_synth_cc(synth, channel, data1, data2);
        break;
    case MidiStatus::ProgramChange:
        fluid_synth_program_change(synth, channel, data1);
        break;
    case MidiStatus::ChannelPressure:
        fluid_synth_channel_pressure(synth, channel, data1);
        break;
    case MidiStatus::PitchBend:
        fluid_synth_pitch_bend(synth, channel, data1 | data2 << 7);
        break;
    default:
        break;
    }
    // After the synthesizer has it: a render that began before sees the count change and does not rest.
    messages_.fetch_add(1, std::memory_order_release);
}

void SynthRenderer::renderUnlimited(float* left, float* right, std::size_t frames) {
    if (synth_) {
        fluid_synth_write_float(synth_.get(), int(frames), left, 0, 1, right, 0, 1);
    } else {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
    }
}

void SynthRenderer::render(float* left, float* right, std::size_t frames) {
    // An idle synthesizer still runs its effects over silence, a few per cent of a core at 48 kHz.
    const std::uint64_t seen = messages_.load(std::memory_order_acquire);
    if (seen == restedAt_) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        return;
    }
    renderUnlimited(left, right, frames);
    limiter_.process(left, right, frames);
    const auto loud = [](float sample) { return std::abs(sample) > restLevel; };
    const bool quiet =
        !synth_ || (fluid_synth_get_active_voice_count(synth_.get()) == 0 &&
                    std::none_of(left, left + frames, loud) && std::none_of(right, right + frames, loud));
    quietFrames_ = quiet ? quietFrames_ + frames : 0;
    if (quietFrames_ >= restFrames)
        restedAt_ = seen;
}
