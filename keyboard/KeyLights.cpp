/*
 * Keeps count, per note and source, of what holds each key lit, and reports through `changed_`
 * when a key's look changes. Holds and releases all end in count(), which reports only when the
 * key turns lit or dark, not at each hold. A key that goes dark with the pedal down stays marked
 * until setPedal(false).
 */
#include "keyboard/KeyLights.h"

#include <algorithm>
#include <utility>

KeyLights::KeyLights(std::function<void(std::int32_t)> changed)
    : changed_(std::move(changed)) {}

int* KeyLights::holdsOf(std::int32_t note, LightSource source) {
    if (note < LowestNote || note > HighestNote)
        return nullptr;
    return &holds_[static_cast<std::size_t>(note - LowestNote)][static_cast<std::size_t>(source)];
}

void KeyLights::count(std::int32_t note, LightSource source, int change) {
    int* mine = holdsOf(note, source);
    // A release without a hold is ignored, so counts never go below zero.
    if (!mine || *mine + change < 0)
        return;
    const bool before = lit(note);
    *mine += change;
    if (lit(note) == before)
        return;
    // Set before the callback, so that it can already ask pedalHeld().
    sustained_[static_cast<std::size_t>(note - LowestNote)] = pedal_;
    changed_(note);
}

void KeyLights::hold(std::int32_t note, LightSource source) {
    count(note, source, +1);
}

void KeyLights::release(std::int32_t note, LightSource source) {
    count(note, source, -1);
}

void KeyLights::holdOnly(std::int32_t note, LightSource source) {
    for (std::int32_t other = LowestNote; other <= HighestNote; ++other) {
        if (other != note)
            count(other, source, -*holdsOf(other, source));
    }
    if (const int* mine = holdsOf(note, source); mine && *mine == 0)
        hold(note, source);
}

void KeyLights::setHeld(std::int32_t note, LightSource source, bool held) {
    // Brings the count to exactly 1 or 0: with three holds and `held` true, the change is -2.
    if (const int* mine = holdsOf(note, source))
        count(note, source, int{held} - *mine);
}

void KeyLights::releaseAll(LightSource source) {
    // Note 0 is no playable key, so every note counts as another one and loses its holds.
    holdOnly(0, source);
}

bool KeyLights::lit(std::int32_t note) const {
    if (note < LowestNote || note > HighestNote)
        return false;
    return std::ranges::any_of(holds_[static_cast<std::size_t>(note - LowestNote)],
                               [](int holds) { return holds > 0; });
}

void KeyLights::setPedal(bool down) {
    if (std::exchange(pedal_, down) == down || down)
        return;
    for (std::int32_t note = LowestNote; note <= HighestNote; ++note) {
        // Read before the mark is cleared; keys still lit lose the mark unreported, as they look
        // the same.
        const bool wasHeld = pedalHeld(note);
        sustained_[static_cast<std::size_t>(note - LowestNote)] = false;
        if (wasHeld)
            changed_(note);
    }
}

bool KeyLights::pedalHeld(std::int32_t note) const {
    return note >= LowestNote && note <= HighestNote &&
           sustained_[static_cast<std::size_t>(note - LowestNote)] && !lit(note);
}
