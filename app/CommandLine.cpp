#include "CommandLine.h"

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
constexpr std::array<std::string_view, 6> qtFlags{"reverse", "widgetcount", "nograb",
                                                  "dograb",  "sync",        "qmljsdebugger"};

std::string_view optionName(std::string_view argument) {
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    return argument.substr(0, argument.find('='));
}

bool contains(auto table, std::string_view name) {
    return std::find(table.begin(), table.end(), name) != table.end();
}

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
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            result.action = CommandLine::Action::Help;
        } else if (argument == "--version") {
            result.action = CommandLine::Action::Version;
        } else if (argument == "--list-outputs") {
            result.action = CommandLine::Action::ListOutputs;
        } else if (argument == "--output" || argument.starts_with("--output=")) {
            std::string_view value;
            if (argument == "--output") {
                if (i + 1 >= argc)
                    return error("option --output needs a value (a port number or name, or none)");
                value = argv[++i];
            } else {
                value = argument.substr(std::string_view("--output=").size());
            }
            if (value.empty())
                return error("option --output needs a value (a port number or name, or none)");
            result.output = value;
        } else if (argument.size() > 1 && argument.starts_with('-') &&
                   contains(qtOptionsWithValue, optionName(argument))) {
            result.rest.push_back(argv[i]);
            if (argument.find('=') == std::string_view::npos) {
                if (i + 1 >= argc)
                    return error("option " + std::string(argument) + " needs a value");
                result.rest.push_back(argv[++i]);
            }
        } else if (argument.size() > 1 && argument.starts_with('-') &&
                   contains(qtFlags, optionName(argument))) {
            result.rest.push_back(argv[i]);
        } else if (argument.starts_with('-')) {
            return error("unknown option " + std::string(argument) + " (see --help)");
        } else {
            return error("unexpected argument " + std::string(argument) + " (see --help)");
        }
    }
    return result;
}

std::string usageText() {
    return "Usage: velorin [options]\n"
           "A four-octave piano keyboard played through MIDI.\n"
           "\n"
           "Options:\n"
           "  --list-outputs   list the MIDI outputs, numbered from 0, and exit\n"
           "  --output PORT    play through PORT: its number in that list, a part of its name\n"
           "                   (case ignored), or none; by default the first output that is\n"
           "                   not a Midi Through port\n"
           "  --help           show this text and exit\n"
           "  --version        show the version and exit\n"
           "\n"
           "Qt's own options, such as -platform or -style, are accepted too.\n";
}
