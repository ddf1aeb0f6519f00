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

    // When the last Enter was released, in the window system's time (0: none). X11 sends a held
    // key's repeats as a release and a press at the same time; Qt sometimes takes such a pair for a
    // new press, when the press had not yet arrived as it handled the release.
    quint64 enterReleasedAt_ = 0;
};
