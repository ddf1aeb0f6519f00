#include "KeyLookup.h"
#include "KeyMap.h"
#include "KeyboardImage.h"
#include "KeyboardPicture.h"
#include "RadioGroup.h"
#include "Recording.h"
#include "Unit1.h"

#include <QAccessible>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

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

    std::unique_ptr<TForm1> form_;
    RecordingOutput* recording_ = nullptr;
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

QTEST_MAIN(TestKeyboardWindow)
#include "test_keyboard_window.moc"
