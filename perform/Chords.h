#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

// The notes one key plays, as semitones above the key, lowest first: {0} is the key alone.
struct Chord {
    // Ten: a learned chord is what two hands hold.
    static constexpr std::size_t maxNotes = 10;

    std::array<std::uint8_t, maxNotes> intervals{};
    std::uint8_t size = 1;

    constexpr Chord() = default;
    constexpr Chord(std::initializer_list<std::uint8_t> notes) {
        size = 0;
        for (const std::uint8_t interval : notes)
            intervals[size++] = interval;
    }

    std::span<const std::uint8_t> notes() const { return {intervals.data(), size}; }
    bool single() const { return size == 1; }
    friend constexpr bool operator==(const Chord&, const Chord&) = default;
};

struct NamedChord {
    std::string_view name;
    Chord chord;
};

// The chords one key can play, by the names the command line and the row use.
inline constexpr std::array<NamedChord, 9> NamedChords{{
    {"major", {0, 4, 7}},
    {"minor", {0, 3, 7}},
    {"7", {0, 4, 7, 10}},
    {"maj7", {0, 4, 7, 11}},
    {"m7", {0, 3, 7, 10}},
    {"dim", {0, 3, 6}},
    {"sus4", {0, 5, 7}},
    {"power", {0, 7}},
    {"octave", {0, 12}},
}};

// The chord of that name, or none.
std::optional<Chord> chordNamed(std::string_view name);

// The chord that `keys` (notes 0 to 127, in any order, repeats allowed) make, built on the lowest of
// them; past maxNotes different notes the highest are left out. None for no keys.
std::optional<Chord> learnedChord(std::span<const std::uint8_t> keys);
