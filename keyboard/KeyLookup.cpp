#include "KeyLookup.h"

#include "MidiChannel.h"

std::int32_t ImageX = 0;
std::int32_t ImageY = 0;
std::int32_t CurrentKey = 0;
std::int32_t LastKey = 0;

void LookUpKey(KeyboardPanel& panel) {
    panel.showImageX(ImageX);
    panel.showImageY(ImageY);
}
