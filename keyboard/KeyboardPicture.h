#pragma once

#include <cstdint>

class QImage;
class QPainter;
class QRegion;

inline constexpr int KeyboardPictureWidth = 525;
inline constexpr int KeyboardPictureHeight = 140;

// Draws the labelled four-octave keyboard, pure black on white.
QImage drawKeyboardPicture();

// The pixels inside a playable key's outline, in picture pixels: a white key's columns between its
// dividers, less the black keys over it; a black key's filled rectangle. Empty for other notes.
QRegion keyArea(std::int32_t note);

// Draws the key of the note as held over the picture, within keyArea: white turns a light blue and
// black a mid blue, so a white key's letter stays black and legible.
void paintLitKey(QPainter& painter, std::int32_t note);
