#pragma once

#include "synth/audio/Limiter.h"

#include <fluidsynth.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

// The built-in synthesizer's sound, one path for every output: FluidSynth with a General MIDI
// SoundFont renders the mix (its gain set so that one note sounds like a normal instrument), and a
// limiter keeps the sum of many notes below full scale. The audio driver's callback and the WAV file's
// writer both take their sound from render(). Problems (no SoundFont, no synthesizer) are one line each
// on stderr; the synthesizer then renders silence and still takes every message.
class SynthRenderer {
public:
    static constexpr int sampleRate = 48000;
    // How long the output stays quiet before render() rests: half a second, by which the limiter has
    // recovered from any reduction; and how quiet: -120 dBFS.
    static constexpr std::size_t restFrames = sampleRate / 2;
    static constexpr float restLevel = 1e-6f;

    // Loads the first usable SoundFont of soundFontChoices(soundFont), which takes tens of milliseconds.
    explicit SynthRenderer(const std::string& soundFont);
    ~SynthRenderer();
    SynthRenderer(const SynthRenderer&) = delete;
    SynthRenderer& operator=(const SynthRenderer&) = delete;

    // Plays one channel message; any thread may call it while another renders.
    void play(std::span<const std::uint8_t> message);
    // The next `frames` frames of the two channels, limited. Call it from one thread at a time. Once
    // no voice has sounded for restFrames and the output has died away below the limiter's reach
    // (restLevel), it is silence without asking the synthesizer, until the next message.
    void render(float* left, float* right, std::size_t frames);
    // True while render() rests: an output may stop asking for sound until the next message.
    bool resting() const { return restedAt_ == messages_.load(std::memory_order_acquire); }
    // The same, without the limiter: the synthesizer's own mix.
    void renderUnlimited(float* left, float* right, std::size_t frames);

    // The settings an audio driver opens with (sample rate, period); null when the synthesizer failed.
    fluid_settings_t* settings() { return synth_ ? settings_.get() : nullptr; }

private:
    template <auto Delete> struct Deleter {
        template <typename T> void operator()(T* handle) const { Delete(handle); }
    };
    // Declared in the order of creation, so they are deleted in reverse.
    std::unique_ptr<fluid_settings_t, Deleter<delete_fluid_settings>> settings_;
    std::unique_ptr<fluid_synth_t, Deleter<delete_fluid_synth>> synth_;
    Limiter limiter_;
    // Messages played so far, and how many had been played when render() last began to rest.
    std::atomic<std::uint64_t> messages_{0};
    std::uint64_t restedAt_ = ~std::uint64_t{0};
    std::size_t quietFrames_ = 0;
};
