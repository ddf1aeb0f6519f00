#include "RandomSource.h"

std::int32_t RandomBelow(std::int32_t) {
    return 0;
}

void ResetRandomSource() {}
