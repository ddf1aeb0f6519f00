#include "app/widgets/PatchComboBox.h"
#include "app/widgets/PushButton.h"
#include "app/widgets/RadioGroup.h"
#include "app/widgets/TrackBar.h"
#include "app/window/KeyboardImage.h"
#include "app/window/Unit1.h"
#include "keyboard/KeyLabels.h"
#include "keyboard/KeyLookup.h"
#include "keyboard/KeyboardLayout.h"
#include "keyboard/KeyboardPicture.h"
#include "tests/KeyMap.h"
#include "tests/LitNotes.h"
#include "tests/Recording.h"

#include <QAccessible>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>

// The keyboard played through the real window: pointer events go through Qt's delivery to the
// picture, the handlers, the lookup and the channel, and come back in the readouts.
class TestKeyboardWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pictureShownUnscaledAtTopLeft();
    void pictureDrawnAgainForAnotherRatio();
    void pointerOnEveryDevicePixel_data();
    void pointerOnEveryDevicePixel();
    void assistiveTechnologyHearsTheNotePlayed();
    void clickModePresses_data();
    void clickModePresses();
    void repeatedPressesAndDoubleClickEachStrike();
    void moveModeSoundsEachKeyOnArrival();
    void clickedKeyDoesNotSoundAgainInMoveMode();
    void eachModeIgnoresTheOtherEvent();
    void otherButtonsDoNotStrike();

    void rightPressCapturesNothing();
    void leftDragReportsPositionsOffThePicture();
    void leftPressOutsideThePictureBlocksItsMoves();
    void buttonHeldFromElsewhereStillPlays_data();
    void buttonHeldFromElsewhereStillPlays();

    void computerKeysPlayWhereTheFocusTakesNoText_data();
    void computerKeysPlayWhereTheFocusTakesNoText();
    void computerKeyRepeatsStrikeOnce_data();
    void computerKeyRepeatsStrikeOnce();
    void heldComputerKeysLetGoAtOnce_data();
    void heldComputerKeysLetGoAtOnce();
    void aKeyHeldWhenTheFocusWentStrikesAgain();

    void heldKeyLightsItsOwnAreaOnly_data();
    void heldKeyLightsItsOwnAreaOnly();
    void pointerLightsTheKeyItHolds();
    void midiInputLightsTheKeysItHolds();

    void keyLabelsChangeTheirAreasOnly();
    void keyLabelsMoveWithTheOctaveShift();
    void heldKeyKeepsItsLabelReadable_data();
    void heldKeyKeepsItsLabelReadable();

private:
    // A picture pixel in the window's coordinates.
    QPoint at(int x, int y) const { return form_->ImageKeyboard->mapTo(form_.get(), QPoint(x, y)); }
    QWindow* window() const { return form_->windowHandle(); }
    // Clicks "Click" (0) or "Move" (1) in the window.
    void chooseMode(int mode) {
        QRadioButton* item = form_->RadioGroupKeyStrike->item(mode);
        QTest::mouseClick(window(), Qt::LeftButton, {}, item->mapTo(form_.get(), item->rect().center()));
        QCOMPARE(form_->strikeMode(), mode);
    }
    QStringList readouts() const {
        return {form_->EditImageX->text(), form_->EditImageY->text(), form_->EditKey->text()};
    }
    // A key of the computer keyboard by its kernel key code, as the window system hands it to Qt.
    // Without a time, each event comes a millisecond after the one before.
    void computerKey(QEvent::Type type, int evdev, QChar character, Qt::KeyboardModifiers modifiers = {},
                     bool repeat = false, quint64 time = 0) {
        QKeyEvent event(type, character.toUpper().unicode(), modifiers, quint32(evdev + 8), 0, 0,
                        QString(character), repeat);
        event.setTimestamp(time ? time : ++time_);
        QCoreApplication::sendEvent(window(), &event);
    }
    void press(int evdev, QChar character) { computerKey(QEvent::KeyPress, evdev, character); }
    void release(int evdev, QChar character) { computerKey(QEvent::KeyRelease, evdev, character); }
    QList<int> litNotes() const { return ::litNotes(form_->ImageKeyboard->lights()); }
    // The picture as shown, in picture pixels.
    // A picture of device pixels sampled at one pixel a picture pixel, so pixels compare at any ratio:
    // picture pixel p is the first device pixel d with floor(d / ratio) = p.
    static QImage inPicturePixels(const QImage& image) {
        const QImage device = image.convertToFormat(QImage::Format_RGB32);
        const double ratio = image.devicePixelRatio();
        const auto first = [ratio](int p) { return static_cast<int>(std::ceil(p * ratio - 1e-9)); };
        QImage sampled(525, 140, QImage::Format_RGB32);
        for (int y = 0; y < 140; ++y) {
            for (int x = 0; x < 525; ++x)
                sampled.setPixel(x, y, device.pixel(first(x), first(y)));
        }
        return sampled;
    }
    QImage shownPicture() const { return inPicturePixels(form_->ImageKeyboard->grab().toImage()); }
    // The picture as at start, with nothing held, at the window's pixel ratio.
    QImage startPicture() const { return inPicturePixels(drawKeyboardPicture(form_->devicePixelRatioF())); }

    std::unique_ptr<TForm1> form_;
    RecordingOutput* recording_ = nullptr;
    quint64 time_ = 0;
};

