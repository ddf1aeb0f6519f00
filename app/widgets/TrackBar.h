#pragma once

#include <QSlider>

// A horizontal slider that behaves like a classic track bar: Up and Page Up lower the value like
// Left, Down and Page Down raise it like Right; changed() is emitted for every movement and once
// more, with the unchanged position, when a drag, a click on the track or a key press ends.
// Only the left button moves or focuses it (Qt's middle-button jump is off). The mouse wheel moves it only
// while it has the keyboard focus, one notch as one arrow key: away from the user as Up, towards as Down.
class TrackBar : public QSlider {
    Q_OBJECT

public:
    TrackBar(int maximum, int position, int tickInterval, QWidget* parent);

    int Position() const { return value(); }
    // Clamps into the range; when the position moves, changed() is emitted once before returning.
    void SetPosition(int position);

signals:
    void changed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    static bool isMovementKey(int key);

    int wheelRest_ = 0; // eighths of a degree turned towards the next notch
};
