#pragma once

#include <cstdint>

class QLineEdit;
class TForm1;

// The height of the window's own controls; the rows go below them.
inline constexpr int FormHeight = 317;

// Builds the window's controls where the classic layout puts them, with its texts and colours.
void layOutForm(TForm1& form);
// Tab goes through the controls in the classic layout's order.
void chainTabOrder(TForm1& form);
// A readout shows a number as plain decimal text, replacing the text only when it differs.
void showNumber(QLineEdit* edit, std::int32_t value);
