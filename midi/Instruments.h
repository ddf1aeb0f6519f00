#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

// What choosing an instrument is handed by the window: the "Instrument #" readout.
struct InstrumentPanel {
    std::function<void(std::int32_t program)> showProgramNumber;
};

// The instruments offered, in list order.
inline constexpr std::array<std::string_view, 104> InstrumentNames{
    "Acoustic grand piano",
    "Bright acoustic piano",
    "Electric grand piano",
    "Honky-tonk-piano",
    "Rhodes piano",
    "Chorused piano",
    "Harpsichord",
    "Clivinet",

    "Celesta",
    "Glockenspiel",
    "Music box",
    "Vibraphone",
    "Marimba",
    "Xylophone",
    "Tubular bells",
    "Dulcimer",

    "Hammond organ",
    "Percussive organ",
    "Rock organ",
    "Church organ",
    "Reed organ",
    "Accordion",
    "Harmonica",
    "Tango Accordion",

    "Nylon guitar",
    "Steel guitar",
    "Jazz guitar",
    "Clean guitar",
    "Muted guitar",
    "Overdriven guitar",
    "Distortion guitar",
    "Guitar harmonics",

    "Acoustic base",
    "Elec finger base",
    "Elec pick base",
    "Fretless base",
    "Slap base 1",
    "Slap bass 2",
    "Synth bass 1",
    "Synth bass 2",

    "Violin",
    "Viola",
    "Cello",
    "Contrabass",
    "Tremolo strings",
    "Pizzicato strings",
    "Orchestral harp",
    "Timpani",

    "String ensemble 1",
    "String ensemble 2",
    "Synth strings 1",
    "Synth strings 2",
    "Choir Aahs",
    "Voice Oohs",
    "Synth voice",
    "Orchestra hit",

    "Trumpet",
    "Trombone",
    "Tuba",
    "Muted trumpet",
    "French horn",
    "Brass section",
    "Synth brass 1",
    "Synth brass 2",

    "Soprano sax",
    "Alto sax",
    "Tenor sax",
    "Baritone sax",
    "Oboe",
    "English horn",
    "Bassoon",
    "Clarinet",

    "Piccolo",
    "Flute",
    "Recorder",
    "Pan flute",
    "Bottle blow",
    "Shakuhachi",
    "Whistle",
    "Oracina",

    "Lead 1 (square)",
    "Lead 2 (sawtooth)",
    "Lead 3 (calliope)",
    "Lead 4 (chiff)",
    "Lead 5 (charang)",
    "Lead 6 (voice)",
    "Lead 7 (fifths)",
    "Lead 8 (brass)",

    "Pad 1 (new age)",
    "Pad 2 (warm)",
    "Pad 3 (polysynth)",
    "Pad 4 (choir)",
    "Pad 5 (bowed)",
    "Pad 6 (metallic)",
    "Pad 7 (halo)",
    "Pad 8 (sweep)",

    "Guitar fret noise",
    "Breath noise",
    "Seashore",
    "Bird tweet",
    "Telephone ring",
    "Helicopter",
    "Applause",
    "Gunshot",
};

// General MIDI program of a list position: 0-95 as they are, 96-103 to 120-127 (programs 96-119 are
// not offered).
constexpr std::int32_t programForItem(int item) {
    return item > 95 ? item + 24 : item;
}

// The list position that plays `program`, or -1 for the programs the list does not offer (96-119) and
// numbers that are no program.
constexpr int itemForProgram(std::int32_t program) {
    if (program < 0 || program > 127 || (program > 95 && program < 120))
        return -1;
    return program > 95 ? program - 24 : program;
}

// Program number of the last choice; 0 until the first one.
extern std::int32_t Instrument;

// The instrument box chose list position `item` (-1: no item selected): "Instrument #" shows the
// program, then the program change goes out, then middle C as a preview at the current loudness.
// With no item selected nothing is shown or sent and Instrument keeps the previous choice.
void ChooseInstrument(int item, const InstrumentPanel& panel);

// The row chose bank `msb`:`lsb` and `program`: "Instrument #" shows the program, then bank select and
// the program change go out. A port that comes back plays the program again, as it does a choice of the
// instrument box.
void ChooseProgram(std::int32_t msb, std::int32_t lsb, std::int32_t program, const InstrumentPanel& panel);
