/*
 * Brings key presses, mouse drags and calls from code together in one signal, changed(). Moves
 * made here by key or by code go through SetPosition() to setValue(), whose valueChanged is wired
 * to changed(), so a request that leaves the value where it was emits nothing. The release
 * handlers emit changed() directly, to mark the end of a gesture.
 */
#include "TrackBar.h"

#include <QKeyEvent>
#include <QMouseEvent>

TrackBar::TrackBar(int maximum, int position, int tickInterval, QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    setRange(0, maximum);
    setValue(position);
    setSingleStep(1);
    setPageStep(2);
    setTickInterval(tickInterval);
    setTickPosition(QSlider::TicksBelow);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QSlider::valueChanged, this, &TrackBar::changed);
}

void TrackBar::SetPosition(int position) {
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
        // From 1, this asks for 1 - 2 = -1, which SetPosition() clamps to 0.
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

void TrackBar::keyReleaseEvent(QKeyEvent* event) {
    if (isMovementKey(event->key())) {
        event->accept();
        // A held key can send auto-repeat releases; only the real one ends the movement.
        if (!event->isAutoRepeat())
            emit changed();
        return;
    }
    QSlider::keyReleaseEvent(event);
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event) {
    // The base class ends the drag first, so isSliderDown() is already false when changed() goes
    // out.
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit changed();
}
