#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A WAV file read for measuring: the channels mixed to one, and each frame's loudest channel.
struct Wav {
    double sampleRate = 0;
    std::vector<float> mix;  // mean of the channels, -1 to 1
    std::vector<float> peak; // largest magnitude among the channels

    double seconds() const { return sampleRate > 0 ? mix.size() / sampleRate : 0; }
};

std::optional<Wav> readWav(const std::string& path);

// What is wrong with the RIFF header of a WAV file (the chunk lengths must add up to the file's
// length, as they do once the writer has closed it), or empty when nothing is.
std::string wavHeaderProblem(const std::string& path);

// Measures over [start, start + duration) in seconds, clipped to the file.
double peakDb(const Wav& wav, double start, double duration);
// How many frames reach the peak. A held chord's top, rounded to 16 bits, spans a sample or a few; a
// clamp or a limiter that stops every peak at one level puts more than a dozen there.
std::size_t framesAtPeak(const Wav& wav, double start, double duration);
// The fundamental between 100 and 2000 Hz, to a fraction of a hertz: the strongest frequency, or
// the lowest of its integer fractions that is within 10 dB of it (a piano's middle C is strongest
// at its second harmonic).
double fundamentalFrequency(const Wav& wav, double start, double duration);
// The share of the energy of harmonics 1 to 10 of `fundamental` that lies in harmonics 3 to 10.
double upperHarmonicShare(const Wav& wav, double start, double duration, double fundamental);
// The first moment at or after `from` when a sample reaches `thresholdDb`; negative when none does.
double onsetAfter(const Wav& wav, double from, double thresholdDb);
