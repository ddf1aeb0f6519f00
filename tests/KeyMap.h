/*
 * Holds a table of 47 keys, notes 35 to 81 in ascending order, and finds the note at a point by
 * testing the entries' hit rectangles. An entry gives its own columns, while the rows follow from
 * the key's kind. The lookup reads only the hit ranges; the drawn ranges and leader columns are
 * there for callers to compare with.
 */
#pragma once

#include <array>

// Where each playable key is hit and drawn, column ranges inclusive, written out independently of the
// lookup's slot and zone rules so that tests can hold one against the other.
struct KeyMapEntry {
    enum Kind { White, Black };
    int note;
    Kind kind;
    // Hit and drawn ranges can differ: note 36 is hit in columns 49 to 65 but drawn in 50 to 64.
    int hitLeft;
    int hitRight;
    int drawnLeft;
    int drawnRight;
    int leader; // column of the leader line under the key's label

    int hitTop() const { return 60; }
    // Black keys stop at row 104, so rows 105 to 125 belong to the white keys alone.
    int hitBottom() const { return kind == Black ? 104 : 125; }
};

// The white hit ranges meet without gap or overlap from column 33 to 495. Each black hit range is
// 8 columns wide and lies across the border of two white ones.
inline constexpr std::array<KeyMapEntry, 47> KeyMap{{
    {35, KeyMapEntry::White, 33, 48, 33, 48, 42},      {36, KeyMapEntry::White, 49, 65, 50, 64, 55},
    {37, KeyMapEntry::Black, 62, 69, 61, 69, 65},      {38, KeyMapEntry::White, 66, 81, 66, 81, 73},
    {39, KeyMapEntry::Black, 79, 86, 78, 86, 82},      {40, KeyMapEntry::White, 82, 98, 83, 97, 92},
    {41, KeyMapEntry::White, 99, 114, 99, 114, 104},   {42, KeyMapEntry::Black, 112, 119, 111, 119, 115},
    {43, KeyMapEntry::White, 115, 131, 116, 130, 123}, {44, KeyMapEntry::Black, 128, 135, 127, 136, 131},
    {45, KeyMapEntry::White, 132, 147, 132, 147, 139}, {46, KeyMapEntry::Black, 145, 152, 144, 152, 148},
    {47, KeyMapEntry::White, 148, 164, 149, 164, 158}, {48, KeyMapEntry::White, 165, 181, 166, 180, 170},
    {49, KeyMapEntry::Black, 178, 185, 177, 185, 181}, {50, KeyMapEntry::White, 182, 197, 182, 197, 190},
    {51, KeyMapEntry::Black, 195, 202, 194, 202, 198}, {52, KeyMapEntry::White, 198, 214, 199, 213, 208},
    {53, KeyMapEntry::White, 215, 230, 215, 230, 220}, {54, KeyMapEntry::Black, 228, 235, 227, 235, 230},
    {55, KeyMapEntry::White, 231, 247, 232, 246, 239}, {56, KeyMapEntry::Black, 244, 251, 243, 252, 247},
    {57, KeyMapEntry::White, 248, 263, 248, 263, 256}, {58, KeyMapEntry::Black, 261, 268, 260, 268, 264},
    {59, KeyMapEntry::White, 264, 280, 265, 279, 274}, {60, KeyMapEntry::White, 281, 297, 281, 296, 286},
    {61, KeyMapEntry::Black, 294, 301, 293, 301, 297}, {62, KeyMapEntry::White, 298, 313, 298, 313, 305},
    {63, KeyMapEntry::Black, 310, 317, 309, 318, 313}, {64, KeyMapEntry::White, 314, 330, 315, 329, 324},
    {65, KeyMapEntry::White, 331, 346, 331, 346, 336}, {66, KeyMapEntry::Black, 344, 351, 343, 351, 347},
    {67, KeyMapEntry::White, 347, 363, 348, 362, 355}, {68, KeyMapEntry::Black, 360, 367, 359, 367, 363},
    {69, KeyMapEntry::White, 364, 379, 364, 379, 372}, {70, KeyMapEntry::Black, 377, 384, 376, 384, 380},
    {71, KeyMapEntry::White, 380, 396, 381, 395, 390}, {72, KeyMapEntry::White, 397, 413, 397, 412, 402},
    {73, KeyMapEntry::Black, 410, 417, 409, 417, 413}, {74, KeyMapEntry::White, 414, 429, 414, 429, 421},
    {75, KeyMapEntry::Black, 426, 433, 425, 434, 429}, {76, KeyMapEntry::White, 430, 446, 431, 445, 440},
    {77, KeyMapEntry::White, 447, 462, 447, 462, 452}, {78, KeyMapEntry::Black, 460, 467, 459, 467, 463},
    {79, KeyMapEntry::White, 463, 479, 464, 478, 471}, {80, KeyMapEntry::Black, 476, 483, 475, 483, 479},
    {81, KeyMapEntry::White, 480, 495, 480, 495, 488},
}};

// The note the key map puts at a position, 0 for none: a black key wins over the white key below it.
inline int keyMapNoteAt(int x, int y) {
    int found = 0;
    for (const KeyMapEntry& key : KeyMap) {
        // The black key must win whichever entry comes first. At (64, 80) note 36 is found, then
        // black 37 replaces it; at (67, 80) black 37 is found and white 38 cannot replace it. At
        // (64, 110) only 36 matches.
        if (key.hitLeft <= x && x <= key.hitRight && key.hitTop() <= y && y <= key.hitBottom() &&
            (found == 0 || key.kind == KeyMapEntry::Black))
            found = key.note;
    }
    return found;
}
