#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

inline constexpr std::int32_t OctaveSpan = 12; // semitones

// How far a map's octave keys may shift its keys, in octaves down (negative) and up.
struct OctaveShifts {
    int lowest = 0;
    int highest = 0;
};

// Which computer key plays which note, by the key's place (its X keycode), and which two keys shift
// the octave. A key the map does not hold plays nothing. A key plays one note; a note may have several
// keys (today's two rows overlap by a fifth). Where several keys play a note, the last one in the map
// is the one a label names.
struct ComputerKeyMap {
    struct Key {
        std::uint32_t scanCode;
        std::int32_t note; // 0 to 127, with no octave shift
        bool operator==(const Key&) const = default;
    };
    std::vector<Key> keys;
    std::optional<std::uint32_t> octaveDown;
    std::optional<std::uint32_t> octaveUp;

    // "Two rows", the map the program plays with unless told otherwise.
    static ComputerKeyMap standard();

    std::optional<std::int32_t> noteOf(std::uint32_t scanCode) const;
    // As far as the octave shift goes: one octave more and no key would reach the picture's keys.
    OctaveShifts octaveShifts() const;
    // Whether the key plays a note or shifts the octave.
    bool holds(std::uint32_t scanCode) const;

    bool operator==(const ComputerKeyMap&) const = default;
};

// A preset, by key names so that each plays one shape on every layout.
struct PresetKey {
    std::string_view key;
    std::int32_t note;
};
struct KeyMapPreset {
    std::string_view name; // as --key-map takes it
    const char* title;     // as a menu shows it, untranslated
    std::span<const PresetKey> keys;
    std::string_view octaveDown;
    std::string_view octaveUp;

    ComputerKeyMap map() const;
};

// The bottom letter row (Z X C V B N M , . /) holds white keys from C3 with the black keys on the row
// above it (S D G H J L ;); the top letter row (Q W E R T Y U I O P [ ]) holds white keys from C4 with
// the black keys on the digit row (2 3 5 6 7 9 0 =). The keypad's - and + shift the octave.
inline constexpr std::array<PresetKey, 37> TwoRowsKeys{{
    {"AB01", 48}, {"AC02", 49}, {"AB02", 50}, {"AC03", 51}, {"AB03", 52}, {"AB04", 53}, {"AC05", 54},
    {"AB05", 55}, {"AC06", 56}, {"AB06", 57}, {"AC07", 58}, {"AB07", 59}, {"AB08", 60}, {"AC09", 61},
    {"AB09", 62}, {"AC10", 63}, {"AB10", 64}, {"AD01", 60}, {"AE02", 61}, {"AD02", 62}, {"AE03", 63},
    {"AD03", 64}, {"AD04", 65}, {"AE05", 66}, {"AD05", 67}, {"AE06", 68}, {"AD06", 69}, {"AE07", 70},
    {"AD07", 71}, {"AD08", 72}, {"AE09", 73}, {"AD09", 74}, {"AE10", 75}, {"AD10", 76}, {"AD11", 77},
    {"AE12", 78}, {"AD12", 79},
}};

// The home row (A S D F G H J K L ; ') holds white keys from C4, the black keys on the letters above
// between them (W E, T Y U, O P), as DAW typing keyboards lay them out; Z and X shift the octave.
inline constexpr std::array<PresetKey, 18> OneRowKeys{{
    {"AC01", 60},
    {"AD02", 61},
    {"AC02", 62},
    {"AD03", 63},
    {"AC03", 64},
    {"AC04", 65},
    {"AD05", 66},
    {"AC05", 67},
    {"AD06", 68},
    {"AC06", 69},
    {"AD07", 70},
    {"AC07", 71},
    {"AC08", 72},
    {"AD09", 73},
    {"AC09", 74},
    {"AD10", 75},
    {"AC10", 76},
    {"AC11", 77},
}};

