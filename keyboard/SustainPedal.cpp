/*
 * Folds the pedal's sources into one bit set, so that only its change between empty and non-empty
 * sends a controller message. Each change of source or input ends in update(), which compares the
 * set with sent_ and refreshes the lights. A release of Space waits in spaceReleasedAt_ until
 * settle() or the next press.
 */
#include "keyboard/SustainPedal.h"

#include "keyboard/KeyLights.h"
#include "midi/MidiChannel.h"

SustainPedal::SustainPedal(KeyLights& lights)
    : lights_(lights) {}

void SustainPedal::pressKey(std::uint64_t time) {
    if (spaceReleasedAt_ && *spaceReleasedAt_ == time) {
        spaceReleasedAt_.reset();
        return;
    }
    // Released at 100 and pressed at 130: the old release takes effect before the new press.
    settle();
    hold(PedalSource::SpaceKey, true);
}

void SustainPedal::releaseKey(std::uint64_t time) {
    if (held(PedalSource::SpaceKey))
        spaceReleasedAt_ = time;
}

void SustainPedal::settle() {
    if (spaceReleasedAt_) {
        spaceReleasedAt_.reset();
        hold(PedalSource::SpaceKey, false);
    }
}

void SustainPedal::hold(PedalSource source, bool down) {
    const auto bit = static_cast<std::uint8_t>(source);
    sources_ = static_cast<std::uint8_t>(down ? sources_ | bit : sources_ & ~bit);
    update();
}

void SustainPedal::releaseHeld() {
    spaceReleasedAt_.reset();
    sources_ &= static_cast<std::uint8_t>(PedalSource::Latch);
    update();
}

void SustainPedal::forgetAll() {
    spaceReleasedAt_.reset();
    sources_ = 0;
    // With sent_ already false, update() finds no change and only the lights follow.
    sent_ = false;
    update();
}

void SustainPedal::showInput(bool down) {
    input_ = down;
    update();
}

void SustainPedal::changeChannel(std::int32_t channel) {
    if (sent_)
        SendControlChange(DamperPedal, DamperUp);
    SetChannel(channel);
    if (sent_)
        SendControlChange(DamperPedal, DamperDown);
}

void SustainPedal::update() {
    if (const bool down = sources_ != 0; down != sent_) {
        sent_ = down;
        SendControlChange(DamperPedal, down ? DamperDown : DamperUp);
    }
    lights_.setPedal(sent_ || input_);
}
