#pragma once

#include "keyboard/ComputerKeyMap.h"
#include "keyboard/KeyLabels.h"
#include "keyboard/KeyLights.h"

#include <QImage>
#include <QWidget>

#include <optional>

class QMouseEvent;

// Shows the keyboard picture unscaled at its top-left corner and reports pointer events in picture
// pixels, by rules of its own rather than Qt's, which hands every move to whichever widget got the
// first press of any button:
// - a press of the left, right or middle button over the picture is reported, each press of a
//   double-click included;
// - a left press there captures the pointer until the left button is released: meanwhile every
//   move and press anywhere is reported, possibly outside the picture;
// - otherwise moves over the picture are reported, with or without buttons held, unless the left
//   button is held from a press elsewhere.
// To see every event once, before Qt routes it, the picture watches its top-level window.
// The picture is drawn for the pixels of the screen it is shown on, and drawn again when the window's
// pixel ratio changes. For assistive technology it is the named "Piano keyboard, notes 35 to 81", whose
// value is the note played last. Keys that something holds are drawn pressed; a key that lights up or goes
// out repaints its own area alone.
class KeyboardImage : public QWidget {
    Q_OBJECT

public:
    explicit KeyboardImage(QWidget* parent);

    // As drawn for the last paint.
    const QImage& picture() const { return picture_; }
    KeyLights& lights() { return lights_; }

    int lastNote() const { return lastNote_; }
    // A note has sounded: assistive technology is told of the new value.
    void setLastNote(int note);

    // Puts on each key the label of the computer key that plays it, with the keys shifted by the
    // octave shift; none: no labels. A screen reader hears them as the picture's description.
    void setKeyLabels(std::optional<KeyLabels> labels);
    // The computer keys' map the labels show.
    void setKeyMap(ComputerKeyMap map);
    const std::optional<KeyLabels>& keyLabels() const { return keyLabels_; }
    void setOctaveShift(int shift);

signals:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void mouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);
    // The left button's capture ended.
    void leftReleased();
    // The pointer left the picture while nothing captured it.
    void pointerLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowPressed(const QMouseEvent& event);
    void windowMoved(const QMouseEvent& event);
    void windowReleased(const QMouseEvent& event);
    void labelsChanged();

    QImage picture_;
    KeyLights lights_;
    bool captured_ = false;
    int lastNote_ = 0; // none yet
    std::optional<KeyLabels> keyLabels_;
    ComputerKeyMap keyMap_ = ComputerKeyMap::standard();
    int octaveShift_ = 0;
};
