#pragma once

#include <array>
#include <cstdint>

// The computer keys' two rows as they played before key maps, written out by key places, for tests to
// hold the default map against.
// A key of the computer keyboard by its place, not its letter: the X keycode (evdev code + 8), which
// Qt reports as the native scan code under X11 and Wayland alike, so every layout plays one shape.
struct ComputerKeyPlace {
    std::uint32_t scanCode;
    std::int32_t note; // with no octave shift
    char usLabel;
};

// Two rows laid out like a piano. The bottom letter row (Z X C V B N M , . / on a US keyboard) holds
// white keys from C3 with the black keys on the row above it (S D G H J L ;); the top letter row (Q W
// E R T Y U I O P [ ]) holds white keys from C4 with the black keys on the digit row (2 3 5 6 7 9 0 =).
// Each key with what it prints on a US keyboard, the label where no keyboard map can be read.
inline constexpr std::array<ComputerKeyPlace, 37> ComputerKeyPlaces{{
    {52, 48, 'Z'}, {39, 49, 'S'}, {53, 50, 'X'}, {40, 51, 'D'}, {54, 52, 'C'}, {55, 53, 'V'}, // Z S X D C V
    {42, 54, 'G'}, {56, 55, 'B'}, {43, 56, 'H'}, {57, 57, 'N'}, {44, 58, 'J'}, {58, 59, 'M'}, // G B H N J M
    {59, 60, ','}, {46, 61, 'L'}, {60, 62, '.'}, {47, 63, ';'}, {61, 64, '/'},                // , L . ; /
    {24, 60, 'Q'}, {11, 61, '2'}, {25, 62, 'W'}, {12, 63, '3'}, {26, 64, 'E'}, {27, 65, 'R'}, // Q 2 W 3 E R
    {14, 66, '5'}, {28, 67, 'T'}, {15, 68, '6'}, {29, 69, 'Y'}, {16, 70, '7'}, {30, 71, 'U'}, // 5 T 6 Y 7 U
    {31, 72, 'I'}, {18, 73, '9'}, {32, 74, 'O'}, {19, 75, '0'}, {33, 76, 'P'}, {34, 77, '['}, // I 9 O 0 P [
    {21, 78, '='}, {35, 79, ']'},                                                             // = ]
}};

// The keypad's minus and plus move both rows an octave down and up.
inline constexpr std::uint32_t OctaveDownScanCode = 82;
inline constexpr std::uint32_t OctaveUpScanCode = 86;
