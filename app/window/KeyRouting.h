#pragma once

#include "keyboard/ComputerKeys.h"
#include "keyboard/SustainPedal.h"

#include <QObject>
#include <QTimer>

#include <functional>

class KeyboardImage;
struct KeyboardPanel;
class QKeyEvent;
class QWidget;

// Routes the computer keyboard to the notes and the sustain pedal: keys the focused control has no use
// for play, Space is the pedal on the controls that leave it free, and held keys are let go wherever
// their releases could get lost (a box that takes text, another window, a menu or the error box).
class KeyRouting : public QObject {
public:
    // `pedalShown` runs whenever the pedal may be shown otherwise than before.
    KeyRouting(QWidget* window, KeyboardImage* image, const KeyboardPanel& panel,
               std::function<void()> pedalShown);
    ~KeyRouting() override;

    // A key press that reached the window; false when it plays nothing, for the window to handle.
    bool press(const QKeyEvent* event);
    void release(const QKeyEvent* event);
    // Lets go of what the keys and the Space pedal hold (a note-off each).
    void releaseHeld();
    // Forgets what they hold without a word: All Quiet has ended every note.
    void forgetAll();

    // The keys play by `map` from now on, and the picture's labels follow it; held keys are let go.
    void useKeyMap(ComputerKeyMap map);

    SustainPedal& pedal() { return pedal_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusMoved(QWidget* old, QWidget* now);
    bool spaceKey(QObject* watched, const QKeyEvent* key);

    QWidget* window_;
    KeyboardImage* image_;
    const KeyboardPanel& panel_;
    std::function<void()> pedalShown_;
    ComputerKeys keys_;
    SustainPedal pedal_;
    QTimer settle_;
};
