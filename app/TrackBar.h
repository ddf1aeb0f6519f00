#pragma once

#include <QSlider>

// A horizontal slider that behaves like a classic track bar: Up and Page Up lower the value like
// Left, Down and Page Down raise it like Right; changed() is emitted for every movement and once
// more, with the unchanged position, when a drag, a click on the track or a key press ends.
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
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static bool isMovementKey(int key);
};
