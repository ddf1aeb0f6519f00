/*
 * Turns a set of held notes into single timed steps. press() and release() edit the pattern in
 * entries_ and sound nothing themselves; steps come out when the owner calls advance() with
 * microseconds or advancePeriod() with frames. Both settle an origin and a step length and hand
 * them to play(), which walks that grid, asks pick() for a note and tells the listener of starts
 * and ends. nextFrom_ carries the progress from one call to the next, while sounding_ and stepEnd_
 * carry a note whose end lies beyond the range played.
 */
#include "perform/Arpeggiator.h"

#include "midi/MidiStatus.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double MicrosPerMinute = 60e6;
constexpr double SecondsPerMinute = 60;
constexpr int Octave = 12;

} // namespace

void Arpeggiator::setRate(ArpRate rate) {
    if (std::find(ArpDivisions.begin(), ArpDivisions.end(), rate.division) == ArpDivisions.end())
        return;
    rate_ = rate;
    // The next step comes a new step's length after the last one.
    origin_ = double(lastStep_);
}

void Arpeggiator::setOctaves(int octaves) {
    octaves_ = std::clamp(octaves, 1, MaxArpOctaves);
}

void Arpeggiator::setGate(int percent) {
    gate_ = std::clamp(percent, MinGatePercent, MaxGatePercent);
}

void Arpeggiator::setBpm(int bpm) {
    bpm_ = std::clamp(bpm, MinBpm, MaxBpm);
    // Once a step has played, nextFrom_ is one past lastStep_, so play() goes on at k = 1 of the
    // new grid: one new step length later, without repeating the last step.
    origin_ = double(lastStep_);
}

void Arpeggiator::setLatch(bool latch) {
    latch_ = latch;
    // Notes that the latch alone kept have no keys left and go at once; those still held stay.
    if (!latch)
        dropUnheld();
}

void Arpeggiator::press(std::span<const ArpNote> notes, std::uint64_t time) {
    // A key pressed anew after all were let go: the latched pattern gives way to it.
    if (latch_ && keysDown_ == 0)
        dropUnheld();
    // Clearing running_ makes the next advance() lay a new grid that begins at startAt_.
    if (count_ == 0) {
        position_ = 0;
        running_ = false;
        startAt_ = time;
    }
    ++keysDown_;
    for (const ArpNote& note : notes) {
        Entry* same = std::find_if(entries_.begin(), entries_.begin() + count_, [&](const Entry& entry) {
            return entry.note.channel == note.channel && entry.note.note == note.note;
        });
        // Two keys may play the same note, as overlapping chords do. It stays one entry with keys
        // at 2, and leaves the pattern after the second release.
        if (same != entries_.begin() + count_) {
            same->note.velocity = note.velocity;
            ++same->keys;
        } else if (count_ < maxNotes) {
            entries_[count_++] = {note, 1};
        }
    }
}

void Arpeggiator::release(std::span<const ArpNote> notes) {
    if (keysDown_ > 0)
        --keysDown_;
    for (const ArpNote& note : notes) {
        for (std::size_t i = 0; i < count_; ++i) {
            Entry& entry = entries_[i];
            if (entry.note.channel != note.channel || entry.note.note != note.note)
                continue;
            if (entry.keys > 0)
                --entry.keys;
            // Under the latch the entry stays with keys at 0, which is how dropUnheld() finds it
            // later.
            if (entry.keys == 0 && !latch_)
                remove(i);
            // press() keeps one entry per channel and note, so there is no second match to look
            // for.
            break;
        }
    }
}

void Arpeggiator::remove(std::size_t index) {
    // Closing the gap by shifting keeps the order of pressing, which AsPlayed depends on.
    std::move(entries_.begin() + index + 1, entries_.begin() + count_, entries_.begin() + index);
    --count_;
}

void Arpeggiator::dropUnheld() {
    // Going backwards, remove() shifts only entries that were already looked at, so none is
    // skipped.
    for (std::size_t i = count_; i-- > 0;)
        if (entries_[i].keys == 0)
            remove(i);
}

void Arpeggiator::stop() {
    count_ = 0;
    keysDown_ = 0;
    position_ = 0;
    sounding_ = false;
    running_ = false;
}

void Arpeggiator::useTimeline(Timeline timeline, std::uint64_t at, ArpListener& listener) {
    if (timeline_ == timeline)
        return;
    // Moments on the other clock mean nothing on this one.
    if (sounding_)
        endStep(at, listener);
    timeline_ = timeline;
    running_ = false;
    nextFrom_ = 0;
}

void Arpeggiator::advance(std::uint64_t until, ArpListener& listener) {
    useTimeline(Timeline::OwnClock, until, listener);
    grid_ = Grid::Own;
    if (!running_) {
        // A pattern begun anew: the old one's last step ends at its own moment if that came first.
        if (sounding_ && stepEnd_ <= startAt_)
            endStep(stepEnd_, listener);
        origin_ = double(startAt_);
        lastStep_ = startAt_;
        nextFrom_ = startAt_;
        running_ = count_ > 0;
    }
    // play() leaves out its upper bound, hence until + 1. At 120 bpm in eighths a step is 60e6 /
    // (120 * 2) = 250000 microseconds.
    play(origin_, MicrosPerMinute / (bpm_ * rate_.stepsPerBeat()), nextFrom_, until + 1, listener);
}

