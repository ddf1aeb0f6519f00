#pragma once

class QApplication;

// The classic three-dimensional look without themes: the "Windows" style, a classic palette and the
// window font (MS Sans Serif at 11 pixels, Liberation Sans where it is missing).
void applyClassicLook(QApplication& app);
