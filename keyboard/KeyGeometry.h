#pragma once

#include <array>
#include <cstdint>

// Where the keys lie on the keyboard picture, in picture pixels: the picture draws them here and the
// pointer's lookup finds them here.

// The edge lines above and below the keys; every key starts on the row below the top one, a white key
// ends on the row above the bottom one, a black key on BlackKeyBottomRow.
inline constexpr int KeysTopEdge = 59;
inline constexpr int KeysBottomEdge = 126;
inline constexpr int KeyTopRow = KeysTopEdge + 1;
inline constexpr int WhiteKeyBottomRow = KeysBottomEdge - 1;
inline constexpr int BlackKeyBottomRow = 105;

// Note of each white slot, left to right.
inline constexpr std::array<std::int32_t, 28> WhiteKeyNotes{35, 36, 38, 40, 41, 43, 45, 47, 48, 50,
                                                            52, 53, 55, 57, 59, 60, 62, 64, 65, 67,
                                                            69, 71, 72, 74, 76, 77, 79, 81};

// Dividers between the white keys, and between the cut-off keys at the ends and the first and last
// playable ones. Each lies within a column of its even share of the span from the first to the last,
// which is where the lookup divides the slots.
inline constexpr std::array<int, WhiteKeyNotes.size() + 1> DividerColumns{
    32,  49,  65,  82,  98,  115, 131, 148, 165, 181, 198, 214, 231, 247, 264,
    280, 297, 314, 330, 347, 363, 380, 396, 413, 430, 446, 463, 479, 496};

// A black key, drawn over the columns L to U - 1 (to U when wide) from KeyTopRow to BlackKeyBottomRow.
// The lookup finds it where L < x < U, above its bottom row: its drawn left column, its bottom row and a
// wide key's right column belong to the white keys under it.
struct BlackKeyZone {
    int L;
    int U;
    int note;
    bool wide = false;
};

// The four wide ones are marked true.
inline constexpr std::array<BlackKeyZone, 19> BlackKeyZones{{
    {61, 70, 37},   {78, 87, 39},         {111, 120, 42}, {127, 136, 44, true}, {144, 153, 46},
    {177, 186, 49}, {194, 203, 51},       {227, 236, 54}, {243, 252, 56, true}, {260, 269, 58},
    {293, 302, 61}, {309, 318, 63, true}, {343, 352, 66}, {359, 368, 68},       {376, 385, 70},
    {409, 418, 73}, {425, 434, 75, true}, {459, 468, 78}, {475, 484, 80},
}};