void Arpeggiator::advancePeriod(const Transport& transport, std::uint64_t frame, std::uint32_t frames,
                                ArpListener& listener) {
    // A rate of 0 would give steps of length 0, by which play() divides.
    if (transport.frameRate == 0)
        return;
    useTimeline(Timeline::Frames, frame, listener);
    const std::uint64_t to = frame + frames;
    // The transport went back: what is still to end ends now, and steps count from here.
    if (nextFrom_ > to) {
        if (sounding_)
            endStep(frame, listener);
        nextFrom_ = frame;
    }
    // A period that overlaps what was played starts after the last step, so that step is not heard
    // twice.
    const std::uint64_t from = std::max(frame, nextFrom_);
    const double framesPerMinute = transport.frameRate * SecondsPerMinute;
    if (transport.rolling && transport.bpm > 0) {
        grid_ = Grid::Transport;
        // The grid hangs on the bar start, not on when the keys went down. At 48000 frames a
        // second, 120 bpm and eighths a step is 12000 frames; with the bar at 96000, the period
        // from 107904 to 108160 gets the step at 108000.
        play(double(transport.barStartFrame), framesPerMinute / (transport.bpm * rate_.stepsPerBeat()), from,
             to, listener);
        return;
    }
    // The own tempo, from the period the pattern began in.
    if (grid_ == Grid::Transport || !running_) {
        grid_ = Grid::Own;
        origin_ = double(from);
        lastStep_ = from;
        // Without notes running_ stays false, so the origin moves along with the periods until
        // there is something to play.
        running_ = count_ > 0;
    }
    play(origin_, framesPerMinute / (bpm_ * rate_.stepsPerBeat()), from, to, listener);
}

void Arpeggiator::play(double origin, double stepLength, std::uint64_t from, std::uint64_t to,
                       ArpListener& listener) {
    if (count_ > 0) {
        for (auto k = std::int64_t(std::ceil((double(from) - origin) / stepLength));; ++k) {
            const double at = origin + double(k) * stepLength;
            // A negative moment must not reach the unsigned time, where -1 would wrap to a huge
            // number and break off the loop.
            if (at < 0)
                continue;
            const auto time = std::uint64_t(std::llround(at));
            if (time < from)
                continue;
            if (time >= to)
                break;
            // Step ends go first, so a note played again is ended before it starts again.
            if (sounding_)
                endStep(std::clamp(stepEnd_, from, time), listener);
            ArpNote note;
            if (pick(note)) {
                listener.stepOn(time, note);
                sounding_ = true;
                // The end is at least one unit after the start, however short the gate. With a
                // gate of 50 and steps of 250000, a step at 1000000 ends at 1125000.
                stepEnd_ = std::max(time + 1, std::uint64_t(std::llround(at + gate_ / 100.0 * stepLength)));
            }
            // A rest counts as a step played too, so the grid moves on past it.
            lastStep_ = time;
            nextFrom_ = time + 1;
        }
    }
    // An end at or past `to` is left for a later call. This also ends the last step after its keys
    // are let go.
    if (sounding_ && stepEnd_ < to)
        endStep(std::max(stepEnd_, from), listener);
    if (count_ == 0 && !sounding_)
        running_ = false;
}

void Arpeggiator::endStep(std::uint64_t at, ArpListener& listener) {
    sounding_ = false;
    listener.stepOff(at);
}

// The next step's note; false for a rest, where an octave above would be past the highest note.
bool Arpeggiator::pick(ArpNote& note) {
    // Positions run through the notes once per octave: the remainder by count_ is the note, the
    // quotient the octave. With 3 notes over 2 octaves, i = 4 is the second note, an octave up.
    // count_ must not be 0 here, which play() sees to.
    const std::size_t span = count_ * std::size_t(octaves_);
    std::size_t i = 0;
    switch (order_) {
    case ArpOrder::Up:
    case ArpOrder::AsPlayed:
        i = position_ % span;
        break;
    case ArpOrder::Down:
        i = span - 1 - position_ % span;
        break;
    case ArpOrder::UpDown: {
        // The top and the bottom are played once a round.
        const std::size_t round = span > 1 ? 2 * span - 2 : 1;
        const std::size_t j = position_ % round;
        // With a span of 4 the round is 6 and i runs 0 1 2 3 2 1.
        i = j < span ? j : round - j;
        break;
    }
    case ArpOrder::Random:
        i = std::size_t(nextRandom() % span);
        break;
    }
    ++position_;
    const std::size_t which = i % count_;
    Entry entry = entries_[which];
    if (order_ != ArpOrder::AsPlayed) {
        // Indices are sorted rather than entries_, which must keep the order of pressing.
        std::array<std::uint8_t, maxNotes> sorted;
        std::iota(sorted.begin(), sorted.begin() + count_, std::uint8_t(0));
        std::sort(sorted.begin(), sorted.begin() + count_, [this](std::uint8_t a, std::uint8_t b) {
            const ArpNote& x = entries_[a].note;
            const ArpNote& y = entries_[b].note;
            return x.note != y.note ? x.note < y.note : x.channel < y.channel;
        });
        entry = entries_[sorted[which]];
    }
    const std::size_t pitch = entry.note.note + Octave * (i / count_);
    // Note 120 an octave up would be 132, past 127, so the step is a rest; position_ has moved on
    // all the same.
    if (pitch >= MidiStatus::dataValues)
        return false;
    note = entry.note;
    note.note = std::uint8_t(pitch);
    return true;
}

// splitmix64: small, and the same sequence from the same seed.
std::uint64_t Arpeggiator::nextRandom() {
    std::uint64_t z = (random_ += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
}
