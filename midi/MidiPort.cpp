#include "MidiPort.h"

#include <algorithm>
#include <charconv>

namespace {

// Port names are bytes, not words of the user's language: only ASCII letters have a case, whatever
// the locale says (a Turkish one lowers "I" to a dotless i, or not at all).
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool nameContains(std::string_view name, std::string_view part) {
    const auto same = [](char a, char b) { return asciiLower(a) == asciiLower(b); };
    return std::search(name.begin(), name.end(), part.begin(), part.end(), same) != name.end();
}

bool isMidiThrough(const OutputPort& port) {
    return nameContains(port.name, "midi through");
}

bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && nameContains(a, b);
}

bool isPortNumber(std::string_view request) {
    return !request.empty() &&
           std::all_of(request.begin(), request.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::size_t> portNumber(std::string_view request, std::size_t count) {
    std::size_t number = 0;
    const char* end = request.data() + request.size();
    const auto [stop, error] = std::from_chars(request.data(), end, number);
    if (!isPortNumber(request) || error != std::errc() || stop != end || number >= count)
        return std::nullopt;
    return number;
}

std::string portLine(std::size_t number, const OutputPort& port) {
    return std::to_string(number) + "  " + port.api + "  " + port.name;
}

std::string_view withoutAlsaAddress(std::string_view name) {
    const std::size_t space = name.rfind(' ');
    return space == std::string_view::npos ? name : name.substr(0, space);
}
