#include "midi/MidiPort.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

namespace {

constexpr std::array<std::pair<PortService, std::string_view>, 3> serviceTexts{{
    {PortService::Alsa, "ALSA"},
    {PortService::Jack, "Jack"},
    {PortService::BuiltIn, "built-in"},
}};

// Port names are bytes, not words of the user's language: only ASCII letters have a case, whatever
// the locale says (a Turkish one lowers "I" to a dotless i, or not at all).
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The marks that change the direction of the text after them: in a name they would turn the rest of
// the line around.
constexpr bool isDirectionControl(char32_t code) {
    return code == 0x061c || code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e) ||
           (code >= 0x2066 && code <= 0x2069);
}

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
    const auto same = [](char a, char b) { return asciiLower(a) == asciiLower(b); };
    return std::search(name.begin(), name.end(), part.begin(), part.end(), same) != name.end();
}

bool isMidiThrough(const OutputPort& port) {
    return nameContains(port.name, "midi through");
}

bool sameWord(std::string_view a, std::string_view b) {
    // With equal lengths the match can only start at the first character.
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
    // With a count of 3, "2" gives 2, while "3", "2a" and a number too large for size_t give
    // nothing.
    if (!isPortNumber(request) || error != std::errc() || stop != end || number >= count)
        return std::nullopt;
    return number;
}

std::string visibleName(std::string_view name) {
    std::string shown;
    // A control picture, U+2400 to U+2421: three bytes of UTF-8.
    const auto appendPicture = [&shown](char32_t code) {
        shown += static_cast<char>(0xe0 | (code >> 12));
        shown += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        shown += static_cast<char>(0x80 | (code & 0x3f));
    };
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        // The length of a well-formed UTF-8 sequence from here, 0 when it is not one.
        const std::size_t length = lead < 0x80                   ? 1
                                   : lead >= 0xc2 && lead < 0xe0 ? 2
                                   : lead >= 0xe0 && lead < 0xf0 ? 3
                                   : lead >= 0xf0 && lead < 0xf5 ? 4
                                                                 : 0;
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1f
                        : length == 3 ? lead & 0x0f
                                      : lead & 0x07;
        bool wellFormed = length > 0 && i + length <= name.size();
        for (std::size_t k = 1; wellFormed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(name[i + k]);
            wellFormed = (next & 0xc0) == 0x80;
            code = (code << 6) | (next & 0x3f);
        }
        // No longer form than needed, no surrogate, nothing past the last code point.
        if (length == 3)
            wellFormed = wellFormed && code >= 0x800 && (code < 0xd800 || code > 0xdfff);
        if (length == 4)
            wellFormed = wellFormed && code >= 0x10000 && code <= 0x10ffff;
        if (!wellFormed) {
            shown += "\xef\xbf\xbd"; // U+FFFD for a byte that starts no character
            ++i;
            continue;
        }
        if (code < 0x20)
            appendPicture(0x2400 + code); // the control's picture: a tab as U+2409
        else if (code == 0x7f)
            appendPicture(0x2421);
        else if ((code >= 0x80 && code < 0xa0) || isDirectionControl(code)) {
            char text[12];
            std::snprintf(text, sizeof text, "<U+%04X>", static_cast<unsigned>(code));
            shown += text;
        } else {
            shown.append(name.substr(i, length));
        }
        i += length;
    }
    return shown;
}

std::string portLine(std::size_t number, const OutputPort& port) {
    return std::to_string(number) + "  " + std::string(serviceText(port.service)) + "  " +
           visibleName(port.name);
}

std::string_view withoutAlsaAddress(std::string_view name) {
    // Cuts at the last space, so earlier spaces stay. The result points into the caller's string,
    // which must outlive it.
    const std::size_t space = name.rfind(' ');
    return space == std::string_view::npos ? name : name.substr(0, space);
}
