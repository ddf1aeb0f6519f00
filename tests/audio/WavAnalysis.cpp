/*
 * Measures level, pitch, harmonic balance and onset in decoded audio, and checks a WAV file's
 * chunk lengths. readWav decodes through libsndfile into two arrays with one entry per frame. The
 * spectral measures work on the mean of the channels; the level and onset measures use the loudest
 * channel, so channels in opposite phase, which cancel in the mean, still count as loud. segment
 * turns seconds into frame indices for both kinds. wavHeaderProblem stands apart: it reads the raw
 * bytes itself and needs no decoded Wav.
 */
#include "tests/audio/WavAnalysis.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numbers>
#include <span>

namespace {

struct Segment {
    std::size_t begin;
    std::size_t end;
};

// Half-open range of frame indices. Both ends are clipped separately, so a start of -1 with a
// duration of 3 covers the first 2 seconds, and a start past the end gives an empty range.
Segment segment(const Wav& wav, double start, double duration) {
    const auto clip = [&](double seconds) {
        return std::clamp<std::size_t>(static_cast<std::size_t>(std::max(0.0, seconds) * wav.sampleRate), 0,
                                       wav.mix.size());
    };
    return {clip(start), clip(start + duration)};
}

// Each frame's loudest channel over the span.
std::span<const float> framePeaks(const Wav& wav, double start, double duration) {
    const Segment part = segment(wav, start, duration);
    // A negative duration puts end before begin; the max makes that an empty span instead of a
    // wrapped, huge length.
    return std::span<const float>(wav.peak).subspan(part.begin, std::max(part.begin, part.end) - part.begin);
}

double decibels(double amplitude) {
    // The floor keeps silence finite: an amplitude of 0 gives -180 dB, not minus infinity.
    return 20 * std::log10(std::max(amplitude, 1e-9));
}

// Power at one frequency (Goertzel) of the Hann-windowed segment.
class Spectrum {
public:
    Spectrum(const Wav& wav, Segment part)
        : rate_(wav.sampleRate) {
        const std::size_t n = part.end - part.begin;
        windowed_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            // The window fades both ends to zero, so a strong partial leaks less into distant
            // frequencies. The max avoids dividing by zero when the segment is one sample long.
            const double hann =
                0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / std::max<std::size_t>(n - 1, 1));
            windowed_[i] = wav.mix[part.begin + i] * hann;
        }
    }

    // Makes one pass over the samples per call, at a frequency that need not fit a whole number of
    // cycles. The result is not scaled by the segment's length, so compare powers only within one
    // Spectrum.
    double power(double frequency) const {
        const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate_);
        double previous = 0, beforePrevious = 0;
        for (const double sample : windowed_) {
            const double current = sample + coefficient * previous - beforePrevious;
            beforePrevious = previous;
            previous = current;
        }
        return previous * previous + beforePrevious * beforePrevious -
               coefficient * previous * beforePrevious;
    }

    // Frequency of the largest power in [low, high], scanning in `step` hertz.
    double strongest(double low, double high, double step) const {
        // Starting below zero lets the first frequency win even in silence; on a tie the lower
        // frequency stays.
        double best = low, bestPower = -1;
        for (double f = low; f <= high; f += step) {
            const double p = power(f);
            if (p > bestPower) {
                bestPower = p;
                best = f;
            }
        }
        return best;
    }

    double bandEnergy(double low, double high) const {
        double sum = 0;
        for (double f = low; f <= high; f += 0.5)
            sum += power(f);
        return sum;
    }

private:
    double rate_;
    std::vector<double> windowed_;
};

std::uint32_t littleEndian32(const char* bytes) {
    std::uint32_t value = 0;
    // Goes from the last byte to the first, and the cast stops bytes above 0x7f from
    // sign-extending: 24 08 00 00 gives 0x824.
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

} // namespace

std::optional<Wav> readWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    Wav wav;
    wav.sampleRate = info.samplerate;
    std::vector<float> frames(static_cast<std::size_t>(info.frames) * info.channels);
    const sf_count_t read = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    // Counts the frames actually decoded, which can be fewer than the header announced.
    for (sf_count_t i = 0; i < read; ++i) {
        float sum = 0, loudest = 0;
        for (int c = 0; c < info.channels; ++c) {
            const float sample = frames[i * info.channels + c];
            sum += sample;
            loudest = std::max(loudest, std::fabs(sample));
        }
        wav.mix.push_back(sum / info.channels);
        wav.peak.push_back(loudest);
    }
    return wav;
}