void TestKeyboardWindow::init() {
    recording_ = openRecording();
    form_ = std::make_unique<TForm1>();
    ImageX = ImageY = CurrentKey = LastKey = 0;
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void TestKeyboardWindow::cleanup() {
    // No test leaves a button down, so the next window starts without a grab.
    form_.reset();
}

// On a screen of any pixel density the picture covers 525 x 140 pointer positions, drawn for the
// screen's pixels rather than scaled.
void TestKeyboardWindow::pictureShownUnscaledAtTopLeft() {
    QCOMPARE(form_->ImageKeyboard->size(), QSize(525, 140));
    const QImage shown = form_->ImageKeyboard->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = form_->devicePixelRatioF();
    QCOMPARE(shown.devicePixelRatio(), ratio);
    QCOMPARE(shown, drawKeyboardPicture(ratio));
}

// As when the window moves to a screen of another density: each paint at a new ratio gets the picture
// drawn for it, not the last one scaled.
void TestKeyboardWindow::pictureDrawnAgainForAnotherRatio() {
    for (const qreal ratio : {1.5, 2.0, 1.0, 1.25}) {
        QImage target((QSizeF(525, 140) * ratio).toSize(), QImage::Format_RGB32);
        target.setDevicePixelRatio(ratio);
        form_->ImageKeyboard->render(&target);
        QCOMPARE(target, drawKeyboardPicture(ratio));
        QCOMPARE(form_->ImageKeyboard->picture().devicePixelRatio(), ratio);
    }
}

void TestKeyboardWindow::pointerOnEveryDevicePixel_data() {
    QTest::addColumn<bool>("alongRow");
    QTest::addColumn<int>("line"); // the picture row or column swept along
    QTest::newRow("row 80, black keys") << true << 80;
    QTest::newRow("row 110, dividers") << true << 110;
    QTest::newRow("column 65, black key of 37") << false << 65;
    QTest::newRow("column 297, divider") << false << 297;
}

// A press on each device pixel along a line of the picture, at the window's pixel ratio: the
// readouts show the picture pixel drawn there (see the picture's test) and the key the key map has
// there.
void TestKeyboardWindow::pointerOnEveryDevicePixel() {
    QFETCH(bool, alongRow);
    QFETCH(int, line);
    const qreal ratio = form_->devicePixelRatioF();
    const QPointF origin = form_->ImageKeyboard->mapTo(form_.get(), QPointF(0, 0));
    const auto firstDevicePixel = [ratio](int picturePixel) {
        return static_cast<int>(std::ceil(picturePixel * ratio));
    };
    const int across = firstDevicePixel(line);
    const int end = firstDevicePixel(alongRow ? 525 : 140);
    for (int along = 0; along < end; ++along) {
        const QPoint device = alongRow ? QPoint(along, across) : QPoint(across, along);
        const QPointF position = origin + QPointF(device) / ratio;
        QMouseEvent press(QEvent::MouseButtonPress, position, position, position, Qt::LeftButton,
                          Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, position, position, position, Qt::LeftButton, {}, {});
        QCoreApplication::sendEvent(window(), &press);
        QCoreApplication::sendEvent(window(), &release);
        const int x = static_cast<int>(device.x() / ratio), y = static_cast<int>(device.y() / ratio);
        QCOMPARE(readouts(),
                 (QStringList{QString::number(x), QString::number(y), QString::number(keyMapNoteAt(x, y))}));
    }
}

// A screen reader finds the picture by name and follows, as its value, the note played last: a key
// struck on it or a note of a play routine, and no change for a press beside the keys.
void TestKeyboardWindow::assistiveTechnologyHearsTheNotePlayed() {
    QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(form_->ImageKeyboard);
    QVERIFY(picture && picture->valueInterface());
    QCOMPARE(picture->text(QAccessible::Name), "Piano keyboard, notes 35 to 81");
    QCOMPARE(picture->valueInterface()->currentValue().toInt(), 0);
    QTest::mouseClick(window(), Qt::LeftButton, {}, at(290, 110));
    QCOMPARE(picture->valueInterface()->currentValue().toInt(), 60);
    QTest::mouseClick(window(), Qt::LeftButton, {}, at(286, 30));
    QCOMPARE(picture->valueInterface()->currentValue().toInt(), 60);
    form_->showKey(72);
    QCOMPARE(picture->valueInterface()->currentValue().toInt(), 72);
}

void TestKeyboardWindow::clickModePresses_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<int>("note");

    const Qt::KeyboardModifiers none;
    QTest::newRow("left on 60") << Qt::LeftButton << none << QPoint(290, 110) << 60;
    QTest::newRow("right on 37, row 104") << Qt::RightButton << none << QPoint(65, 104) << 37;
    QTest::newRow("middle with Shift on 45")
        << Qt::MiddleButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << QPoint(136, 80) << 45;
    QTest::newRow("left with Ctrl+Alt on 35")
        << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier) << QPoint(33, 60)
        << 35;
    QTest::newRow("bottom-right corner of 81") << Qt::LeftButton << none << QPoint(495, 125) << 81;
    QTest::newRow("label of 60") << Qt::LeftButton << none << QPoint(286, 30) << 0;
    QTest::newRow("top-left pixel") << Qt::RightButton << none << QPoint(0, 0) << 0;
    QTest::newRow("bottom-right pixel") << Qt::LeftButton << none << QPoint(524, 139) << 0;
}

