#include "synth/audio/Limiter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

Limiter::Limiter(const Settings& settings)
    : threshold_(float(std::pow(10.0, settings.thresholdDb / 20)))
    , ceiling_(float(std::pow(10.0, settings.ceilingDb / 20)))
    , release_(std::exp(-1000 / (settings.releaseMs * settings.sampleRate)))
    , window_(std::max<std::size_t>(
          1, std::size_t(std::lround(settings.lookAheadMs * settings.sampleRate / 1000))))
    , delayedLeft_(window_)
    , delayedRight_(window_)
    , needs_(window_)
    , envelopes_(window_, 1.0)
    , envelopeSum_(double(window_)) {}

// The gain that brings a frame's peak p above the threshold t to t + (c - t) u / (1 + u), with
// u = (p - t) / (c - t): rising with p as p does at the threshold, and never reaching the ceiling c.
float Limiter::gainFor(float left, float right) const {
    const float peak = std::max(std::abs(left), std::abs(right));
    if (peak <= threshold_)
        return 1.0f;
    const float room = ceiling_ - threshold_;
    const float over = (peak - threshold_) / room;
    return (threshold_ + room * over / (1 + over)) / peak;
}

void Limiter::process(float* left, float* right, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i, ++frame_) {
        // The smallest gain needed by any frame still in the look-ahead.
        const float need = gainFor(left[i], right[i]);
        while (needsCount_ > 0 && needs_[(needsFront_ + needsCount_ - 1) % window_].gain >= need)
            --needsCount_;
        needs_[(needsFront_ + needsCount_++) % window_] = {frame_, need};
        if (needs_[needsFront_].frame + window_ <= frame_) {
            needsFront_ = (needsFront_ + 1) % window_;
            --needsCount_;
        }
        const double hold = needs_[needsFront_].gain;

        // Down at once, up with the release; the mean over the window turns each step down into a
        // ramp that ends, at its lowest, just as the frame that asked for it leaves the delay.
        envelope_ = hold < envelope_ ? hold : hold + (envelope_ - hold) * release_;
        envelopeSum_ += envelope_ - envelopes_[position_];
        envelopes_[position_] = envelope_;
        const float gain = float(envelopeSum_ / double(window_));

        delayedLeft_[position_] = left[i];
        delayedRight_[position_] = right[i];
        position_ = (position_ + 1) % window_;
        left[i] = delayedLeft_[position_] * gain;
        right[i] = delayedRight_[position_] * gain;
        // A fresh sum once per window keeps rounding errors from adding up over hours.
        if (position_ == 0)
            envelopeSum_ = std::accumulate(envelopes_.begin(), envelopes_.end(), 0.0);
    }
}
