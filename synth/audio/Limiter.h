#pragma once

#include <cstddef>
#include <vector>

// A look-ahead peak limiter for a stereo stream, the last stage before the samples become integers.
// Below its threshold it does nothing but delay the sound by latencyFrames(). A peak above it is brought
// to a level between the threshold and the ceiling, the louder the peak the closer to the ceiling
// (a soft knee: peaks of different strength stay different, rather than all standing at one level as
// runs of equal samples), by a gain that falls in a straight line over the look-ahead, so it is at its
// lowest as the peak comes out (no sample leaves above the ceiling), and rises again with an
// exponential release. Both channels share one gain, so the stereo image stays put.
class Limiter {
public:
    struct Settings {
        double sampleRate = 48000;
        double thresholdDb = -6;
        double ceilingDb = -1;
        double lookAheadMs = 2;
        double releaseMs = 150;
    };

    explicit Limiter(const Settings& settings);

    // Limits `frames` frames of the two channels in place.
    void process(float* left, float* right, std::size_t frames);
    std::size_t latencyFrames() const { return window_ - 1; }

private:
    float gainFor(float left, float right) const;

    float threshold_;
    float ceiling_;
    double release_;
    std::size_t window_; // frames in the look-ahead

    // The delayed sound, and the gains the window's frames need, in rings of window_ frames.
    std::vector<float> delayedLeft_, delayedRight_;
    std::size_t position_ = 0;
    // The smallest needed gain of the last window_ frames: a queue of (frame number, gain) with
    // rising gains, so the front is the smallest.
    struct Need {
        std::size_t frame;
        float gain;
    };
    std::vector<Need> needs_;
    std::size_t needsFront_ = 0, needsCount_ = 0;
    std::size_t frame_ = 0;
    // The released envelope and the running mean of its last window_ values.
    double envelope_ = 1;
    std::vector<double> envelopes_;
    double envelopeSum_;
};
