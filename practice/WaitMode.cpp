/*
 * Steps through the chords with one index, next_, which moves on only when every key of the
 * current chord is held by a press not yet spent. Key events and the start of a pass both lead to
 * that check.
 */
#include "practice/WaitMode.h"

#include <algorithm>

WaitMode::WaitMode(std::vector<Chord> chords, std::uint64_t endUs)
    : chords_(std::move(chords))
    , endUs_(endUs) {
    result_.notes = noteCount(chords_);
}

void WaitMode::noteOn(std::uint8_t key) {
    key &= MidiStatus::DataMask;
    held_.set(key);
    used_.reset(key);
    const Chord* chord = waitingFor();
    // The binary search relies on each chord's keys being in rising order.
    if (!chord || !std::ranges::binary_search(chord->keys, key)) {
        result_.countWrong(key);
        return;
    }
    completeIfHeld();
}

void WaitMode::noteOff(std::uint8_t key) {
    key &= MidiStatus::DataMask;
    held_.reset(key);
    used_.reset(key);
}

void WaitMode::completeIfHeld() {
    const Chord* chord = waitingFor();
    if (!chord || !std::ranges::all_of(
                      chord->keys, [this](std::uint8_t key) { return held_.test(key) && !used_.test(key); }))
        return;
    for (const std::uint8_t key : chord->keys)
        used_.set(key);
    result_.right += chord->keys.size();
    ++next_;
    // The next chord may be held already, with keys pressed ahead of it.
    completeIfHeld();
}

std::uint64_t WaitMode::playUntil() const {
    const Chord* chord = waitingFor();
    if (!chord)
        return endUs_;
    // Taking off at most the chord's own time keeps the unsigned result from wrapping: a chord at
    // 10'000 gives 0.
    return chord->us - std::min(chord->us, chordTolerance);
}

void WaitMode::nextPass() {
    next_ = 0;
    result_ = {};
    result_.notes = noteCount(chords_);
    completeIfHeld();
}
