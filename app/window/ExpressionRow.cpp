#include "app/window/ExpressionRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

namespace {

constexpr int BendCentre = 8192;

// A bend wheel springs back to the centre when the mouse lets go of it or the key that moved it comes
// up.
class SpringSlider : public QSlider {
public:
    explicit SpringSlider(QWidget* parent)
        : QSlider(Qt::Horizontal, parent) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QSlider::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton)
            setValue(BendCentre);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        QSlider::keyReleaseEvent(event);
        if (!event->isAutoRepeat() && moves(event->key()))
            setValue(BendCentre);
    }

private:
    static bool moves(int key) {
        return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right ||
               key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End;
    }
};

// The controls stand on a line below their captions; the second line holds what belongs to a
// control of the first.
constexpr int ControlTop = 19;
constexpr int SecondLineTop = 44;
constexpr int ControlHeight = 21;

template <typename Control>
Control* place(Control* control, const char* name, const QString& accessible, int left, int width,
               int top = ControlTop) {
    control->setObjectName(name);
    control->setAccessibleName(accessible);
    control->setGeometry(left, top, width, ControlHeight);
    return control;
}

QLabel* caption(const QString& text, int left, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(left, 3, label->fontMetrics().horizontalAdvance(text) + 2, 14);
    return label;
}

// The Menu key opens the window's context menu, as it does on the row's other controls; the mouse's
// right button still opens the box's own.
class RowSpinBox final : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (event->reason() == QContextMenuEvent::Keyboard)
            event->ignore(); // on to the window
        else
            QSpinBox::contextMenuEvent(event);
    }
};

QSpinBox* spinBox(int lowest, int highest, int value, QWidget* parent) {
    auto* box = new RowSpinBox(parent);
    box->setRange(lowest, highest);
    box->setValue(value);
    // Typing 1 2 7 chooses 127, not 1 and 12 on the way.
    box->setKeyboardTracking(false);
    return box;
}

} // namespace

ExpressionRow::ExpressionRow(QWidget* parent)
    : QWidget(parent) {
    setObjectName("ExpressionRow");
    setAccessibleName("Expression controls");
    caption("Velocity", 16, this);
    Velocity = place(new ChoiceBox(this), "Velocity", "Velocity", 16, 80);
    Velocity->addItems({"Loudness", "Touch"});
    caption("Sustain", 104, this);
    Pedal = place(new QPushButton("Pedal", this), "Pedal", "Sustain pedal", 104, 52);
    PedalLatch = place(new QCheckBox("Latch", this), "PedalLatch", "Latch the sustain pedal", 160, 56);
    caption("Bend", 224, this);
    Bend = place(new SpringSlider(this), "BendWheel", "Pitch bend", 224, 84);
    Bend->setRange(0, 16383);
    Bend->setPageStep(2048);
    Bend->setSingleStep(512);
    Bend->setValue(BendCentre);
    caption("Modulation", 316, this);
    Modulation = place(new QSlider(Qt::Horizontal, this), "ModulationWheel", "Modulation", 316, 84);
    Modulation->setRange(0, 127);
    Modulation->setPageStep(16);
    caption("Channel", 408, this);
    ChannelBox = place(spinBox(1, 16, 1, this), "Channel", "Channel", 408, 48);
    caption("Bank", 464, this);
    BankMsb = place(spinBox(0, 127, 0, this), "BankMsb", "Bank MSB", 464, 48);
    BankLsb = place(spinBox(0, 127, 0, this), "BankLsb", "Bank LSB", 516, 48);
    caption("Program", 572, this);
    Program = place(spinBox(0, 127, 0, this), "Program", "Program", 572, 48);
    // The name beside the number it names, on the controls' line: above a control it would read as
    // that control's caption.
    ProgramName = new QLabel(this);
    ProgramName->setObjectName("ProgramName");
    ProgramName->setGeometry(624, ControlTop, 96, ControlHeight);
    // Under the channel it plays the input on.
    InputOnChannel = place(new QCheckBox("Input here", this), "InputOnChannel",
                           "Play the input on this channel", 408, 96, SecondLineTop);
    InputOnChannel->setToolTip("Play the input on this channel");
    setFixedHeight(RowHeight);
}

QList<QWidget*> ExpressionRow::tabChain() const {
    return {Velocity,   Pedal,   PedalLatch, Bend,    Modulation,
            ChannelBox, BankMsb, BankLsb,    Program, InputOnChannel};
}

void ExpressionRow::showProgram(int msb, int lsb, int program, const QString& name) {
    for (auto [box, value] :
         {std::pair{BankMsb, msb}, std::pair{BankLsb, lsb}, std::pair{Program, program}}) {
        const QSignalBlocker quiet(box);
        box->setValue(value);
    }
    const QString shown = ProgramName->fontMetrics().elidedText(name, Qt::ElideRight, ProgramName->width());
    ProgramName->setText(shown);
    ProgramName->setToolTip(name);
    Program->setAccessibleDescription(name);
}

void ExpressionRow::showPedal(bool down) {
    Pedal->setDown(down);
}

void ExpressionRow::showBend(int value) {
    const QSignalBlocker quiet(Bend);
    Bend->setValue(value);
}

void ExpressionRow::showModulation(int value) {
    const QSignalBlocker quiet(Modulation);
    Modulation->setValue(value);
}

void ExpressionRow::releaseLatch() {
    const QSignalBlocker quiet(PedalLatch);
    PedalLatch->setChecked(false);
}
