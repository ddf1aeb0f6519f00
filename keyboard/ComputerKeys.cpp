/*
 * Turns presses and releases of computer keys into notes and key lights. press() adds an entry to
 * `held_` with the note it sounded, so a later change of map or octave cannot alter which note
 * ends. release() only marks the entry; settle() has to follow for the note to end.
 */
#include "keyboard/ComputerKeys.h"

#include "keyboard/KeyLights.h"
#include "keyboard/KeyLookup.h"
#include "midi/MidiChannel.h"

#include <algorithm>
#include <iterator>
#include <utility>

// shifts_ is computed from map_, so map_ must stay declared before it.
ComputerKeys::ComputerKeys(KeyLights& lights, ComputerKeyMap map)
    : lights_(lights)
    , map_(std::move(map))
    , shifts_(map_.octaveShifts()) {}

void ComputerKeys::setMap(ComputerKeyMap map) {
    map_ = std::move(map);
    shifts_ = map_.octaveShifts();
    octaveShift_ = std::clamp(octaveShift_, shifts_.lowest, shifts_.highest);
}

void ComputerKeys::press(std::uint32_t scanCode, std::uint64_t time, const KeyboardPanel& panel) {
    if (!plays(scanCode))
        return;
    if (const auto held = std::ranges::find(held_, scanCode, &HeldKey::scanCode); held != held_.end()) {
        // Still down, or released at this very time: a repeat. A later press means a real release
        // not yet settled, so the old note ends before the new one starts.
        if (!held->releasedAt || *held->releasedAt == time) {
            held->releasedAt.reset();
            return;
        }
        letGo(held);
    }
    const std::optional<std::int32_t> mapped = map_.noteOf(scanCode);
    if (!mapped) {
        held_.push_back({scanCode, 0});
        // plays() let the key through and it has no note, so if it is not the up key it is the
        // down key.
        const int step = scanCode == map_.octaveUp ? 1 : -1;
        octaveShift_ = std::clamp(octaveShift_ + step, shifts_.lowest, shifts_.highest);
        return;
    }
    const std::int32_t note = *mapped + octaveShift_ * OctaveSpan;
    const bool sounds = LowestNote <= note && note <= HighestNote;
    held_.push_back({scanCode, sounds ? note : 0});
    if (!sounds)
        return;
    SendNoteOn(note);
    panel.showKeyNumber(note);
    lights_.hold(note, LightSource::ComputerKey);
}

void ComputerKeys::release(std::uint32_t scanCode, std::uint64_t time) {
    if (const auto held = std::ranges::find(held_, scanCode, &HeldKey::scanCode); held != held_.end())
        held->releasedAt = time;
}

void ComputerKeys::settle() {
    for (auto key = held_.begin(); key != held_.end();) {
        if (key->releasedAt)
            key = letGo(key);
        else
            ++key;
    }
}

void ComputerKeys::releaseAll() {
    while (!held_.empty())
        letGo(std::prev(held_.end()));
}

void ComputerKeys::forgetAll() {
    held_.clear();
    lights_.releaseAll(LightSource::ComputerKey);
}

std::vector<ComputerKeys::HeldKey>::iterator ComputerKeys::letGo(std::vector<HeldKey>::iterator key) {
    const std::int32_t note = key->note;
    // Erased before the search below, which would otherwise find this key itself.
    const auto next = held_.erase(key);
    if (note == 0)
        return next;
    // A note that another key still holds sounds on until that key is let go too.
    if (std::ranges::find(held_, note, &HeldKey::note) == held_.end())
        SendNoteOff(note);
    // Released once per key, even if the note sounds on, because KeyLights counts holds.
    lights_.release(note, LightSource::ComputerKey);
    return next;
}
