#pragma once

#include "midifile/MidiFileReader.h"

#include <QString>

// One line for a part of a file, numbered as the learner picks it (from 1): its name, channel,
// instrument, how many notes and the lowest to the highest of them, such as
// "2  Melody  channel 1  Flute  120 notes  C4-G5".
QString describePart(int number, const MidiPart& part);
// Every part of a piece, one line each.
QString describeParts(const MidiPiece& piece);
// A note's name with its octave, middle C (60) being C4.
QString noteName(int note);
