#pragma once

// What assistive technology reads where Qt's own interfaces fall short: the main window as a frame
// (Qt reads a plain top-level widget as a filler), the instrument box named by its accessible name
// (Qt names it by its text), and the keyboard picture as an image whose value is the note played
// last. Installed before the first control exists: an interface made earlier stays in Qt's cache.
void installAccessibleControls();