std::string wavHeaderProblem(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return "cannot open the file";
    const auto length = static_cast<std::uint64_t>(file.tellg());
    file.seekg(0);
    char header[12];
    if (!file.read(header, sizeof header) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return "not a RIFF WAVE file";
    // The RIFF length leaves out its own 8-byte chunk header: a 1044-byte file must say 1036.
    if (littleEndian32(header + 4) != length - 8)
        return "the RIFF length does not match the file";
    for (std::uint64_t offset = 12; offset + 8 <= length;) {
        char chunk[8];
        file.seekg(static_cast<std::streamoff>(offset));
        if (!file.read(chunk, sizeof chunk))
            break;
        const std::uint64_t size = littleEndian32(chunk + 4);
        // The data must run exactly to the end of the file, so a chunk after it is reported too,
        // as is an empty one.
        if (std::memcmp(chunk, "data", 4) == 0)
            return size > 0 && offset + 8 + size == length ? "" : "the data length does not match the file";
        // Chunks are padded to an even length: one of 5 bytes advances the offset by 14.
        offset += 8 + size + (size & 1);
    }
    return "no data chunk";
}

double peakDb(const Wav& wav, double start, double duration) {
    const std::span<const float> peaks = framePeaks(wav, start, duration);
    return decibels(peaks.empty() ? 0.0 : *std::ranges::max_element(peaks));
}

std::size_t framesAtPeak(const Wav& wav, double start, double duration) {
    const std::span<const float> peaks = framePeaks(wav, start, duration);
    return peaks.empty()
               ? 0
               : static_cast<std::size_t>(std::ranges::count(peaks, *std::ranges::max_element(peaks)));
}

double fundamentalFrequency(const Wav& wav, double start, double duration) {
    const Spectrum spectrum(wav, segment(wav, start, duration));
    // Scans coarsely in 0.5 Hz steps, then in 0.02 Hz steps around the winner, which costs far
    // fewer passes than a fine scan throughout.
    const auto refined = [&](double around, double tolerance) {
        const double coarse = spectrum.strongest(around - tolerance, around + tolerance, 0.5);
        return spectrum.strongest(coarse - 0.5, coarse + 0.5, 0.02);
    };
    const double strongest = refined(spectrum.strongest(100, 2000, 1.0), 1);
    const double strongestPower = spectrum.power(strongest);
    // Tries the largest divisor first, so the lowest qualifying fraction wins. With the strongest
    // at 523.2 Hz, it tests near 130.8, 174.4 and then 261.6 Hz.
    for (int divisor = 4; divisor > 1; --divisor) {
        if (strongest / divisor < 100)
            continue;
        const double candidate = refined(strongest / divisor, strongest / divisor * 0.015);
        if (spectrum.power(candidate) >= strongestPower / 10)
            return candidate;
    }
    return strongest;
}

double upperHarmonicShare(const Wav& wav, double start, double duration, double fundamental) {
    const Spectrum spectrum(wav, segment(wav, start, duration));
    double all = 0, upper = 0;
    for (int harmonic = 1; harmonic <= 10; ++harmonic) {
        const double centre = harmonic * fundamental;
        // The band is 3% either side, so it widens with the harmonic: for 440 Hz, 426.8 to 453.2
        // at the first and 4268 to 4532 at the tenth.
        const double energy = spectrum.bandEnergy(centre * 0.97, centre * 1.03);
        all += energy;
        if (harmonic >= 3)
            upper += energy;
    }
    return all > 0 ? upper / all : 0;
}

double onsetAfter(const Wav& wav, double from, double thresholdDb) {
    const double threshold = std::pow(10.0, thresholdDb / 20);
    // A zero duration is enough to turn `from` into a clipped index; past the end, the loop never
    // runs and the result is -1. The time returned counts from the start of the file, not from
    // `from`.
    for (std::size_t i = segment(wav, from, 0).begin; i < wav.peak.size(); ++i) {
        if (wav.peak[i] >= threshold)
            return i / wav.sampleRate;
    }
    return -1;
}
