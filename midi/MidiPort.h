#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The MIDI service a port belongs to. Unknown: none this program knows (a port described by nothing,
// or a stored one whose service it cannot read).
enum class PortService { Unknown, Alsa, Jack, BuiltIn };

// The service as the lists and messages show it and as the remembered choices store it: "ALSA", "Jack",
// "built-in"; empty for Unknown.
std::string_view serviceText(PortService service);
// The service `text` names, case ignored, so "JACK" is JACK too; Unknown for any other text.
PortService serviceFromText(std::string_view text);

// One port the program can play through or listen to, as the numbered lists show it.
struct OutputPort {
    PortService service = PortService::Unknown;
    std::string name;      // the port's own name
    bool builtIn = false;  // the program's own synthesizer rather than a port
    bool hardware = false; // a source the kernel makes: a USB or built-in MIDI keyboard's port
};

// True when `part` occurs in `name`, the case of ASCII letters ignored in any locale: how a port is
// named on the command line.
bool nameContains(std::string_view name, std::string_view part);

// True when `a` and `b` are the same word, case ignored ("none", "synth").
bool sameWord(std::string_view a, std::string_view b);

// True for a request that names a port by its number in a list.
bool isPortNumber(std::string_view request);
// The number such a request names when it is below `count`.
std::optional<std::size_t> portNumber(std::string_view request, std::size_t count);

// A port's name as it can be shown on one line that reads as written: control characters as their
// pictures (a tab as U+2409, a newline as U+240A), other C1 controls and the marks that change the
// text's direction as "<U+202E>", a byte that starts no UTF-8 character as U+FFFD.
std::string visibleName(std::string_view name);

// One port as the numbered lists show it: its number, its service and its visible name.
std::string portLine(std::size_t number, const OutputPort& port);

// An ALSA port's name without the client and port numbers at its end ("aseqdump:aseqdump 129:0"
// becomes "aseqdump:aseqdump"): a client that starts again gets the lowest free number, not always
// its old one, so it is known by the name before the numbers.
std::string_view withoutAlsaAddress(std::string_view name);

// True for the ALSA loop-back port, which makes no sound of its own.
bool isMidiThrough(const OutputPort& port);
