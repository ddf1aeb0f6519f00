/*
 * Turns argv into one CommandLine, in a single pass from left to right. The program's own flags
 * and valued options set fields, Qt's options are copied to `rest` behind argv[0], and the one
 * argument that is no option becomes `playFile`. Channel, bank and program are kept as text during
 * the pass and turned into numbers by readExpression() once it is over. The first problem found
 * ends the parsing, and the caller then gets a new result that holds only Action::Error and a
 * message. Nothing is printed here.
 */
#include "app/CommandLine.h"

#include "midi/NumberText.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Qt's own command-line options (QGuiApplication, QApplication and the xcb platform), which Qt
// accepts with one or two leading dashes.
constexpr std::array<std::string_view, 14> qtOptionsWithValue{"platform",        "platformpluginpath",
                                                              "platformtheme",   "plugin",
                                                              "qwindowgeometry", "qwindowicon",
                                                              "qwindowtitle",    "display",
                                                              "geometry",        "name",
                                                              "title",           "style",
                                                              "stylesheet",      "session"};
// These are passed on alone, without taking the next argument along. The name is compared only up
// to a "=", so "-qmljsdebugger=TEXT" matches too and is passed on whole.
constexpr std::array<std::string_view, 6> qtFlags{"reverse", "widgetcount", "nograb",
                                                  "dograb",  "sync",        "qmljsdebugger"};

// The program's options that take a value, as "--name VALUE" or "--name=VALUE".
struct ValueOption {
    // Kept with its two dashes, unlike the names in Qt's tables, so "-output" with a single dash
    // does not match.
    std::string_view name;
    // A pointer to member lets one branch of the parser store the value of whichever option
    // matched. It can only point to a string, which is why the numeric options need a text field
    // and a later check.
    std::string CommandLine::*field;
    const char* value; // what the value is, for the error message
};
// The numeric ranges named here are only wording for the message about a missing value;
// readExpression() does the checking with numbers of its own.
constexpr std::array<ValueOption, 9> valueOptions{{
    {"--output", &CommandLine::output, "a port number or name, synth or none"},
    {"--input", &CommandLine::input, "a source number or name, or none"},
    {"--soundfont", &CommandLine::soundFont, "a SoundFont file"},
    {"--audio-file", &CommandLine::audioFile, "a WAV file to write"},
    {"--midi-file", &CommandLine::midiFile, "a MIDI file to write"},
    {"--channel", &CommandLine::channelText, "a MIDI channel, 1 to 16"},
    {"--bank", &CommandLine::bankText, "MSB or MSB:LSB, each 0 to 127"},
    {"--program", &CommandLine::programText, "a program number, 0 to 127"},
    {"--key-map", &CommandLine::keyMap, "two-rows, one-row, chromatic or a key map file"},
}};

// Checks the expression row's start values; the error's text, or empty.
std::string readExpression(CommandLine& result) {
    // An empty text means that the option was not given, since the parser refuses empty values.
    // The channel then stays 1, and bank and program stay unset.
    if (!result.channelText.empty()) {
        const auto channel = numberIn(result.channelText, 1, 16);
        if (!channel)
            return "bad --channel " + result.channelText + " (a MIDI channel, 1 to 16)";
        result.channel = *channel;
    }
    if (!result.bankText.empty()) {
        const std::string_view text = result.bankText;
        const std::size_t colon = text.find(':');
        // Without a colon, substr() gets npos and takes the whole text: "5" becomes MSB 5 with LSB
        // 0, while "1:2" becomes MSB 1 and LSB 2.
        const auto msb = numberIn(text.substr(0, colon), 0, 127);
        const auto lsb = colon == std::string_view::npos ? std::optional<int>(0)
                                                         : numberIn(text.substr(colon + 1), 0, 127);
        if (!msb || !lsb)
            return "bad --bank " + result.bankText + " (MSB or MSB:LSB, each 0 to 127)";
        result.bank = std::pair{*msb, *lsb};
    }
    if (!result.programText.empty()) {
        // Stored before it is tested: a failed check leaves `program` empty, but the caller then
        // drops this result for an error one.
        result.program = numberIn(result.programText, 0, 127);
        if (!result.program)
            return "bad --program " + result.programText + " (a program number, 0 to 127)";
    }
    return {};
}

