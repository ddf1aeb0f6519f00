/*
 * Paints the stored picture and turns mouse events into signals with whole-pixel positions, with
 * `captured_` deciding whether moves outside the widget are passed on.
 */
#include "KeyboardImage.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// Rounds down, not towards zero: -0.5 becomes -1 and so stays outside the picture, where a plain
// cast would give 0.
QPoint picturePixel(const QMouseEvent* event) {
    const QPointF position = event->position();
    return {static_cast<int>(std::floor(position.x())), static_cast<int>(std::floor(position.y()))};
}

} // namespace

KeyboardImage::KeyboardImage(QWidget* parent)
    : QWidget(parent) {
    // Without tracking, Qt would deliver moves only while a button is held.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void KeyboardImage::setPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

void KeyboardImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), picture_);
}

void KeyboardImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        captured_ = true;
    const QPoint at = picturePixel(event);
    emit mouseDown(event->button(), event->modifiers(), at.x(), at.y());
}

void KeyboardImage::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends a double click in place of the second press, which would otherwise go unreported.
    mousePressEvent(event);
}

void KeyboardImage::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = picturePixel(event);
    // Qt keeps delivering moves to this widget while any button pressed here is held; only a
    // left-button capture may report positions outside the picture.
    if (!captured_ && !rect().contains(at))
        return;
    emit mouseMove(event->buttons(), event->modifiers(), at.x(), at.y());
}

void KeyboardImage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        captured_ = false;
}