// Any of the three buttons, with any modifiers, strikes the key under it once; the release adds
// nothing.
void TestKeyboardWindow::clickModePresses() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QPoint, position);
    QFETCH(int, note);

    QTest::mouseClick(window(), button, modifiers, at(position.x(), position.y()));

    QCOMPARE(hexMessages(*recording_), note ? QList<QByteArray>{noteOnHex(note)} : QList<QByteArray>{});
    QCOMPARE(readouts(), (QStringList{QString::number(position.x()), QString::number(position.y()),
                                      QString::number(note)}));
}

void TestKeyboardWindow::repeatedPressesAndDoubleClickEachStrike() {
    for (int press = 0; press < 3; ++press) {
        QTest::mouseClick(window(), Qt::LeftButton, {}, at(290, 110));
        QCOMPARE(recording_->messages().size(), std::size_t(press + 1));
        QCOMPARE(form_->EditKey->text(), "60");
    }
    QTest::mouseDClick(window(), Qt::LeftButton, {}, at(305, 110));
    QCOMPARE(hexMessages(*recording_),
             (QList<QByteArray>{noteOnHex(60), noteOnHex(60), noteOnHex(60), noteOnHex(62), noteOnHex(62)}));
}

// Moves with no button held and with the left button held both play; only arriving on a key other
// than the last one sounds it, and "Key #" keeps its text when nothing new is found.
void TestKeyboardWindow::moveModeSoundsEachKeyOnArrival() {
    chooseMode(1);
    QCOMPARE(readouts(), (QStringList{"", "", ""}));

    const QStringList keys{"60", "62", "0", "0", "64"};
    const QList<QPoint> moves{{290, 110}, {305, 110}, {305, 40}, {305, 110}, {321, 110}};
    for (qsizetype i = 0; i < moves.size(); ++i) {
        QTest::mouseMove(window(), at(moves[i].x(), moves[i].y()));
        QCOMPARE(readouts(),
                 (QStringList{QString::number(moves[i].x()), QString::number(moves[i].y()), keys[i]}));
    }
    QCOMPARE(hexMessages(*recording_), (QList<QByteArray>{noteOnHex(60), noteOnHex(62), noteOnHex(64)}));

    QTest::mousePress(window(), Qt::LeftButton, {}, at(321, 110));
    QTest::mouseMove(window(), at(330, 100));
    QTest::mouseMove(window(), at(335, 100));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, at(335, 100));
    QCOMPARE(hexMessages(*recording_),
             (QList<QByteArray>{noteOnHex(60), noteOnHex(62), noteOnHex(64), noteOnHex(65)}));
    QCOMPARE(readouts(), (QStringList{"335", "100", "65"}));
}

void TestKeyboardWindow::clickedKeyDoesNotSoundAgainInMoveMode() {
    QTest::mouseClick(window(), Qt::LeftButton, {}, at(290, 110));
    chooseMode(1);
    QTest::mouseMove(window(), at(285, 100));
    QTest::mouseMove(window(), at(282, 120));
    QCOMPARE(hexMessages(*recording_), QList<QByteArray>{noteOnHex(60)});
    QTest::mouseMove(window(), at(275, 110));
    QCOMPARE(hexMessages(*recording_), (QList<QByteArray>{noteOnHex(60), noteOnHex(59)}));
}

// In Click mode a move changes no readout; in Move mode a press sounds nothing of its own.
void TestKeyboardWindow::eachModeIgnoresTheOtherEvent() {
    QTest::mouseClick(window(), Qt::LeftButton, {}, at(290, 110));
    QTest::mouseMove(window(), at(320, 100));
    QTest::mouseMove(window(), at(200, 20));
    QCOMPARE(readouts(), (QStringList{"290", "110", "60"}));

    chooseMode(1);
    QTest::mouseMove(window(), at(305, 110));
    QTest::mouseClick(window(), Qt::LeftButton, {}, at(305, 110));
    QTest::mouseClick(window(), Qt::RightButton, {}, at(305, 110));
    QCOMPARE(hexMessages(*recording_), (QList<QByteArray>{noteOnHex(60), noteOnHex(62)}));
}

