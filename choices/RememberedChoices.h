#pragma once

#include "choices/ChoicesFile.h"
#include "inputs/MidiInput.h"
#include "outputs/OutputPlan.h"

#include <QString>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <utility>

// What the user last picked in the context menu, for the next start: kept in velorin/choices.conf of
// the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config). --output and --input override
// it. A file that cannot be read, or holds what no pick writes, is one line on stderr, and nothing is
// remembered. Picks are written off the window's thread (ChoicesStore).
struct RememberedChoices {
    std::optional<OutputPlan> output; // Port, Synth or None
    std::optional<MidiInput::Listening> input;
    std::optional<bool> showKeyLabels;
    std::optional<bool> showExpression; // the expression row
};

// Empty when there is no home folder to keep it in.
QString rememberedChoicesPath();
// Reads the file, waiting for the disk no more than a few hundred milliseconds; a problem is one line.
RememberedChoices readRememberedChoices();
// Changes remembered choices ("group/key" -> text) and queues the file's write; never waits.
void rememberChoices(std::initializer_list<std::pair<QString, QString>> choices);
void rememberChoice(const QString& key, const QString& value);
void rememberOutput(const OutputPlan& plan);
void rememberInput(const MidiInput::Listening& listening);
void rememberShowKeyLabels(bool shown);
// Waits until every queued write is done, or `deadline` has passed; true when done.
bool waitForRememberedChoices(std::chrono::steady_clock::time_point deadline);
// At the close: waits for the last write until `deadline` (one line when it is not done by then).
bool finishRememberingChoices(std::chrono::steady_clock::time_point deadline);
void rememberShowExpression(bool shown);

// The --output request that plays what was remembered: the port by the part of its name that stays
// when it comes back (an ALSA client's numbers left out), "synth" or "none".
std::string outputRequestFor(const OutputPlan& plan);
