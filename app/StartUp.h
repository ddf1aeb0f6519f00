#pragma once

#include "app/CommandLine.h"
#include "choices/RememberedChoices.h"
#include "midi/MidiPort.h"
#include "midifile/KeptTake.h"
#include "midifile/MidiFileReader.h"
#include "outputs/OutputSwitch.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class DeadlineWorker;
class MidiFileWriter;

// The steps of a run of the program, in the order main() takes them.

inline constexpr int badUsage = 2;

// Carries out a command line that asks for no window (an error, --help, --version, a list): its exit
// code. Nothing when the window is to run.
std::optional<int> runWithoutWindow(const CommandLine& commandLine);

// The MIDI file to play (no events when `path` is empty); nothing, with one line on stderr, when it
// cannot be played.
std::optional<MidiFileContents> readFileToPlay(const std::string& path);

// True when Qt left nothing of the command line over; else one line on stderr.
bool nothingLeftOver();

// A source --input names by number or by name must be listed (the automatic choice and none need no
// list): false, with one line on stderr, when it is not. `source` is the one found.
bool findInputSource(const std::string& request, std::optional<OutputPort>& source);

// Where everything the window, the input and the player send goes: the output switch, the take kept
// from the start, and the MIDI file the command line asks for.
class Playing {
public:
    Playing(const CommandLine& commandLine, const RememberedChoices& remembered);
    ~Playing();
    Playing(const Playing&) = delete;
    Playing& operator=(const Playing&) = delete;

    // Checks what can be checked at once, chooses the output and starts recording what is sent: false,
    // with one line on stderr, for a bad request. The output is not opened yet: see open().
    bool start();
    // Opens the output chosen, once the window shows; `playsNow`, when given, runs on the window's thread
    // once the output has opened (or failed to, or did not open in time). An output named
    // by number or by name must be among the listed ports: when it is not, one line on stderr and the
    // event loop ends with badUsage.
    void open(std::function<void()> playsNow = {});
    // One budget for the whole close: every thread is told to end before any is waited for, so that a
    // frozen service does not take the disk's time, nor the other way round. Returns `status`.
    int close(int status);

    OutputSwitch& outputs() { return outputs_; }
    KeptTake& take() { return take_; }

private:
    const CommandLine& commandLine_;
    const OutputRequest request_;
    OutputSwitch outputs_;
    // Everything sent is kept from the start, whatever else records it.
    KeptTake take_;
    std::unique_ptr<MidiFileWriter> midiFile_;
    std::unique_ptr<DeadlineWorker> opening_; // waits for the plan and the output, when asked to
};

// Builds the window and what plays into it beside it (the input, the player of `playFile`) and shows it;
// right after, the output opens and the input starts listening. Runs the event loop until the window
// closes: the exit code.
int runWindow(const CommandLine& commandLine, const RememberedChoices& remembered,
              const std::optional<OutputPort>& inputSource, Playing& playing, MidiFileContents playFile);

// Ends the program with `status`; while a thread is still held up in a service or by the disk, without
// destroying what that thread may still use.
int endWith(int status);
