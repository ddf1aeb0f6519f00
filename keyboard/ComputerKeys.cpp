#include "ComputerKeys.h"

#include "KeyLights.h"
#include "KeyLookup.h"
#include "MidiChannel.h"

#include <algorithm>

namespace {

constexpr std::int32_t Octave = 12;

const ComputerKeyPlace* placeOf(std::uint32_t scanCode) {
    const auto* place = std::ranges::find(ComputerKeyPlaces, scanCode, &ComputerKeyPlace::scanCode);
    return place == ComputerKeyPlaces.end() ? nullptr : place;
}

} // namespace

ComputerKeys::ComputerKeys(KeyLights& lights)
    : lights_(lights) {}

bool ComputerKeys::plays(std::uint32_t scanCode) {
    return scanCode == OctaveDownScanCode || scanCode == OctaveUpScanCode || placeOf(scanCode);
}

void ComputerKeys::press(std::uint32_t scanCode, KeyboardPanel& panel) {
    if (!plays(scanCode) || std::ranges::find(held_, scanCode, &HeldKey::scanCode) != held_.end())
        return;
    if (scanCode == OctaveDownScanCode || scanCode == OctaveUpScanCode) {
        held_.push_back({scanCode, 0});
        const int step = scanCode == OctaveUpScanCode ? 1 : -1;
        octaveShift_ = std::clamp(octaveShift_ + step, LowestOctaveShift, HighestOctaveShift);
        return;
    }
    const std::int32_t note = placeOf(scanCode)->note + octaveShift_ * Octave;
    const bool sounds = LowestNote <= note && note <= HighestNote;
    held_.push_back({scanCode, sounds ? note : 0});
    if (!sounds)
        return;
    SendNoteOn(note);
    panel.showKey(note);
    lights_.hold(note, LightSource::ComputerKey);
}

void ComputerKeys::release(std::uint32_t scanCode) {
    const auto key = std::ranges::find(held_, scanCode, &HeldKey::scanCode);
    if (key == held_.end())
        return;
    const HeldKey released = *key;
    held_.erase(key);
    letGo(released);
}

void ComputerKeys::releaseAll() {
    while (!held_.empty()) {
        const HeldKey key = held_.back();
        held_.pop_back();
        letGo(key);
    }
}

void ComputerKeys::forgetAll() {
    held_.clear();
    lights_.releaseAll(LightSource::ComputerKey);
}

void ComputerKeys::letGo(const HeldKey& key) {
    if (key.note == 0)
        return;
    // A note that another key still holds sounds on until that key is let go too.
    if (std::ranges::find(held_, key.note, &HeldKey::note) == held_.end())
        SendNoteOff(key.note);
    lights_.release(key.note, LightSource::ComputerKey);
}
