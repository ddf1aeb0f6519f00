#pragma once

#include <cstdint>

class QImage;
class QRect;
class QString;
class QPainter;
class QRegion;

inline constexpr int KeyboardPictureWidth = 525;
inline constexpr int KeyboardPictureHeight = 140;

// Draws the labelled four-octave keyboard, black on white, for a screen with `devicePixelRatio` device
// pixels per picture pixel. Positions stay in picture pixels at any ratio: device pixel d shows picture
// pixel floor(d / ratio), the one a pointer over it reports. At 1 the picture is pure black and white,
// its numbers and letters drawn from hand-made glyphs; at other ratios lines and keys cover exactly the
// device pixels of their picture pixels and the numbers and letters come from the font, smoothed, at
// the device's size.
QImage drawKeyboardPicture(double devicePixelRatio = 1);

// The pixels inside a playable key's outline, in picture pixels: a white key's columns between its
// dividers, less the black keys over it; a black key's filled rectangle. Empty for other notes.
QRegion keyArea(std::int32_t note);

// Draws the key of the note as held over the picture, within keyArea: white turns a light blue and
// black a mid blue, so a white key's letter stays black and legible.
void paintLitKey(QPainter& painter, std::int32_t note);

// Where a playable key carries the label of the computer key that plays it: on a white key the free
// part above its letter, on a black key the lower end of the key. An empty rectangle for other notes.
QRect keyLabelArea(std::int32_t note);

// Draws the label within keyLabelArea, for the painter's pixels: dark on a white key, light on a black
// one, so that it reads on the key drawn lit as well.
void drawKeyLabel(QPainter& painter, std::int32_t note, const QString& label);
// Draws the key of a note the sustain pedal holds, as paintLitKey does but in another tint of the same
// hue: a deeper blue on a white key, a lighter one on a black key.
void paintPedalKey(QPainter& painter, std::int32_t note);
