#pragma once

class QApplication;

// The classic three-dimensional look without themes: the "Windows" style with a track bar thumb of
// ThumbLength pixels, a classic palette and the window font (MS Sans Serif at 11 pixels, Liberation
// Sans where it is missing).
void applyClassicLook(QApplication& app);

inline constexpr int ThumbLength = 20;