void TestKeyboardWindow::otherButtonsDoNotStrike() {
    QTest::mouseClick(window(), Qt::BackButton, {}, at(290, 110));
    QTest::mouseClick(window(), Qt::ForwardButton, {}, at(305, 110));
    QCOMPARE(readouts(), (QStringList{"", "", ""}));
    QVERIFY(recording_->messages().empty());
}

// A right press on the picture captures nothing: moves off the picture while it is held run
// nothing, moves back over it do.
void TestKeyboardWindow::rightPressCapturesNothing() {
    chooseMode(1);
    QTest::mouseMove(window(), at(10, 10));
    QTest::mousePress(window(), Qt::RightButton, {}, at(10, 10));
    QTest::mouseMove(window(), at(-5, 10));
    QTest::mouseMove(window(), at(10, 150));
    QCOMPARE(readouts(), (QStringList{"10", "10", "0"}));
    QTest::mouseMove(window(), at(290, 110));
    QCOMPARE(readouts(), (QStringList{"290", "110", "60"}));
    QTest::mouseRelease(window(), Qt::RightButton, {}, at(290, 110));
}

// A left press on the picture captures the pointer until the left button goes up: moves anywhere
// report positions relative to the picture, negative ones too, and presses of other buttons there
// strike in Click mode.
void TestKeyboardWindow::leftDragReportsPositionsOffThePicture() {
    QTest::mousePress(window(), Qt::LeftButton, {}, at(10, 10));
    QTest::mousePress(window(), Qt::RightButton, {}, at(-20, -10));
    QCOMPARE(readouts(), (QStringList{"-20", "-10", "0"}));
    QTest::mouseRelease(window(), Qt::RightButton, {}, at(-20, -10));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, at(-20, -10));

    chooseMode(1);
    QTest::mousePress(window(), Qt::LeftButton, {}, at(10, 10));
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(window(), at(10 - 3 * step, 10 - 2 * step));
        QCOMPARE(readouts(),
                 (QStringList{QString::number(10 - 3 * step), QString::number(10 - 2 * step), "0"}));
    }
    QTest::mouseMove(window(), at(290, 110));
    QTest::mouseMove(window(), at(600, 80));
    QCOMPARE(readouts(), (QStringList{"600", "80", "0"}));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, at(600, 80));

    QTest::mouseMove(window(), at(-15, -5));
    QTest::mouseMove(window(), at(550, 100));
    QCOMPARE(readouts(), (QStringList{"600", "80", "0"}));
    QCOMPARE(hexMessages(*recording_), QList<QByteArray>{noteOnHex(60)});
}

// The left button pressed elsewhere and dragged over the picture plays nothing until released;
// moves over the other controls never do.
void TestKeyboardWindow::leftPressOutsideThePictureBlocksItsMoves() {
    chooseMode(1);
    QTest::mouseMove(window(), at(290, 110));
    const QPoint background = at(200, 150);
    QTest::mousePress(window(), Qt::LeftButton, {}, background);
    QTest::mouseMove(window(), at(305, 110));
    QTest::mouseMove(window(), at(321, 110));
    QCOMPARE(readouts(), (QStringList{"290", "110", "60"}));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, at(321, 110));
    QTest::mouseMove(window(), at(322, 110));
    QCOMPARE(readouts(), (QStringList{"322", "110", "64"}));

    QGroupBox* data = form_->GroupBox2;
    QTest::mouseMove(window(), data->mapTo(form_.get(), data->rect().center()));
    QTest::mouseMove(window(), background);
    QCOMPARE(readouts(), (QStringList{"322", "110", "64"}));
}

void TestKeyboardWindow::buttonHeldFromElsewhereStillPlays_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

// Only the left button captures: with another button held from a press beside the picture, moves
// over it play and presses of the left button there strike.
void TestKeyboardWindow::buttonHeldFromElsewhereStillPlays() {
    QFETCH(Qt::MouseButton, button);

    chooseMode(1);
    QTest::mousePress(window(), button, {}, at(200, 150));
    QTest::mouseMove(window(), at(290, 110));
    QCOMPARE(readouts(), (QStringList{"290", "110", "60"}));
    QTest::mouseRelease(window(), button, {}, at(290, 110));

    chooseMode(0);
    QTest::mousePress(window(), button, {}, at(200, 150));
    QTest::mouseClick(window(), Qt::LeftButton, {}, at(305, 110));
    QTest::mouseRelease(window(), button, {}, at(305, 110));
    QCOMPARE(hexMessages(*recording_), (QList<QByteArray>{noteOnHex(60), noteOnHex(62)}));
}

