#pragma once

#include <cstdint>

// 0 for n = 0 without drawing; otherwise the next draw modulo n (truncating, as C++ does).
std::int32_t RandomBelow(std::int32_t n);

// Puts the generator back to its state at program start (for tests).
void ResetRandomSource();
