/*
 * Turns keys, the left mouse button and the wheel into clamped moves of a horizontal slider. Moves
 * by key and wheel go through SetPosition(), and a drag through QSlider; either way valueChanged
 * is what emits changed() for a real move. The release handlers and the wheel emit changed() once
 * more to mark the end of the action, so a listener has to cope with a position it has already
 * seen.
 */
#include "app/widgets/TrackBar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

TrackBar::TrackBar(int maximum, int position, int tickInterval, QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    setRange(0, maximum);
    setValue(position);
    setSingleStep(1);
    setPageStep(2);
    setTickInterval(tickInterval);
    setTickPosition(QSlider::TicksBelow);
    // A tab stop, focused by a left press only (see mousePressEvent): Qt would focus it on a press
    // of any button.
    setFocusPolicy(Qt::TabFocus);
    // Connected after setValue(), so the starting position is not reported as a change.
    connect(this, &QSlider::valueChanged, this, &TrackBar::changed);
}

void TrackBar::SetPosition(int position) {
    // With a range of 0 to 10, a page step up from 9 asks for 11 and stops at 10; from 10 it
    // leaves the value alone and valueChanged stays silent.
    setValue(std::clamp(position, minimum(), maximum()));
}

bool TrackBar::isMovementKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

void TrackBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        SetPosition(value() - singleStep());
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        SetPosition(value() + singleStep());
        break;
    case Qt::Key_PageUp:
        SetPosition(value() - pageStep());
        break;
    case Qt::Key_PageDown:
        SetPosition(value() + pageStep());
        break;
    case Qt::Key_Home:
        SetPosition(minimum());
        break;
    case Qt::Key_End:
        SetPosition(maximum());
        break;
    default:
        QSlider::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Has to cover the same keys as keyPressEvent(). A held key's repeated releases are swallowed
// without a signal, so the closing changed() comes once, when the key really goes up, even if the
// press could not move the thumb.
void TrackBar::keyReleaseEvent(QKeyEvent* event) {
    if (isMovementKey(event->key())) {
        event->accept();
        if (!event->isAutoRepeat())
            emit changed();
        return;
    }
    QSlider::keyReleaseEvent(event);
}

void TrackBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    QSlider::mousePressEvent(event);
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event) {
    // QSlider ends the drag first, so listeners of the closing changed() find the slider no longer
    // held down.
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit changed();
}

void TrackBar::wheelEvent(QWheelEvent* event) {
    // Unfocused, the wheel goes on to the parent, which does nothing with it.
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    event->accept();
    constexpr int notch = QWheelEvent::DefaultDeltasPerStep;
    // Fine wheels send parts of a notch, which add up here. With a notch of 120, three turns of 50
    // give 150: one step, and 30 is kept for the next event. A turn the other way counts against
    // the rest.
    wheelRest_ += event->angleDelta().y();
    // Each whole notch is one key press and its release: the move, then the same position again.
    while (wheelRest_ >= notch || wheelRest_ <= -notch) {
        const int away = wheelRest_ > 0 ? 1 : -1;
        wheelRest_ -= away * notch;
        SetPosition(value() - away * singleStep());
        emit changed();
    }
}
