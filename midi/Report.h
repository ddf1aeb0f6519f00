#pragma once

// Tells the user something on stderr: one line, "velorin: " and then `format` filled in as printf()
// fills it, its control characters shown as visibleName() shows them. The line is written in one
// piece, so lines from different threads never mix.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