void TestKeyboardWindow::computerKeysPlayWhereTheFocusTakesNoText_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("plays");

    const Qt::KeyboardModifiers none;
    for (const char* control : {"TrackBarLoudness", "TrackBarTempo", "ButtonQuiet", "ButtonPlayTune"})
        QTest::newRow(control) << control << none << true;
    QTest::newRow("Click item") << "Click" << none << true;
    QTest::newRow("Key Sustain No item") << "No" << none << true;
    QTest::newRow("Shift on the slider")
        << "TrackBarLoudness" << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    QTest::newRow("Ctrl on the slider")
        << "TrackBarLoudness" << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    QTest::newRow("Alt on a button") << "ButtonQuiet" << Qt::KeyboardModifiers(Qt::AltModifier) << false;
    QTest::newRow("Meta on a button") << "ButtonQuiet" << Qt::KeyboardModifiers(Qt::MetaModifier) << false;
    QTest::newRow("instrument box") << "ComboBoxPatch" << none << false;
    QTest::newRow("Instrument # box") << "EditInstrument" << none << false;
    QTest::newRow("Image Y box") << "EditImageY" << none << false;
}

// A chord of two keys and its releases through the window: the notes go out as clicks' notes do and
// "Key #" shows the last, but the picture's last key stays as it was. Boxes that take text type.
void TestKeyboardWindow::computerKeysPlayWhereTheFocusTakesNoText() {
    QFETCH(QString, focus);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, plays);

    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QWidget* control = form_->findChild<QWidget*>(focus);
    if (!control) {
        const auto items = form_->findChildren<QRadioButton*>();
        control = *std::ranges::find(items, focus, &QRadioButton::text);
    }
    control->setFocus(Qt::TabFocusReason);
    const int tempo = form_->TrackBarTempo->Position();

    computerKey(QEvent::KeyPress, KEY_Z, 'z', modifiers);
    computerKey(QEvent::KeyPress, KEY_Q, 'q', modifiers);
    computerKey(QEvent::KeyRelease, KEY_Z, 'z', modifiers);
    computerKey(QEvent::KeyRelease, KEY_Q, 'q', modifiers);

    QCOMPARE(QApplication::focusWidget(), control);
    QCOMPARE(form_->TrackBarTempo->Position(), tempo);
    if (plays) {
        QTRY_COMPARE(hexMessages(*recording_),
                     (QList<QByteArray>{noteOnHex(48), noteOnHex(60), "80 30 64", "80 3c 64"}));
        QCOMPARE(form_->EditKey->text(), "60");
    } else {
        QVERIFY(recording_->messages().empty());
        QCOMPARE(form_->EditKey->text(), "");
    }
    QCOMPARE(LastKey, 0);
    QCOMPARE(CurrentKey, 0);
    const bool types = !plays && modifiers == Qt::NoModifier;
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        QCOMPARE(edit->text().endsWith("zq"), types);
    if (auto* box = qobject_cast<QComboBox*>(control))
        QCOMPARE(box->currentText().endsWith("zq"), types);
}

void TestKeyboardWindow::computerKeyRepeatsStrikeOnce_data() {
    QTest::addColumn<bool>("releases"); // each repeat a release and a press at one time, as X11 sends them
    QTest::addColumn<bool>("marked");   // Qt marks them as repeats

    QTest::newRow("marked presses") << false << true;
    QTest::newRow("unmarked presses") << false << false;
    QTest::newRow("marked release and press pairs") << true << true;
    QTest::newRow("unmarked release and press pairs") << true << false;
}

void TestKeyboardWindow::computerKeyRepeatsStrikeOnce() {
    QFETCH(bool, releases);
    QFETCH(bool, marked);

    press(KEY_X, 'x');
    for (int i = 0; i < 5; ++i) {
        const quint64 time = ++time_;
        if (releases)
            computerKey(QEvent::KeyRelease, KEY_X, 'x', {}, marked, time);
        computerKey(QEvent::KeyPress, KEY_X, 'x', {}, marked, time);
        QCoreApplication::processEvents();
    }
    QCOMPARE(hexMessages(*recording_), QList<QByteArray>{noteOnHex(50)});
    QCOMPARE(litNotes(), QList<int>{50});
    release(KEY_X, 'x');
    QTRY_COMPARE(hexMessages(*recording_), (QList<QByteArray>{noteOnHex(50), "80 32 64"}));
    QCOMPARE(litNotes(), QList<int>{});
}

