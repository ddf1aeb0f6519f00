#pragma once

class QImage;

// The program's icon, a few piano keys on a dark blue tile, at 64 x 64: the same rendering of
// dist/velorin.svg that is installed for the desktop entry.
QImage velorinIcon();
