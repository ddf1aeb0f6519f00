#pragma once

#include "midi/MidiPort.h"
#include "ports/AlsaSequencer.h"

#include <cstddef>
#include <vector>

// The sequencer's readable ports, as alsaSources() lists them.
std::vector<OutputPort> listAlsaSources();

// Which of `sources` (as alsaSources() lists them) to subscribe to now, by index. Once the named
// source is among them the hardware ones stand in no more: `wanted.hardware` turns false.
std::vector<std::size_t> chooseAlsaSources(AlsaInput::Wanted& wanted, const std::vector<OutputPort>& sources);

// AlsaInput's thread: opens the input's client and its port, then subscribes the wanted sources and
// reads events until told to stop, asleep while nothing happens.
void listenAlsaInput(AlsaInput::State& input);
