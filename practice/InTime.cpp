/*
 * Judges a learner who plays along with the music, in passes over the chosen bars. Starting a pass
 * puts its notes, at the learner's time, at the end of one queue of notes due; key presses claim
 * the nearest match there, and advance() marks as missed those left too long and hands out
 * finished passes. Calls are expected with times that do not go back, and advance() must be called
 * regularly, as it alone empties the queues and sets the finished flag.
 */
#include "practice/InTime.h"

#include "midi/GeneralMidi.h"
#include "midi/MidiStatus.h"

#include <algorithm>

namespace {

// The count-in's clicks: wood blocks of the General MIDI drum kit, the bar's first beat the high one.
constexpr std::uint8_t accentKey = 76; // Hi Wood Block
constexpr std::uint8_t beatKey = 77;   // Low Wood Block
constexpr std::uint8_t accentVelocity = 120;
constexpr std::uint8_t beatVelocity = 90;
constexpr std::uint64_t clickUs = 50'000;
constexpr std::uint8_t drumChannel = static_cast<std::uint8_t>(DrumChannel);

} // namespace

InTime::InTime(std::vector<Chord> chords, Bounds bounds, int speed)
    : chords_(std::move(chords))
    , bounds_(bounds)
    , speed_(validSpeed(speed)) {
    bounds_.endUs = std::max(bounds_.endUs, bounds_.startUs);
    // A loop of no length would start passes for ever.
    bounds_.loops = bounds_.loops && bounds_.endUs > bounds_.startUs;
    // Only the bars' own chords: the notes due must come in time order, pass after pass.
    std::erase_if(chords_, [this](const Chord& chord) {
        return chord.us < bounds_.startUs || chord.us >= bounds_.endUs;
    });
    countInUs_ = scaled(std::uint64_t(std::max(bounds_.countInBeats, 0)) * bounds_.beatUs, speed_);
    startPass(countInUs_);
}

// A lower speed makes times longer: 250,000 us at 50 % become 500,000.
std::uint64_t InTime::scaled(std::uint64_t pieceUs, int speed) const {
    return pieceUs * 100 / std::uint64_t(speed);
}

// Take the clicks before any setSpeed(): they are spaced by the current speed, while countInUs_
// keeps the one given at construction.
std::vector<MidiEvent> InTime::countIn() const {
    std::vector<MidiEvent> clicks;
    const std::uint64_t beat = scaled(bounds_.beatUs, speed_);
    for (int i = 0; i < bounds_.countInBeats; ++i) {
        const std::uint8_t key = i == 0 ? accentKey : beatKey;
        const std::uint64_t at = std::uint64_t(i) * beat;
        clicks.push_back(
            {at,
             {std::uint8_t(MidiStatus::NoteOn | drumChannel), key, i == 0 ? accentVelocity : beatVelocity},
             3});
        // Half a beat at most, so that a click ends before the next begins even when beats are
        // very short.
        clicks.push_back(
            {at + std::min(clickUs, beat / 2), {std::uint8_t(MidiStatus::NoteOff | drumChannel), key, 0}, 3});
    }
    return clicks;
}

// The pass keeps the speed it starts with, for its notes, windows and length. Its notes all lie
// within its length, so adding them at the back keeps due_ in time order.
void InTime::startPass(std::uint64_t startUs) {
    Pass pass{startUs, scaled(bounds_.endUs - bounds_.startUs, speed_), speed_, {}, {}};
    pass.result.notes = noteCount(chords_);
    for (const Chord& chord : chords_) {
        const std::uint64_t at = startUs + scaled(chord.us - bounds_.startUs, speed_);
        for (const std::uint8_t key : chord.keys)
            due_.push_back({key, at, started_});
    }
    nextPassUs_ = startUs + pass.lengthUs;
    passes_.push_back(std::move(pass));
    ++started_;
}

void InTime::startPassesUntil(std::uint64_t nowUs) {
    // The next pass's first notes may be played early, before the loop's end.
    while (bounds_.loops && nowUs + scaled(catchWindowUs, speed_) >= nextPassUs_)
        startPass(nextPassUs_);
}

// Searched from the newest, as a pass may be started before its own start time; null during the
// count-in.
InTime::Pass* InTime::passAt(std::uint64_t nowUs) {
    for (auto pass = passes_.rbegin(); pass != passes_.rend(); ++pass)
        if (pass->startUs <= nowUs)
            return &*pass;
    return nullptr;
}

