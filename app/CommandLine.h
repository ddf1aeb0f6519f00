#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The program's own options. Everything else is left for Qt, which takes its own options (such as
// -platform or -style); whatever Qt leaves over is then an error.
struct CommandLine {
    enum class Action { Run, Help, Version, ListOutputs, ListInputs, Error };

    Action action = Action::Run;
    std::string output;    // --output PORT; empty for the automatic choice
    std::string input;     // --input SOURCE; empty for the automatic choice
    std::string soundFont; // --soundfont FILE
    std::string audioFile; // --audio-file FILE.wav
    std::string midiFile;  // --midi-file FILE.mid
    bool touch = false;    // --touch
    // --channel N, --bank MSB[:LSB], --program N as given, and their values once checked
    std::string channelText, bankText, programText;
    int channel = 1;
    std::optional<std::pair<int, int>> bank;
    std::optional<int> program;
    std::string playFile; // FILE.mid, the one argument that is no option: a MIDI file to play
    std::string error;    // for Action::Error, one line without the program name
    std::vector<char*> rest;

    bool keyLabels = false; // --key-labels
    std::string keyMap;     // --key-map NAME|FILE; empty for the two rows
};

CommandLine parseCommandLine(int argc, char** argv);

std::string usageText();
