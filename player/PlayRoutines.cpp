#include "PlayRoutines.h"

#include "MidiChannel.h"
#include "Pacer.h"
#include "RandomSource.h"

std::int32_t NoteDelay = 220;
std::int32_t TuneLength = 32;

void PlayScale(PlayerPanel&, Pacer&) {}
void PlayTune(PlayerPanel&, Pacer&) {}
void PlayRandom1(PlayerPanel&, Pacer&) {}
void PlayRandom2(PlayerPanel&, Pacer&) {}
