#include "app/window/KeyRouting.h"

#include "app/window/KeyboardImage.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QKeyEvent>
#include <QRadioButton>
#include <QWidget>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// A release counts a moment later, unless an auto-repeat's press cancels it meanwhile: under X11
// that press reaches the window up to about 2 ms after its release (measured under load).
constexpr auto RepeatPressWait = 20ms;

// The instrument box and the edit boxes take text: every key types there.
bool takesText(const QWidget* control) {
    return control && control->testAttribute(Qt::WA_InputMethodEnabled);
}

// Space is the sustain pedal where the focused control has no use for it: on a slider and a radio
// item. A push button keeps it for its own press.
bool leavesSpace(const QObject* control) {
    return qobject_cast<const QAbstractSlider*>(control) || qobject_cast<const QRadioButton*>(control);
}

} // namespace

KeyRouting::KeyRouting(QWidget* window, KeyboardImage* image, const KeyboardPanel& panel,
                       std::function<void()> pedalShown)
    : window_(window)
    , image_(image)
    , panel_(panel)
    , pedalShown_(std::move(pedalShown))
    , keys_(image->lights())
    , pedal_(image->lights()) {
    connect(qApp, &QApplication::focusChanged, this, &KeyRouting::focusMoved);
    qApp->installEventFilter(this);
    settle_.setSingleShot(true);
    settle_.setInterval(RepeatPressWait);
    connect(&settle_, &QTimer::timeout, this, [this] {
        keys_.settle();
        pedal_.settle();
        pedalShown_();
    });
}

KeyRouting::~KeyRouting() {
    // Deleting the window's controls moves the focus; the held keys are gone by then.
    disconnect(qApp, &QApplication::focusChanged, this, &KeyRouting::focusMoved);
    qApp->removeEventFilter(this);
}

bool KeyRouting::press(const QKeyEvent* event) {
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!plain || takesText(window_->focusWidget()) || !keys_.plays(event->nativeScanCode()))
        return false;
    // Repeats included: a key still held plays nothing again, and one let go when the focus went
    // strikes, although Qt may mark its next press as a repeat.
    keys_.press(event->nativeScanCode(), event->timestamp(), panel_);
    image_->setOctaveShift(keys_.octaveShift());
    return true;
}

void KeyRouting::release(const QKeyEvent* event) {
    if (event->isAutoRepeat())
        return;
    keys_.release(event->nativeScanCode(), event->timestamp());
    settle_.start();
}

void KeyRouting::releaseHeld() {
    keys_.releaseAll();
    pedal_.releaseHeld();
    pedalShown_();
}

void KeyRouting::forgetAll() {
    keys_.forgetAll();
    pedal_.forgetAll();
    pedalShown_();
}

void KeyRouting::focusMoved(QWidget*, QWidget* now) {
    if (!now || takesText(now))
        releaseHeld();
}

bool KeyRouting::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
        // Any other window opening (a menu, the instrument list, the error box) takes the keyboard.
        if (watched != window_ && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            releaseHeld();
        return false;
    case QEvent::ActivationChange:
        if (watched == window_ && !window_->isActiveWindow())
            releaseHeld();
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return watched == window_->focusWidget() && spaceKey(watched, static_cast<const QKeyEvent*>(event));
    default:
        return false;
    }
}

// Space on the focused control: true when it is the pedal's, kept from the control.
bool KeyRouting::spaceKey(QObject* watched, const QKeyEvent* key) {
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier)
        return false;
    const bool pedalKey = leavesSpace(watched);
    if (key->isAutoRepeat())
        return pedalKey;
    if (key->type() == QEvent::KeyPress) {
        if (!pedalKey)
            return false;
        pedal_.pressKey(key->timestamp());
        pedalShown_();
    } else if (pedal_.held(PedalSource::SpaceKey)) {
        // Wherever the focus went meanwhile (Tab to a button), the release lets the pedal up.
        pedal_.releaseKey(key->timestamp());
        settle_.start();
    }
    return pedalKey;
}

void KeyRouting::useKeyMap(ComputerKeyMap map) {
    keys_.releaseAll();
    keys_.setMap(std::move(map));
    image_->setKeyMap(keys_.map());
    image_->setOctaveShift(keys_.octaveShift());
}