// A key repeating when another window takes the focus: its release goes to that window, and Qt's X11
// code marks the key's next press here as a repeat too. That press is a new strike all the same.
void TestKeyboardWindow::aKeyHeldWhenTheFocusWentStrikesAgain() {
    QWidget other;
    other.setWindowTitle("another window");
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    form_->TrackBarLoudness->setFocus(Qt::TabFocusReason);
    press(KEY_Z, 'z');
    for (int i = 0; i < 3; ++i) {
        const quint64 time = ++time_;
        computerKey(QEvent::KeyRelease, KEY_Z, 'z', {}, true, time);
        computerKey(QEvent::KeyPress, KEY_Z, 'z', {}, true, time);
    }
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QCOMPARE(hexMessages(*recording_), (QList<QByteArray>{noteOnHex(48), "80 30 64"}));
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    computerKey(QEvent::KeyPress, KEY_Z, 'z', {}, true);
    QCOMPARE(hexMessages(*recording_), (QList<QByteArray>{noteOnHex(48), "80 30 64", noteOnHex(48)}));
    QCOMPARE(litNotes(), QList<int>{48});
    release(KEY_Z, 'z');
    QTRY_COMPARE(hexMessages(*recording_).size(), 4);
    QCOMPARE(hexMessages(*recording_).back(), "80 30 64");
}

void TestKeyboardWindow::heldComputerKeysLetGoAtOnce_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("messages"); // what goes out after the two note-ons

    for (const char* cause : {"focus into the instrument box", "focus into an edit box",
                              "window loses the focus", "a menu opens", "the error box opens"})
        QTest::newRow(cause) << cause << 2;
    QTest::newRow("All Quiet") << "All Quiet" << 47;
    QTest::newRow("Escape") << "Escape" << 47;
}

// Keys held on the slider, then something takes their releases away: their notes end at once, their
// keys go out, and the releases that come later send nothing more.
void TestKeyboardWindow::heldComputerKeysLetGoAtOnce() {
    QFETCH(QString, what);
    QFETCH(int, messages);

    QWidget other;
    other.setWindowTitle("another window");
    if (what == "window loses the focus") {
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
    }
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    form_->TrackBarLoudness->setFocus(Qt::TabFocusReason);
    press(KEY_Z, 'z');
    press(KEY_2, '2');
    QCOMPARE(litNotes(), (QList<int>{48, 61}));

    QMenu menu(form_.get());
    menu.addAction("an item");
    QMessageBox box(QMessageBox::Critical, "velorin", "an error");
    if (what == "focus into the instrument box")
        form_->ComboBoxPatch->setFocus(Qt::MouseFocusReason);
    else if (what == "focus into an edit box")
        form_->EditImageX->setFocus(Qt::TabFocusReason);
    else if (what == "window loses the focus") {
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    } else if (what == "a menu opens")
        menu.popup(form_->mapToGlobal(QPoint(300, 200)));
    else if (what == "the error box opens")
        box.show();
    else if (what == "All Quiet")
        QTest::mouseClick(window(), Qt::LeftButton, {}, form_->ButtonQuiet->geometry().center());
    else {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, KEY_ESC + 8, 0, 0, "\x1b");
        QCoreApplication::sendEvent(window(), &escape);
    }

    QList<QByteArray> expected{noteOnHex(48), noteOnHex(61)};
    if (messages == 2)
        expected << "80 3d 64"
                 << "80 30 64";
    else {
        for (int note = 35; note <= 81; ++note)
            expected << "80 " + QByteArray::number(note, 16) + " 64";
    }
    QCOMPARE(hexMessages(*recording_), expected);
    QCOMPARE(litNotes(), QList<int>{});
    QCOMPARE(shownPicture(), startPicture());

    menu.close();
    box.close();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    form_->TrackBarLoudness->setFocus(Qt::TabFocusReason);
    release(KEY_Z, 'z');
    release(KEY_2, '2');
    QCoreApplication::processEvents();
    QCOMPARE(hexMessages(*recording_), expected);
}

void TestKeyboardWindow::heldKeyLightsItsOwnAreaOnly_data() {
    QTest::addColumn<int>("note");
    QTest::addColumn<int>("evdev"); // a computer key that plays it, or 0
    QTest::addColumn<QChar>("character");

    for (const KeyMapEntry& key : KeyMap)
        QTest::addRow("%d by the pointer", key.note) << key.note << 0 << QChar();
    QTest::newRow("48 by Z") << 48 << KEY_Z << QChar('z');
    QTest::newRow("61 by L") << 61 << KEY_L << QChar('l');
    QTest::newRow("79 by ]") << 79 << KEY_RIGHTBRACE << QChar(']');
}

