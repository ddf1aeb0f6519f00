/*
 * Turns times in a piece into bars and beats, and bars back into times, by way of ticks. The
 * constructor lays the time signatures out as stretches of equal bars and counts the bars; nothing
 * changes after that. Lookups take the last tempo change or stretch at or before the value asked
 * for, so both lists must be in ascending order and begin at 0.
 */
#include "practice/Bars.h"

#include <algorithm>
#include <limits>

namespace {

// Ticks are counted in 64ths so that a beat of a 1/64 note in a file of few ticks is still whole.
constexpr std::uint64_t tickParts = 64;

std::uint64_t scaled(unsigned __int128 value) {
    return value > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                             : static_cast<std::uint64_t>(value);
}

} // namespace

Bars::Bars(const MidiPiece& piece)
    : tempos_(piece.tempos)
    , ticksPerQuarter_(std::max<std::uint32_t>(piece.ticksPerQuarter, 1))
    , endTick_(piece.endTick) {
    if (tempos_.empty())
        tempos_.push_back({0, 0, 500'000});
    std::vector<MidiMeter> meters = piece.meters;
    if (meters.empty())
        meters.push_back({});
    int bar = 0;
    for (std::size_t i = 0; i < meters.size(); ++i) {
        // At 480 ticks a quarter, 6/8 (beat power 3) gives 480 * 4 * 64 >> 3 = 15360 parts, a beat
        // of 240 ticks and a bar of 1440.
        const std::uint64_t beat = std::uint64_t(ticksPerQuarter_) * 4 * tickParts >> meters[i].beatPower;
        const Stretch stretch{meters[i].tick * tickParts, bar, beat * meters[i].numerator, beat,
                              meters[i].numerator};
        stretches_.push_back(stretch);
        if (i + 1 < meters.size()) {
            // Rounded up, as a bar broken off by the next time signature keeps its own number:
            // 2880 ticks of 4/4 at 480 a quarter are one and a half bars and count as 2.
            const std::uint64_t length = meters[i + 1].tick * tickParts - stretch.start;
            bar += static_cast<int>((length + stretch.barLength - 1) / stretch.barLength);
        }
    }
    if (endTick_ > 0) {
        // The end tick lies outside the piece, so one that ends just on a bar line gains no empty
        // bar.
        const std::uint64_t last = (endTick_ - 1) * tickParts;
        const Stretch& stretch = stretchAt(last);
        count_ = stretch.firstBar + static_cast<int>((last - stretch.start) / stretch.barLength) + 1;
    }
}

std::uint64_t Bars::usAt(std::uint64_t tick) const {
    const auto after = std::ranges::upper_bound(tempos_, tick, {}, &MidiTempoChange::tick);
    const MidiTempoChange& tempo = *std::prev(after);
    // Multiplying before dividing keeps the fraction of a quarter; 128 bits hold the product.
    return scaled(tempo.us +
                  static_cast<unsigned __int128>(tick - tempo.tick) * tempo.usPerQuarter / ticksPerQuarter_);
}

std::uint64_t Bars::tickAt(std::uint64_t us) const {
    const auto after = std::ranges::upper_bound(tempos_, us, {}, &MidiTempoChange::us);
    const MidiTempoChange& tempo = *std::prev(after);
    return scaled(tempo.tick +
                  static_cast<unsigned __int128>(us - tempo.us) * ticksPerQuarter_ / tempo.usPerQuarter);
}

const Bars::Stretch& Bars::stretchAt(std::uint64_t scaledTick) const {
    // Of two time signatures at the same tick, the later in the list is found.
    return *std::prev(std::ranges::upper_bound(stretches_, scaledTick, {}, &Stretch::start));
}

const Bars::Stretch& Bars::stretchOfBar(int bar) const {
    // Callers count bars from 1, stretches from 0.
    return *std::prev(std::ranges::upper_bound(stretches_, bar - 1, {}, &Stretch::firstBar));
}

Bars::Position Bars::at(std::uint64_t us) const {
    const std::uint64_t tick = scaled(static_cast<unsigned __int128>(tickAt(us)) * tickParts);
    const Stretch& stretch = stretchAt(tick);
    const std::uint64_t into = tick - stretch.start;
    return {stretch.firstBar + static_cast<int>(into / stretch.barLength) + 1,
            static_cast<int>(into % stretch.barLength / stretch.beatLength) + 1};
}

std::uint64_t Bars::barStartTick(int bar) const {
    if (bar > count_)
        return endTick_;
    const Stretch& stretch = stretchOfBar(std::max(bar, 1));
    return (stretch.start + std::uint64_t(std::max(bar, 1) - 1 - stretch.firstBar) * stretch.barLength) /
           tickParts;
}

std::uint64_t Bars::barStartUs(int bar) const {
    return usAt(barStartTick(bar));
}

int Bars::beatsIn(int bar) const {
    return stretchOfBar(std::max(bar, 1)).beats;
}

std::uint64_t Bars::beatUs(int bar) const {
    const std::uint64_t start = barStartTick(bar);
    return usAt(start + stretchOfBar(std::max(bar, 1)).beatLength / tickParts) - usAt(start);
}
