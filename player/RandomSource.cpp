#include "player/RandomSource.h"

namespace {

constexpr std::uint64_t startState = 0x00000000015A4E36;
constexpr std::uint64_t multiplier = 0x0000015A00004E35;

std::uint64_t state = startState;

// Advances the 64-bit linear congruential state and yields its high half without the sign bit.
std::int32_t draw() {
    state = state * multiplier + 1;
    return static_cast<std::int32_t>((state >> 32) & 0x7FFFFFFF);
}

} // namespace

std::int32_t RandomBelow(std::int32_t n) {
    if (n == 0)
        return 0;
    return draw() % n;
}

void ResetRandomSource() {
    state = startState;
}
