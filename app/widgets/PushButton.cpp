#include "app/widgets/PushButton.h"

#include <QKeyEvent>

PushButton::PushButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
    setAutoDefault(false);
    setAccessibleName(text.trimmed());
}

bool PushButton::isEnter(const QKeyEvent* event) {
    // Qt clicks only default buttons on Enter and passes the key on otherwise, where a dialog's
    // default button could take it.
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void PushButton::keyPressEvent(QKeyEvent* event) {
    if (!isEnter(event)) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    const bool repeated =
        event->isAutoRepeat() || (enterReleasedAt_ != 0 && event->timestamp() == enterReleasedAt_);
    if (!repeated)
        click();
}

void PushButton::keyReleaseEvent(QKeyEvent* event) {
    if (isEnter(event)) {
        event->accept();
        if (!event->isAutoRepeat())
            enterReleasedAt_ = event->timestamp();
        return;
    }
    QPushButton::keyReleaseEvent(event);
}