// While a key is held, the picture differs from the start picture inside that key's outline only,
// in most of its pixels, with a white key's letter still black (its smoothed edge, drawn from the font
// at other pixel ratios, takes the tint); let go, it is the start picture again.
void TestKeyboardWindow::heldKeyLightsItsOwnAreaOnly() {
    QFETCH(int, note);
    QFETCH(int, evdev);
    QFETCH(QChar, character);

    const KeyMapEntry& key = *std::ranges::find(KeyMap, note, &KeyMapEntry::note);
    const QImage start = startPicture();
    if (evdev) {
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        press(evdev, character);
    } else
        QTest::mousePress(window(), Qt::LeftButton, {}, at(key.hitLeft, key.hitBottom()));
    QCOMPARE(litNotes(), QList<int>{note});

    const QImage held = shownPicture();
    const int bottom = key.kind == KeyMapEntry::Black ? 105 : 125;
    int changed = 0;
    for (int y = 0; y < 140; ++y) {
        for (int x = 0; x < 525; ++x) {
            const bool inside = key.drawnLeft <= x && x <= key.drawnRight && 60 <= y && y <= bottom;
            if (held.pixel(x, y) == start.pixel(x, y))
                continue;
            QVERIFY2(inside, qPrintable(QStringLiteral("pixel (%1, %2) changed").arg(x).arg(y)));
            QVERIFY2(start.pixel(x, y) != qRgb(0, 0, 0) || key.kind == KeyMapEntry::Black,
                     qPrintable(QStringLiteral("letter pixel (%1, %2) changed").arg(x).arg(y)));
            ++changed;
        }
    }
    const int keyPixels = (key.drawnRight - key.drawnLeft + 1) * (bottom - 60 + 1);
    QVERIFY2(changed > keyPixels / 2, qPrintable(QStringLiteral("%1 of %2").arg(changed).arg(keyPixels)));

    if (evdev)
        release(evdev, character);
    else
        QTest::mouseRelease(window(), Qt::LeftButton, {}, at(key.hitLeft, key.hitBottom()));
    QTRY_COMPARE(litNotes(), QList<int>{});
    QCOMPARE(shownPicture(), start);
}

// "Click" lights the key of a left press until the button goes up; "Move" lights the key under the
// pointer, and nothing once it is off the keys or off the picture.
void TestKeyboardWindow::pointerLightsTheKeyItHolds() {
    QTest::mouseClick(window(), Qt::RightButton, {}, at(290, 110));
    QCOMPARE(litNotes(), QList<int>{});
    QTest::mousePress(window(), Qt::LeftButton, {}, at(290, 110));
    QTest::mouseMove(window(), at(305, 110));
    QTest::mouseMove(window(), at(305, 200));
    QCOMPARE(litNotes(), QList<int>{60});
    QTest::mouseRelease(window(), Qt::LeftButton, {}, at(305, 200));
    QCOMPARE(litNotes(), QList<int>{});

    chooseMode(1);
    QTest::mouseMove(window(), at(290, 110));
    QCOMPARE(litNotes(), QList<int>{60});
    QTest::mouseMove(window(), at(297, 80));
    QCOMPARE(litNotes(), QList<int>{61});
    QTest::mouseMove(window(), at(297, 40));
    QCOMPARE(litNotes(), QList<int>{});
    QTest::mouseMove(window(), at(321, 110));
    QCOMPARE(litNotes(), QList<int>{64});
    QGroupBox* data = form_->GroupBox2;
    QTest::mouseMove(window(), data->mapTo(form_.get(), data->rect().center()));
    QCOMPARE(litNotes(), QList<int>{});
    QCOMPARE(shownPicture(), startPicture());
}

// The input says, for each message, whether a note is still held on any of its channels: a key stays
// lit beside another source's hold, "held" said twice is one hold, and notes outside the picture are
// nothing to it. Let go, the picture is the start picture again.
void TestKeyboardWindow::midiInputLightsTheKeysItHolds() {
    emit form_->inputKeyHeld(60, true);
    emit form_->inputKeyHeld(60, true);
    emit form_->inputKeyHeld(64, true);
    emit form_->inputKeyHeld(90, true);
    QCOMPARE(litNotes(), (QList<int>{60, 64}));
    QTest::mousePress(window(), Qt::LeftButton, {}, at(290, 110)); // 60, from the pointer too
    emit form_->inputKeyHeld(60, false);
    QCOMPARE(litNotes(), (QList<int>{60, 64}));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, at(290, 110));
    QCOMPARE(litNotes(), QList<int>{64});
    emit form_->inputKeyHeld(64, false);
    QCOMPARE(litNotes(), QList<int>{});
    QTRY_COMPARE(shownPicture(), startPicture());
}

