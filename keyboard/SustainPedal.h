#pragma once

#include <cstdint>
#include <optional>

class KeyLights;

// What holds the sustain pedal down: the Space key, the row's pedal control held with the mouse, or
// its latch.
enum class PedalSource : std::uint8_t { SpaceKey = 1, Control = 2, Latch = 4 };

// The window's sustain pedal: down while any source holds it, with controller 64 at 127 on the way
// down and 0 on the way up through the channel, once each. The picture shows the keys let go
// meanwhile as held by the pedal (their note-offs go out as usual: the synthesizer holds them). The
// input's pedal on the current channel is shown the same way, not sent.
class SustainPedal {
public:
    explicit SustainPedal(KeyLights& lights);

    // Space went down at `time`. X11's auto-repeat sends a release and a press with one timestamp, so
    // a release only takes effect at settle(), and a press at the release's time cancels it.
    void pressKey(std::uint64_t time);
    void releaseKey(std::uint64_t time);
    void settle();

    void hold(PedalSource source, bool down);
    // The window lost the keyboard (or the mouse): Space and the control let go; a latch stays.
    void releaseHeld();
    // All Quiet put the pedal up already: every source lets go without another message.
    void forgetAll();
    void showInput(bool down);
    // Everything goes out on `channel` (0 to 15) from now on; a pedal that is down comes up on the old
    // channel and goes down on the new one, so that neither is left held.
    void changeChannel(std::int32_t channel);

    bool down() const { return sent_; }
    // Down here or at the input.
    bool shownDown() const { return sent_ || input_; }
    bool held(PedalSource source) const { return sources_ & static_cast<std::uint8_t>(source); }

private:
    void update();

    KeyLights& lights_;
    std::uint8_t sources_ = 0;
    std::optional<std::uint64_t> spaceReleasedAt_;
    bool sent_ = false;
    bool input_ = false;
};
