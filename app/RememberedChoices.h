#pragma once

#include "MidiInput.h"
#include "OutputPlan.h"

#include <QString>

#include <optional>

// What the user last picked in the context menu, for the next start: kept in velorin/choices.conf of
// the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config). --output and --input override
// it. A file that cannot be read, or holds what no pick writes, is one line on stderr, and nothing is
// remembered.
struct RememberedChoices {
    std::optional<OutputPlan> output; // Port, Synth or None
    std::optional<MidiInput::Listening> input;
    std::optional<bool> showExpression; // the expression row
};

QString rememberedChoicesPath();
RememberedChoices readRememberedChoices();
void rememberOutput(const OutputPlan& plan);
void rememberInput(const MidiInput::Listening& listening);
void rememberShowExpression(bool shown);

// The --output request that plays what was remembered: the port by the part of its name that stays
// when it comes back (an ALSA client's numbers left out), "synth" or "none".
std::string outputRequestFor(const OutputPlan& plan);
