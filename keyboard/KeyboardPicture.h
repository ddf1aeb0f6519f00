#pragma once

class QImage;

inline constexpr int KeyboardPictureWidth = 525;
inline constexpr int KeyboardPictureHeight = 140;

// Draws the labelled four-octave keyboard, pure black on white.
QImage drawKeyboardPicture();
