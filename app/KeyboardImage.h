#pragma once

#include <QImage>
#include <QWidget>

// Shows the keyboard picture unscaled at its top-left corner and reports pointer events in picture
// pixels. A left press captures the pointer until the left button is released: meanwhile moves
// anywhere are reported, possibly outside the picture. A press of another button alone captures
// nothing, so moves outside the picture after it are not reported.
class KeyboardImage : public QWidget {
    Q_OBJECT

public:
    explicit KeyboardImage(QWidget* parent);

    void setPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }

signals:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void mouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage picture_;
    bool captured_ = false;
};
