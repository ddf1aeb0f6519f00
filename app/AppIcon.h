#pragma once

class QIcon;
class QImage;

// The program's icon, a few piano keys on a dark blue tile, at 64 x 64: the same rendering of
// dist/velorin.svg that is installed for the desktop entry.
QImage velorinIcon();

// The window's icon: every rendering of the drawing, so that the window system picks the one that fits
// the window's scale rather than enlarging a small one.
QIcon velorinWindowIcon();
