#pragma once

#include <QPushButton>

// A plain push button that is never a default button, clicked by the left mouse button, by Space,
// and by Return or keypad Enter while it has the keyboard focus: once per press of the key, however
// long it is held, and no other button.
class PushButton : public QPushButton {
    Q_OBJECT

public:
    PushButton(const QString& text, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    static bool isEnter(const QKeyEvent* event);
};