// Finds the option that an argument names, either exactly or followed directly by "=". Asking for
// the "=" keeps a longer word from matching by its beginning: "--output=2" is --output,
// "--outputs" is nothing. The pointer goes into the constant table, so it stays valid; it is null
// when nothing matches.
const ValueOption* valueOption(std::string_view argument) {
    for (const ValueOption& option : valueOptions) {
        if (argument == option.name ||
            (argument.starts_with(option.name) && argument.substr(option.name.size()).starts_with('=')))
            return &option;
    }
    return nullptr;
}

// Reduces "-style", "--style" and "--style=Fusion" alike to "style", the form Qt's tables use. The
// argument must not be empty, as at least one character is removed; the callers make sure that it
// has two or more and starts with a dash.
std::string_view optionName(std::string_view argument) {
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    return argument.substr(0, argument.find('='));
}

// The two Qt tables differ in length and therefore in type, hence the `auto` parameter.
bool contains(auto table, std::string_view name) {
    return std::find(table.begin(), table.end(), name) != table.end();
}

// Starts from a new CommandLine, so a file, an option or an action read before the problem does
// not reach the caller.
CommandLine error(std::string message) {
    CommandLine result;
    result.action = CommandLine::Action::Error;
    result.error = std::move(message);
    return result;
}

} // namespace

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine result;
    if (argc > 0)
        result.rest.push_back(argv[0]);
    // Once set, it stays set for the remaining arguments, which can then only be a file to play.
    bool optionsEnded = false; // by "--": a file's name after it may start with a dash
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Only the first "--" ends the options. In "-- --" the second one goes on to the next
        // branch and is taken as a file's name.
        if (argument == "--" && !optionsEnded) {
            optionsEnded = true;
        } else if (optionsEnded || !argument.starts_with('-')) {
            // An empty `playFile` stands for no file, so an empty argument is refused rather than
            // silently lost; a second file is refused as well.
            if (!result.playFile.empty() || argument.empty())
                return error("unexpected argument " + std::string(argument) + " (see --help)");
            result.playFile = argument;
        } else if (argument == "--help" || argument == "-h") {
            // Parsing goes on after an action: of several, the last one counts, and an error
            // further along or in the final check takes the place of them all.
            result.action = CommandLine::Action::Help;
        } else if (argument == "--version") {
            result.action = CommandLine::Action::Version;
        } else if (argument == "--list-outputs") {
            result.action = CommandLine::Action::ListOutputs;
        } else if (argument == "--list-inputs") {
            result.action = CommandLine::Action::ListInputs;
        } else if (argument == "--key-labels") {
            result.keyLabels = true;
        } else if (argument == "--touch") {
            result.touch = true;
        } else if (const ValueOption* option = valueOption(argument)) {
            // The value is what follows the "=", or else the whole next argument, even if that
            // starts with a dash: "--output --touch" asks for an output called "--touch" and does
            // not switch touch on.
            std::string_view value;
            if (argument != option->name)
                value = argument.substr(option->name.size() + 1);
            else if (i + 1 < argc)
                value = argv[++i];
            // Reached with "--output=", with an empty next argument and with the option at the
            // very end.
            if (value.empty())
                return error("option " + std::string(option->name) + " needs a value (" + option->value +
                             ")");
            // A repeated option overwrites the earlier value, so the last one counts.
            result.*(option->field) = value;
        } else if (argument.size() > 1 && argument.starts_with('-') &&
                   contains(qtOptionsWithValue, optionName(argument))) {
            result.rest.push_back(argv[i]);
            // With a "=" the value is already inside the argument. Otherwise the next one must go
            // along to Qt, or it would be taken for the file to play: "-style Fusion a.mid" puts
            // two entries into `rest` and a.mid into `playFile`.
            if (argument.find('=') == std::string_view::npos) {
                if (i + 1 >= argc)
                    return error("option " + std::string(argument) + " needs a value");
                result.rest.push_back(argv[++i]);
            }
        } else if (argument.size() > 1 && argument.starts_with('-') &&
                   contains(qtFlags, optionName(argument))) {
            result.rest.push_back(argv[i]);
        } else {
            // A lone "-" ends up here too, as does a flag given a value, such as "--touch=1",
            // because flags are compared whole.
            return error("unknown option " + std::string(argument) + " (see --help)");
        }
    }
    // Checked after the loop, so only the last value of a repeated option is judged: "--channel 99
    // --channel 5" is accepted as 5.
    if (const std::string problem = readExpression(result); !problem.empty())
        return error(problem);
    return result;
}