// Each letter row a run of semitones, left to right and row above row, reaching all the picture's
// keys (35 to 81) with no octave shift: the bottom row from B1, the home row (with the key beside
// Enter) from A2, the top row from A3, the digit row (from the key left of 1) from A4.
inline constexpr std::array<PresetKey, 47> ChromaticKeys{{
    {"AB01", 35}, {"AB02", 36}, {"AB03", 37}, {"AB04", 38}, {"AB05", 39}, {"AB06", 40}, {"AB07", 41},
    {"AB08", 42}, {"AB09", 43}, {"AB10", 44}, {"AC01", 45}, {"AC02", 46}, {"AC03", 47}, {"AC04", 48},
    {"AC05", 49}, {"AC06", 50}, {"AC07", 51}, {"AC08", 52}, {"AC09", 53}, {"AC10", 54}, {"AC11", 55},
    {"BKSL", 56}, {"AD01", 57}, {"AD02", 58}, {"AD03", 59}, {"AD04", 60}, {"AD05", 61}, {"AD06", 62},
    {"AD07", 63}, {"AD08", 64}, {"AD09", 65}, {"AD10", 66}, {"AD11", 67}, {"AD12", 68}, {"TLDE", 69},
    {"AE01", 70}, {"AE02", 71}, {"AE03", 72}, {"AE04", 73}, {"AE05", 74}, {"AE06", 75}, {"AE07", 76},
    {"AE08", 77}, {"AE09", 78}, {"AE10", 79}, {"AE11", 80}, {"AE12", 81},
}};

inline constexpr std::array<KeyMapPreset, 3> KeyMapPresets{{
    {"two-rows", "Two rows", TwoRowsKeys, "KPSU", "KPAD"},
    {"one-row", "One row (DAW style)", OneRowKeys, "AB01", "AB02"},
    {"chromatic", "Chromatic rows (every key)", ChromaticKeys, "KPSU", "KPAD"},
}};

const KeyMapPreset* keyMapPreset(std::string_view name);

// The file: one "KEY NOTE" line per key (KEY a key name as in NamedKeys, NOTE 0 to 127), and at most
// one "octave-down KEY" and one "octave-up KEY" line; "#" starts a comment, blank lines are allowed.
// No key is named twice. A map without an octave line has no key for that shift.
inline constexpr qsizetype MaxKeyMapFileSize = 64 * 1024;
inline constexpr qsizetype MaxKeyMapLineLength = 200;

struct KeyMapParse {
    std::optional<ComputerKeyMap> map;
    int line = 0;  // of the error, 0 for the whole text
    QString error; // e.g. "note 128 is not 0 to 127"
};
KeyMapParse parseKeyMap(const QByteArray& text);
// A map holding only keys that NamedKeys names, as text that parseKeyMap() reads back to it.
QByteArray formatKeyMap(const ComputerKeyMap& map);

// Changes to a map, one step at a time, each undoable, each telling in words what it did ("J plays
// 50") for a screen reader. Keys are told by their labels in the user's layout, from `labelOf`.
class KeyMapEditor {
public:
    using LabelOf = std::function<QString(std::uint32_t scanCode)>;

    KeyMapEditor(ComputerKeyMap map, LabelOf labelOf);

    const ComputerKeyMap& map() const { return map_; }

    // The key plays `note` from now on, whatever it did before; the note's other keys stay. Nothing
    // when the key is none a map may hold, and nothing changes.
    std::optional<QString> assignKey(std::int32_t note, std::uint32_t scanCode);
    // No key plays `note`.
    QString clearNote(std::int32_t note);
    // The key shifts the octave up or down, and plays no note.
    std::optional<QString> setOctaveKey(bool up, std::uint32_t scanCode);

    bool canUndo() const { return !undo_.empty(); }
    // The map as it was before the last step; what it did, or nothing when there is nothing to undo.
    std::optional<QString> undo();

private:
    QString labelOfKey(std::uint32_t scanCode) const;
    void step(ComputerKeyMap changed, QString said);

    ComputerKeyMap map_;
    LabelOf labelOf_;
    struct Step {
        ComputerKeyMap before;
        QString said;
    };
    std::vector<Step> undo_;
};