// Without a keyboard map to read (no X server here) the keys carry the US letters. Each key that a
// computer key plays shows its label within its label area, and nothing else of the picture changes;
// turned off, the picture is the start picture again, and so is what a screen reader hears.
void TestKeyboardWindow::keyLabelsChangeTheirAreasOnly() {
    QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(form_->ImageKeyboard);
    QCOMPARE(picture->text(QAccessible::Description), QString());
    QVERIFY(!form_->findChild<KeyboardLayout*>()); // nothing reads the keyboard map
    const QImage start = startPicture();
    form_->ShowKeyLabels(true);
    QVERIFY(form_->keyLabelsShown());
    QTRY_VERIFY(shownPicture() != start);
    const QImage labelled = shownPicture();

    QRegion labelAreas;
    int labelledNotes = 0;
    for (std::int32_t note = 35; note <= 81; ++note) {
        if (KeyLabels::us().labelFor(note, 0).isEmpty())
            continue;
        ++labelledNotes;
        const QRect area = keyLabelArea(note);
        labelAreas += area;
        int changed = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                changed += labelled.pixel(x, y) != start.pixel(x, y);
        }
        QVERIFY2(changed >= 4, qPrintable(QStringLiteral("note %1: %2 pixels").arg(note).arg(changed)));
    }
    QCOMPARE(labelledNotes, 32); // notes 48 to 79
    for (int y = 0; y < 140; ++y) {
        for (int x = 0; x < 525; ++x) {
            if (labelled.pixel(x, y) != start.pixel(x, y))
                QVERIFY2(labelAreas.contains(QPoint(x, y)),
                         qPrintable(QStringLiteral("pixel (%1, %2) changed").arg(x).arg(y)));
        }
    }
    const QString heard = picture->text(QAccessible::Description);
    QVERIFY2(heard.startsWith("Computer keys: Z plays 48, S plays 49, ") &&
                 heard.contains(", Q plays 60, ") && heard.endsWith(", ] plays 79"),
             qPrintable(heard));

    form_->ShowKeyLabels(false);
    QTRY_COMPARE(shownPicture(), start);
    QCOMPARE(picture->text(QAccessible::Description), QString());
    QVERIFY(!form_->findChild<KeyboardLayout*>());
}

// The keypad's + moves every label an octave up with the notes: Q's to 72, Z's to 60; the keys below
// 60 are out of every computer key's reach and lose theirs. - brings them back.
void TestKeyboardWindow::keyLabelsMoveWithTheOctaveShift() {
    const QImage start = startPicture();
    const auto inArea = [](const QImage& image, std::int32_t note) { return image.copy(keyLabelArea(note)); };
    form_->ShowKeyLabels(true);
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QTRY_VERIFY(inArea(shownPicture(), 48) != inArea(start, 48));
    const QImage before = shownPicture();
    QCOMPARE(inArea(before, 81), inArea(start, 81));

    press(KEY_KPPLUS, '+');
    release(KEY_KPPLUS, '+');
    QTRY_COMPARE(inArea(shownPicture(), 48), inArea(start, 48));
    const QImage shifted = shownPicture();
    for (const std::int32_t note : {48, 52, 59})
        QCOMPARE(inArea(shifted, note), inArea(start, note));
    for (const std::int32_t note : {60, 72, 81})
        QVERIFY(inArea(shifted, note) != inArea(start, note));
    const QString heard =
        QAccessible::queryAccessibleInterface(form_->ImageKeyboard)->text(QAccessible::Description);
    QVERIFY2(heard.startsWith("Computer keys: Z plays 60, ") && heard.contains(", Q plays 72, ") &&
                 heard.endsWith(", Y plays 81"),
             qPrintable(heard));
    press(KEY_Q, 'q');
    QCOMPARE(hexMessages(*recording_).last(), QByteArray("90 48 64")); // 72
    release(KEY_Q, 'q');

    press(KEY_KPMINUS, '-');
    release(KEY_KPMINUS, '-');
    QTRY_COMPARE(shownPicture(), before);
}

void TestKeyboardWindow::heldKeyKeepsItsLabelReadable_data() {
    QTest::addColumn<int>("note");
    QTest::newRow("white, Q") << 60;
    QTest::newRow("black, 2") << 61;
    QTest::newRow("white, E") << 64;
}

// A key held lit keeps its label standing out from the tint: dark on the light blue of a white key,
// light on the mid blue of a black one.
void TestKeyboardWindow::heldKeyKeepsItsLabelReadable() {
    QFETCH(int, note);
    form_->ShowKeyLabels(true);
    const KeyMapEntry& key = *std::ranges::find(KeyMap, note, &KeyMapEntry::note);
    QTest::mousePress(window(), Qt::LeftButton, {}, at(key.hitLeft, key.hitBottom()));
    QCOMPARE(litNotes(), QList<int>{note});
    QTRY_VERIFY(shownPicture() != startPicture());
    const QImage held = shownPicture();
    const QRect area = keyLabelArea(note);
    int darkest = 255, lightest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            darkest = std::min(darkest, qGray(held.pixel(x, y)));
            lightest = std::max(lightest, qGray(held.pixel(x, y)));
        }
    }
    const QString grey = QStringLiteral("darkest %1, lightest %2").arg(darkest).arg(lightest);
    if (key.kind == KeyMapEntry::White)
        QVERIFY2(darkest < 100 && lightest > 170, qPrintable(grey));
    else
        QVERIFY2(lightest > 200 && darkest < 110, qPrintable(grey));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, at(key.hitLeft, key.hitBottom()));
}

QTEST_MAIN(TestKeyboardWindow)
#include "test_keyboard_window.moc"