// Only returns the text. The number ranges in it are also written in valueOptions and
// readExpression(), so a change to one has to be made in all three.
std::string usageText() {
    return "Usage: velorin [options] [--] [FILE.mid]\n"
           "A four-octave piano keyboard played through MIDI.\n"
           "\n"
           "  FILE.mid             play the Standard MIDI File FILE.mid through the output, its\n"
           "                       notes lit on the keys (after --, its name may start with -)\n"
           "\n"
           "Options:\n"
           "  --list-outputs       list the MIDI outputs, numbered from 0, and exit; the last\n"
           "                       is the built-in General MIDI synthesizer\n"
           "  --output PORT        play through PORT: its number in that list, a part of its\n"
           "                       name (case ignored), synth for the built-in synthesizer, or\n"
           "                       none; by default the first port that is not a Midi Through\n"
           "                       port, else the built-in synthesizer\n"
           "  --list-inputs        list the MIDI sources Velorin can listen to, numbered from\n"
           "                       0, and exit\n"
           "  --input SOURCE       listen to SOURCE (a MIDI keyboard): its number in that list,\n"
           "                       a part of its name (case ignored), or none; by default every\n"
           "                       hardware source of the ALSA sequencer but Midi Through\n"
           "  --soundfont FILE     the SoundFont (.sf2, .sf3) of the built-in synthesizer; by\n"
           "                       default TimGM6mb.sf2 (timgm6mb-soundfont) or default-GM from\n"
           "                       the standard places (XDG data folders: sounds/sf2, sounds/sf3,\n"
           "                       soundfonts)\n"
           "  --audio-file FILE    let the built-in synthesizer play into the WAV file FILE, in\n"
           "                       real time, instead of the audio device\n"
           "  --midi-file FILE     also write every MIDI message sent, with its time to the\n"
           "                       millisecond, into the Standard MIDI File FILE (.mid); with\n"
           "                       any output, --output none included\n"
           "  --key-labels         show on the picture's keys which computer key plays each\n"
           "                       note, as the keyboard layout in use prints it\n"
           "  --key-map MAP        the computer keys' map: two-rows (the default), one-row (the\n"
           "                       A row's keys white from C4, the Q row's black), chromatic, a\n"
           "                       file of KEY NOTE lines, or MAP.keymap in the key map folder\n"
           "                       (~/.config/velorin/keymaps)\n"
           "  --touch              start with velocity by touch: a key of the picture sounds\n"
           "                       louder the nearer its front edge it is struck\n"
           "  --channel N          play on MIDI channel N (1 to 16; 10 plays drums); default 1\n"
           "  --bank MSB[:LSB]     select this bank (each 0 to 127) at start, before the program\n"
           "  --program N          play program N (0 to 127) at start\n"
           "  --help               show this text and exit\n"
           "  --version            show the version and exit\n"
           "\n"
           "The computer keyboard plays while the focus is on a slider or a button, by key place:\n"
           "on a US keyboard Z X C V B N M , . / are the white keys from C3 (note 48), with\n"
           "S D G H J L ; as the black keys; Q W E R T Y U I O P [ ] the white keys from C4 (60),\n"
           "with 2 3 5 6 7 9 0 = as the black keys. The keypad's - and + shift an octave; Escape\n"
           "is All Quiet. Space is the sustain pedal while the focus is on a slider or a radio\n"
           "item.\n"
           "\n"
           "Everything sent is kept (the last 32 MiB of messages, hours of playing): Ctrl+S, or\n"
           "\"Save what was played\" in the context menu, saves it as a MIDI file, or as audio\n"
           "(.wav, .flac, .ogg) rendered by the built-in synthesizer. Ctrl+O plays a MIDI file;\n"
           "All Quiet or Escape stops it.\n"
           "\n"
           "The built-in synthesizer plays through PulseAudio (or PipeWire), else a running JACK\n"
           "server, else ALSA. --soundfont and --audio-file choose it when --output is not given.\n"
           "\n"
           "Qt's own options, such as -platform or -style, are accepted too.\n";
}