InTime::Judgement InTime::noteOn(std::uint8_t key, std::uint64_t nowUs) {
    startPassesUntil(nowUs);
    Due* best = nullptr;
    std::uint64_t bestDistance = 0;
    // The notes due are in time order: only those whose widest window holds `nowUs` are looked at.
    const std::uint64_t widest = scaled(catchWindowUs, slowestSpeed);
    // Times are unsigned: the subtraction stops at 0 near the start instead of wrapping around.
    const auto from = std::ranges::lower_bound(due_, nowUs - std::min(nowUs, widest), {}, &Due::atUs);
    for (auto due = from; due != due_.end() && due->atUs <= nowUs + widest; ++due) {
        if (due->judged || due->key != key)
            continue;
        const std::uint64_t distance = due->atUs > nowUs ? due->atUs - nowUs : nowUs - due->atUs;
        // Of two notes equally near, the earlier wins: with the same key due at 1,000,000 and
        // 1,300,000, a press at 1,150,000 at full speed takes the first, 150 ms late.
        if (distance <= scaled(catchWindowUs, passOf(*due).speed) && (!best || distance < bestDistance)) {
            best = &*due;
            bestDistance = distance;
        }
    }
    if (!best) {
        if (Pass* pass = passAt(nowUs))
            pass->result.countWrong(key);
        return {};
    }
    // A claimed note cannot be claimed again, so a second press needs another note due or counts
    // as wrong.
    best->judged = true;
    Pass& pass = passOf(*best);
    // Converted before subtracting, as an early press would wrap in unsigned numbers: due at
    // 1,000,000 and pressed at 900,000 gives -100 ms.
    const double offsetMs = (double(nowUs) - double(best->atUs)) / 1000.0;
    pass.offsetsMs.push_back(offsetMs);
    Judgement judgement{Verdict::Right, offsetMs};
    if (bestDistance > scaled(rightWindowUs, pass.speed))
        judgement.verdict = offsetMs < 0 ? Verdict::Early : Verdict::Late;
    switch (judgement.verdict) {
    case Verdict::Right:
        ++pass.result.right;
        break;
    case Verdict::Early:
        ++pass.result.early;
        break;
    case Verdict::Late:
        ++pass.result.late;
        break;
    case Verdict::Wrong:
        break;
    }
    return judgement;
}

std::vector<RunResult> InTime::advance(std::uint64_t nowUs) {
    startPassesUntil(nowUs);
    for (Due& due : due_) {
        if (due.atUs >= nowUs)
            break;
        // Strictly after the window, as noteOn() still accepts a press exactly at its edge.
        if (!due.judged && nowUs > due.atUs + scaled(catchWindowUs, passOf(due).speed)) {
            due.judged = true;
            ++passOf(due).result.missed;
        }
    }
    while (!due_.empty() && due_.front().judged)
        due_.pop_front();
    std::vector<RunResult> done;
    while (!passes_.empty()) {
        const Pass& pass = passes_.front();
        // What is left due begins with a note not yet judged; the passes' notes come in their order.
        const bool open = !due_.empty() && due_.front().pass == first_;
        if (open || nowUs < pass.startUs + pass.lengthUs)
            break;
        RunResult result = pass.result;
        result.setTiming(pass.offsetsMs);
        done.push_back(result);
        passes_.pop_front();
        // Goes up with each pass removed, since passOf() finds a pass by its number less first_.
        ++first_;
    }
    finished_ = !bounds_.loops && passes_.empty();
    return done;
}

std::uint64_t InTime::pieceAt(std::uint64_t nowUs) {
    startPassesUntil(nowUs);
    if (nowUs < countInUs_)
        return bounds_.startUs;
    for (auto pass = passes_.rbegin(); pass != passes_.rend(); ++pass)
        if (pass->startUs <= nowUs)
            return std::min(bounds_.endUs,
                            bounds_.startUs + (nowUs - pass->startUs) * std::uint64_t(pass->speed) / 100);
    return bounds_.endUs;
}

// A loop's next pass may have started already, up to a catch window ahead; it then keeps the old
// speed.
void InTime::setSpeed(int speed) {
    speed_ = validSpeed(speed);
}
