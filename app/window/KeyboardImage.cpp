#include "app/window/KeyboardImage.h"

#include "keyboard/KeyboardPicture.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QWindow>

#include <cmath>
#include <utility>

namespace {

QPoint windowPixel(const QMouseEvent& event) {
    const QPointF position = event.position();
    return {static_cast<int>(std::floor(position.x())), static_cast<int>(std::floor(position.y()))};
}

} // namespace

KeyboardImage::KeyboardImage(QWidget* parent)
    : QWidget(parent)
    , lights_([this](std::int32_t note) { update(keyArea(note)); }) {
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleName(QStringLiteral("Piano keyboard, notes 35 to 81"));
}

void KeyboardImage::setLastNote(int note) {
    lastNote_ = note;
    QAccessibleValueChangeEvent event(this, note);
    QAccessible::updateAccessibility(&event);
}

void KeyboardImage::setKeyLabels(std::optional<KeyLabels> labels) {
    if (labels == keyLabels_)
        return;
    keyLabels_ = std::move(labels);
    labelsChanged();
}

void KeyboardImage::setKeyMap(ComputerKeyMap map) {
    keyMap_ = std::move(map);
    if (keyLabels_)
        labelsChanged();
}

void KeyboardImage::setOctaveShift(int shift) {
    if (std::exchange(octaveShift_, shift) != shift && keyLabels_)
        labelsChanged();
}

void KeyboardImage::labelsChanged() {
    QStringList keys;
    if (keyLabels_) {
        for (std::int32_t note = LowestNote; note <= HighestNote; ++note) {
            if (const QString label = keyLabels_->labelFor(note, octaveShift_, keyMap_); !label.isEmpty())
                keys << QStringLiteral("%1 plays %2").arg(label).arg(note);
        }
    }
    setAccessibleDescription(keys.isEmpty() ? QString() : "Computer keys: " + keys.join(", "));
    update();
}

void KeyboardImage::paintEvent(QPaintEvent* event) {
    // Drawn for the pixels painted on, which the painter's scale to device pixels gives: Qt repaints
    // the whole window when it moves to a screen of another pixel density, and a rendering into an
    // image may ask for yet another.
    QPainter painter(this);
    const qreal ratio = painter.deviceTransform().m11();
    if (picture_.isNull() || picture_.devicePixelRatio() != ratio)
        picture_ = drawKeyboardPicture(ratio);
    painter.drawImage(QPoint(0, 0), picture_);
    if (keyLabels_) {
        for (std::int32_t note = LowestNote; note <= HighestNote; ++note) {
            if (event->region().intersects(keyLabelArea(note)))
                drawKeyLabel(painter, note, keyLabels_->labelFor(note, octaveShift_, keyMap_));
        }
    }
    for (std::int32_t note = LowestNote; note <= HighestNote; ++note) {
        if (!event->region().intersects(keyArea(note)))
            continue;
        if (lights_.lit(note))
            paintLitKey(painter, note);
        else if (lights_.pedalHeld(note))
            paintPedalKey(painter, note);
    }
}

void KeyboardImage::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (!captured_)
        emit pointerLeft();
}

void KeyboardImage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The top-level window exists once it is shown; installing the filter again replaces it.
    if (QWindow* handle = window()->windowHandle())
        handle->installEventFilter(this);
}

bool KeyboardImage::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    // The second press of a double-click comes as a press followed by a double-click event; the
    // press alone stands for it.
    case QEvent::MouseButtonPress:
        windowPressed(*static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseMove:
        windowMoved(*static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonRelease:
        windowReleased(*static_cast<QMouseEvent*>(event));
        break;
    default:
        break;
    }
    return false;
}

void KeyboardImage::windowPressed(const QMouseEvent& event) {
    const Qt::MouseButton button = event.button();
    if (button != Qt::LeftButton && button != Qt::RightButton && button != Qt::MiddleButton)
        return;
    const QPoint inWindow = windowPixel(event);
    if (!captured_ && window()->childAt(inWindow) != this)
        return;
    if (button == Qt::LeftButton)
        captured_ = true;
    const QPoint at = inWindow - mapTo(window(), QPoint(0, 0));
    emit mouseDown(button, event.modifiers(), at.x(), at.y());
}

void KeyboardImage::windowMoved(const QMouseEvent& event) {
    // A release the window never saw (the grab was lost meanwhile) ends the capture too.
    if (!event.buttons().testFlag(Qt::LeftButton) && std::exchange(captured_, false))
        emit leftReleased();
    // Without the capture, a held left button was pressed elsewhere: its moves run nothing.
    const QPoint inWindow = windowPixel(event);
    if (!captured_ && (event.buttons().testFlag(Qt::LeftButton) || window()->childAt(inWindow) != this))
        return;
    const QPoint at = inWindow - mapTo(window(), QPoint(0, 0));
    emit mouseMove(event.buttons(), event.modifiers(), at.x(), at.y());
}

void KeyboardImage::windowReleased(const QMouseEvent& event) {
    if (event.button() == Qt::LeftButton && std::exchange(captured_, false))
        emit leftReleased();
}
