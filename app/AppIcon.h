#pragma once

class QImage;

// The program's 32 x 32 icon: a few piano keys on a dark blue tile. The window shows it, and the
// build turns it into the PNG that is installed for the desktop entry.
QImage velorinIcon();
