#pragma once

#include <QComboBox>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

// A drop-down list of fixed choices that assistive technology names by its accessible name, with the
// choice as its value (Qt's own names it by the choice).
class ChoiceBox : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;
};

// The row of expression controls below the window's own: velocity, the sustain pedal, the bend and
// modulation wheels, channel, bank and program. Widgets only: the window connects their signals to the
// units that decide what is sent, and shows what those units did through the show functions, which
// emit nothing.
class ExpressionRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int RowHeight = 70;

    explicit ExpressionRow(QWidget* parent);

    ChoiceBox* Velocity;   // "Loudness", "Touch"
    QPushButton* Pedal;    // held down while the mouse holds it
    QCheckBox* PedalLatch; // keeps the pedal down
    QSlider* Bend;         // 0 to 16383, springs back to 8192
    QSlider* Modulation;   // 0 to 127, stays
    QSpinBox* ChannelBox;  // 1 to 16
    QSpinBox* BankMsb;
    QSpinBox* BankLsb;
    QSpinBox* Program;
    QLabel* ProgramName;
    QCheckBox* InputOnChannel; // "Play the input on this channel"

    // The controls in tab order.
    QList<QWidget*> tabChain() const;

    // What is so now, shown without any of the controls' signals.
    void showProgram(int msb, int lsb, int program, const QString& name);
    void showPedal(bool down);
    void showBend(int value);
    void showModulation(int value);
    void releaseLatch();
};
