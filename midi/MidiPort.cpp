#include "MidiPort.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>

namespace {

constexpr std::array<std::pair<PortService, std::string_view>, 3> serviceTexts{{
    {PortService::Alsa, "ALSA"},
    {PortService::Jack, "Jack"},
    {PortService::BuiltIn, "built-in"},
}};

} // namespace

std::string_view serviceText(PortService service) {
    for (const auto& [known, text] : serviceTexts) {
        if (known == service)
            return text;
    }
    return {};
}

PortService serviceFromText(std::string_view text) {
    for (const auto& [known, knownText] : serviceTexts) {
        if (sameWord(text, knownText))
            return known;
    }
    return PortService::Unknown;
}

bool nameContains(std::string_view name, std::string_view part) {
    const auto same = [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); };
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
           std::all_of(request.begin(), request.end(), [](unsigned char c) { return std::isdigit(c); });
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
    return std::to_string(number) + "  " + std::string(serviceText(port.service)) + "  " + port.name;
}

std::string_view withoutAlsaAddress(std::string_view name) {
    const std::size_t space = name.rfind(' ');
    return space == std::string_view::npos ? name : name.substr(0, space);
}
