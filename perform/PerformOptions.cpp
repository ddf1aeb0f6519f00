/*
 * Turns the text of each performance option into a value, or into one line naming the option, the
 * text given and what was wanted. Texts with several fields are cut at their colons, then numbers
 * are checked against their ranges and names looked up in tables. Failures go through one helper,
 * so a result holds either a value or an error, not both.
 */
#include "perform/PerformOptions.h"

#include "midi/NumberText.h"

#include <algorithm>
#include <array>

namespace {

struct OrderName {
    std::string_view name;
    ArpOrder order;
};
// The size must match the entries: a spare one would have an empty name, which an empty order text
// would match.
constexpr std::array<OrderName, 5> OrderNames{{
    {"up", ArpOrder::Up},
    {"down", ArpOrder::Down},
    {"up-down", ArpOrder::UpDown},
    {"played", ArpOrder::AsPlayed},
    {"random", ArpOrder::Random},
}};

struct RateName {
    std::string_view name;
    ArpRate rate;
};
// The number is the part under the fraction bar and the flag marks a triplet, so "1/8t" is {8,
// true}.
constexpr std::array<RateName, 8> RateNames{{
    {"1/4", {4, false}},
    {"1/8", {8, false}},
    {"1/16", {16, false}},
    {"1/32", {32, false}},
    {"1/4t", {4, true}},
    {"1/8t", {8, true}},
    {"1/16t", {16, true}},
    {"1/32t", {32, true}},
}};

template <typename T> Parsed<T> bad(std::string_view option, std::string_view text, std::string_view wanted) {
    return {std::nullopt,
            "bad " + std::string(option) + " " + std::string(text) + " (" + std::string(wanted) + ")"};
}

// The fields of `text` between colons, exactly `fields` of them.
template <std::size_t fields>
std::optional<std::array<std::string_view, fields>> fieldsOf(std::string_view text) {
    std::array<std::string_view, fields> result;
    for (std::size_t i = 0; i < fields; ++i) {
        const std::size_t colon = text.find(':');
        // A colon must be missing at the last field and nowhere else. With three fields, "60:2"
        // fails at the second and "60:2:5:1" at the third. Empty fields pass, left for the caller
        // to judge.
        if ((colon == std::string_view::npos) != (i == fields - 1))
            return std::nullopt;
        result[i] = text.substr(0, colon);
        text.remove_prefix(colon == std::string_view::npos ? text.size() : colon + 1);
    }
    return result;
}

} // namespace

Parsed<int> parseTranspose(std::string_view text) {
    constexpr std::string_view wanted = "semitones, -24 to 24";
    // Only this copy loses its plus, so an error still quotes the text as typed. "+-5" keeps its
    // plus and is not turned into "-5".
    std::string_view number = text;
    // "+12" reads as well as "12".
    if (number.starts_with('+') && !number.substr(1).starts_with('-'))
        number.remove_prefix(1);
    const auto semitones = numberIn(number, -MaxTranspose, MaxTranspose);
    if (!semitones)
        return bad<int>("--transpose", text, wanted);
    return {semitones, {}};
}

Parsed<Split> parseSplit(std::string_view text) {
    constexpr std::string_view wanted =
        "NOTE:CHANNEL:PROGRAM, a note 0 to 127, a channel 1 to 16, a program 0 to 127";
    const auto fields = fieldsOf<3>(text);
    if (!fields)
        return bad<Split>("--split", text, wanted);
    const auto key = numberIn((*fields)[0], 0, 127);
    const auto channel = numberIn((*fields)[1], 1, 16);
    const auto program = numberIn((*fields)[2], 0, 127);
    if (!key || !channel || !program)
        return bad<Split>("--split", text, wanted);
    // "60:2:5" becomes key 60, channel 1, program 5.
    return {Split{*key, *channel - 1, *program}, {}};
}

Parsed<Layer> parseLayer(std::string_view text) {
    constexpr std::string_view wanted = "CHANNEL:PROGRAM, a channel 1 to 16, a program 0 to 127";
    const auto fields = fieldsOf<2>(text);
    if (!fields)
        return bad<Layer>("--layer", text, wanted);
    const auto channel = numberIn((*fields)[0], 1, 16);
    const auto program = numberIn((*fields)[1], 0, 127);
    if (!channel || !program)
        return bad<Layer>("--layer", text, wanted);
    return {Layer{*channel - 1, *program, 0}, {}};
}

Parsed<Chord> parseChord(std::string_view text) {
    const std::optional<Chord> chord = chordNamed(text);
    if (!chord)
        return bad<Chord>("--chord", text, "major, minor, 7, maj7, m7, dim, sus4, power or octave");
    return {chord, {}};
}

Parsed<ArpChoice> parseArp(std::string_view text) {
    constexpr std::string_view wanted =
        "ORDER[:RATE], up, down, up-down, played or random, then 1/4, 1/8, 1/16 or 1/32, t for a triplet";
    const std::size_t colon = text.find(':');
    // Without a colon, substr takes the whole text. Only the first colon splits, so "up:1/8:x"
    // looks for a rate "1/8:x" and fails.
    const std::string_view orderText = text.substr(0, colon);
    ArpChoice choice;
    const auto order = std::find_if(OrderNames.begin(), OrderNames.end(),
                                    [&](const OrderName& named) { return named.name == orderText; });
    if (order == OrderNames.end())
        return bad<ArpChoice>("--arp", text, wanted);
    choice.order = order->order;
    // "up" alone keeps the default rate, but "up:" is an error, as no rate has an empty name.
    if (colon != std::string_view::npos) {
        const std::string_view rateText = text.substr(colon + 1);
        const auto rate = std::find_if(RateNames.begin(), RateNames.end(),
                                       [&](const RateName& named) { return named.name == rateText; });
        if (rate == RateNames.end())
            return bad<ArpChoice>("--arp", text, wanted);
        choice.rate = rate->rate;
    }
    return {choice, {}};
}

Parsed<int> parseBpm(std::string_view text) {
    // The message spells out these bounds, so a change to either constant needs one there too.
    const auto bpm = numberIn(text, MinBpm, MaxBpm);
    if (!bpm)
        return bad<int>("--bpm", text, "beats per minute, 40 to 300");
    return {bpm, {}};
}
