// The built-in synthesizer's render path offline, 47 held notes of String ensemble 1 at velocity 100
// (what a Move-mode sweep leaves sounding): the CPU time of the synthesizer's own mix, and of the mix
// with the limiter, as a share of one core playing in real time; then the limiter on its own.
//     build/bench/synth_render [SECONDS]
#include "midi/Instruments.h"
#include "synth/SynthRenderer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The share of one core that rendering `seconds` of sound takes, in periods of 256 frames.
double coreShare(bool limited, double seconds) {
    SynthRenderer synth({});
    const auto item = std::find(InstrumentNames.begin(), InstrumentNames.end(), "String ensemble 1");
    synth.play(
        std::vector<std::uint8_t>{0xC0, std::uint8_t(programForItem(int(item - InstrumentNames.begin())))});
    for (int note = 35; note <= 81; ++note)
        synth.play(std::vector<std::uint8_t>{0x90, std::uint8_t(note), 100});
    constexpr std::size_t period = 256;
    std::vector<float> left(period), right(period);
    const auto periods = std::size_t(seconds * SynthRenderer::sampleRate / period);
    const double start = threadSeconds();
    for (std::size_t i = 0; i < periods; ++i) {
        if (limited)
            synth.render(left.data(), right.data(), period);
        else
            synth.renderUnlimited(left.data(), right.data(), period);
    }
    return (threadSeconds() - start) / (double(periods * period) / SynthRenderer::sampleRate) * 100;
}

// The limiter on its own, every frame far above its threshold (its costliest case).
double limiterShare(double seconds) {
    Limiter limiter({SynthRenderer::sampleRate, -6, -1, 2, 200});
    constexpr std::size_t period = 256;
    std::vector<float> left(period), right(period);
    const auto periods = std::size_t(seconds * SynthRenderer::sampleRate / period);
    double spent = 0;
    for (std::size_t i = 0; i < periods; ++i) {
        for (std::size_t j = 0; j < period; ++j)
            left[j] = right[j] = (j % 7 == 0 ? 3.0f : -2.0f) + float(i % 5) * 0.1f;
        const double start = threadSeconds();
        limiter.process(left.data(), right.data(), period);
        spent += threadSeconds() - start;
    }
    return spent / (double(periods * period) / SynthRenderer::sampleRate) * 100;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
    // Alternating runs even out what other processes do to the figures meanwhile.
    double mix = 0, limited = 0;
    for (int run = 0; run < 3; ++run) {
        mix += coreShare(false, seconds / 3);
        limited += coreShare(true, seconds / 3);
    }
    std::printf("47 held notes, render only (share of one core, %.0f s of sound)\n", seconds);
    std::printf("synthesizer mix          %6.2f %%\n", mix / 3);
    std::printf("mix and limiter          %6.2f %%\n", limited / 3);
    std::printf("difference               %6.2f %%\n", (limited - mix) / 3);
    std::printf("limiter on its own, every frame above its threshold: %.3f %%\n", limiterShare(seconds));
    return 0;
}
