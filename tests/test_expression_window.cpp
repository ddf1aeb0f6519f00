// The expression row in the real window, in the program's look: hidden it changes nothing, shown every
// control is named, in the tab order and readable, and what its controls and the Space key send.
#include "app/widgets/ClassicLook.h"
#include "app/widgets/PatchComboBox.h"
#include "app/widgets/PushButton.h"
#include "app/widgets/RadioGroup.h"
#include "app/widgets/TrackBar.h"
#include "app/window/ExpressionRow.h"
#include "app/window/KeyboardImage.h"
#include "app/window/Unit1.h"
#include "keyboard/KeyLookup.h"
#include "keyboard/KeyboardPicture.h"
#include "keyboard/SustainPedal.h"
#include "midi/Instruments.h"
#include "tests/Contrast.h"
#include "tests/LitNotes.h"
#include "tests/Recording.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QWindow>

// Drives a real, shown and active TForm1 with mouse and key events, then checks the widgets'
// state, the grabbed picture and the messages that reached a recording output, written as hex.
// Most tests call showRow() first, since the row does not exist until it is asked for, and then
// act through its public controls or through points of the window. Tests share nothing but the
// program's global settings, which init() and cleanup() set back around a fresh window. Where a
// message may come after the event that caused it, the check polls; elsewhere it must already be
// there.
class TestExpressionWindow : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these three by name: initTestCase() runs once, init() and cleanup() round each
    // test function and, for a data-driven one, round each row.
    void initTestCase();
    void init();
    void cleanup();

    void hiddenRowLeavesTheWindowAsItWas();
    // Paired with the test by name: the function ending in _data fills the table, and the test
    // then runs once for each row.
    void shownRowNamesEveryControl_data();
    void shownRowNamesEveryControl();
    void controlsFitTheRowApart();
    void programNameStandsBesideTheProgram();
    void wheelsShowAFocusFrameThatStandsOut_data();
    void wheelsShowAFocusFrameThatStandsOut();
    void rowFollowsTheWindowsOwnControlsInTabOrder();
    void spaceIsThePedalAndTintsReleasedKeys_data();
    void spaceIsThePedalAndTintsReleasedKeys();
    void spaceLetGoOnAnotherControlLetsThePedalUp();
    void spaceOnAPushButtonPressesIt();
    void pedalControlAndLatch();
    void losingTheFocusLetsThePedalGo();
    void bendWheelSpringsBackToTheCentre();
    void modulationWheelStays();
    void channelBankAndProgram();
    void instrumentBoxUpdatesTheRowsProgram();
    void touchStrikesByDepth();
    void inputPedalAndWheelsShowOnTheirChannel();

private:
    // Mouse events sent to the QWindow go through Qt's own dispatch, which picks the widget under
    // the point. The handle is there only once the form has been shown.
    QWindow* window() const { return form_->windowHandle(); }
    // Takes a point of the keyboard picture to the form's coordinates, which events sent to
    // window() need.
    QPoint at(int x, int y) const { return form_->ImageKeyboard->mapTo(form_.get(), QPoint(x, y)); }
    // The pointer is read after the call, because ExpressionControls is null until the row is
    // first shown.
    ExpressionRow* showRow() {
        form_->showExpressionControls(true);
        return form_->ExpressionControls;
    }
    // Sends straight to one widget and returns when it has been handled. The caller gives the
    // timestamp, so a test can lay out an auto-repeat exactly; the event's own auto-repeat flag
    // stays off.
    void key(QWidget* to, QEvent::Type type, int key, quint64 time) {
        QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
        event.setTimestamp(time);
        QCoreApplication::sendEvent(to, &event);
    }
    // One fixed pixel format, so that two grabs compare by colour alone.
    QImage picture() const {
        return form_->ImageKeyboard->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Where the pixels of a key of the picture show, in the picture's grab.
    QRgb keyPixel(const QImage& image, int x, int y) const {
        // A grab is in device pixels. At a ratio of 1.25 the point x = 290 scales to 362.5 and is
        // read at 363, the first whole pixel not before it.
        const double ratio = image.devicePixelRatio();
        return image.pixel(int(std::ceil(x * ratio)), int(std::ceil(y * ratio)));
    }

    std::unique_ptr<TForm1> form_;
    // Not deleted here: each init() overwrites it with the new recording.
    RecordingOutput* recording_ = nullptr;
};

void TestExpressionWindow::initTestCase() {
    // Set on the application before a window is made, so the sizes and colours checked below are
    // those of this look.
    applyClassicLook(*qApp);
}

void TestExpressionWindow::init() {
    // Opened before the form is built, so that the tests which expect an empty recording start
    // counting before the window exists.
    recording_ = openRecording();
    // A global that outlives the form; a test that chose program 40 would otherwise hand it to the
    // next window.
    Instrument = 0;
    form_ = std::make_unique<TForm1>();
    // The last mouse position and key are globals too, and start from zero for each test.
    ImageX = ImageY = CurrentKey = LastKey = 0;
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // tests depend on this wait.
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void TestExpressionWindow::cleanup() {
    form_.reset();
    // Put back here and not at the end of touchStrikesByDepth(), because a failed check returns
    // from the test early while cleanup() still runs.
    TouchVelocity = false;
}

// Shown and hidden again, the window is the size and the picture it was before the row was made.
void TestExpressionWindow::hiddenRowLeavesTheWindowAsItWas() {
    QCOMPARE(form_->size(), QSize(726, 317));
    QCOMPARE(form_->ExpressionControls, nullptr); // start-up does not pay for it
    // Grabbed while the row has never existed, so the later comparison also catches anything that
    // making the row leaves behind.
    const QImage before = form_->grab().toImage();
    ExpressionRow* row = showRow();
    QVERIFY(row->isVisible());
    QCOMPARE(form_->size(), QSize(726, 317 + ExpressionRow::RowHeight));
    QCOMPARE(row->geometry(), QRect(0, 317, 726, ExpressionRow::RowHeight));
    form_->showExpressionControls(false);
    QCOMPARE(form_->size(), QSize(726, 317));
    QCOMPARE(form_->grab().toImage(), before);
    QVERIFY(recording_->messages().empty());
}

void TestExpressionWindow::shownRowNamesEveryControl_data() {
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("name");
    // Kept as int; the test casts the control's role the same way before comparing.
    QTest::addColumn<int>("role");
    QTest::newRow("velocity") << "Velocity"
                              << "Velocity" << int(QAccessible::ComboBox);
    QTest::newRow("pedal") << "Pedal"
                           << "Sustain pedal" << int(QAccessible::Button);
    QTest::newRow("latch") << "PedalLatch"
                           << "Latch the sustain pedal" << int(QAccessible::CheckBox);
    QTest::newRow("bend") << "BendWheel"
                          << "Pitch bend" << int(QAccessible::Slider);
    QTest::newRow("modulation") << "ModulationWheel"
                                << "Modulation" << int(QAccessible::Slider);
    QTest::newRow("channel") << "Channel"
                             << "Channel" << int(QAccessible::SpinBox);
    QTest::newRow("bank MSB") << "BankMsb"
                              << "Bank MSB" << int(QAccessible::SpinBox);
    QTest::newRow("bank LSB") << "BankLsb"
                              << "Bank LSB" << int(QAccessible::SpinBox);
    QTest::newRow("program") << "Program"
                             << "Program" << int(QAccessible::SpinBox);
    QTest::newRow("input") << "InputOnChannel"
                           << "Play the input on this channel" << int(QAccessible::CheckBox);
}

void TestExpressionWindow::shownRowNamesEveryControl() {
    QFETCH(QString, object);
    QFETCH(QString, name);
    QFETCH(int, role);
    // Null when no child has that object name, which is why the pointer is checked before use.
    auto* control = showRow()->findChild<QWidget*>(object);
    QVERIFY(control);
    QVERIFY(control->isVisible());
    // geometry() is relative to the parent. Adding the parent's position gives form coordinates
    // because the parent, the row, is a direct child of the form: with the row at y = 317, a
    // control at y = 5 is tested at 322.
    QVERIFY(form_->rect().contains(control->geometry().translated(control->parentWidget()->pos())));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(int(accessible->role()), role);
    // A bit test, since the stronger policies, such as Qt::StrongFocus, contain TabFocus along
    // with other bits.
    QVERIFY(control->focusPolicy() & Qt::TabFocus);
}

// Every control and caption lies inside the row, none over another.
void TestExpressionWindow::controlsFitTheRowApart() {
    ExpressionRow* row = showRow();
    // Direct children only: a spin box's inner line edit lies over its own box and would count as
    // an overlap.
    const QList<QWidget*> parts = row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // More parts than tab stops shows that captions are among them.
    QVERIFY(parts.size() > row->tabChain().size());
    for (QWidget* part : parts) {
        // A caption without an object name is told by its text in a failure message.
        const QString name =
            part->objectName().isEmpty() ? part->property("text").toString() : part->objectName();
        QVERIFY2(row->rect().contains(part->geometry()), qPrintable(name));
        for (QWidget* other : parts) {
            if (other != part)
                QVERIFY2(
                    !part->geometry().intersects(other->geometry()),
                    qPrintable(name + " over " + other->objectName() + other->property("text").toString()));
        }
    }
}

// The program's name stands on the program's line, right after its number, whole when it fits; above
// another control it would read as that control's caption ("Brush Kit: [ ] Input here").
void TestExpressionWindow::programNameStandsBesideTheProgram() {
    ExpressionRow* row = showRow();
    // The name depends on the channel as well: program 40 is "Brush Kit" on channel 10 and
    // "Violin" on channel 1.
    row->ChannelBox->setValue(10);
    row->Program->setValue(40);
    const QRect name = row->ProgramName->geometry();
    const QRect program = row->Program->geometry();
    QCOMPARE(row->ProgramName->text(), "Brush Kit");
    // text() says nothing of how much can be seen, so the drawn width is measured against the
    // label.
    QVERIFY(row->ProgramName->fontMetrics().horizontalAdvance("Brush Kit") <= name.width());
    QCOMPARE(name.center().y(), program.center().y());
    // QRect::right() is the last column inside the rectangle, so touching neighbours differ by 1.
    // With the program's right at 400, a name at 401 to 408 passes and one at 409 fails.
    QVERIFY2(
        name.left() > program.right() && name.left() - program.right() <= 8,
        qPrintable(QStringLiteral("name at %1, program up to %2").arg(name.left()).arg(program.right())));
    for (QWidget* control : row->tabChain()) {
        const QRect below = control->geometry();
        // A control passes if it starts no lower than the name's bottom edge, or lies wholly to
        // its left or right.
        QVERIFY2(below.top() <= name.bottom() || below.right() < name.left() || below.left() > name.right(),
                 qPrintable(control->objectName() + " under the name"));
    }
}

void TestExpressionWindow::wheelsShowAFocusFrameThatStandsOut_data() {
    QTest::addColumn<QString>("wheel");
    QTest::newRow("bend") << "BendWheel";
    QTest::newRow("modulation") << "ModulationWheel";
}

// Tabbed to, a wheel dots a frame round itself; each dot on the row's background stands out from it by
// 3:1 at least (WCAG's contrast for a focus mark).
void TestExpressionWindow::wheelsShowAFocusFrameThatStandsOut() {
    QFETCH(QString, wheel);
    ExpressionRow* row = showRow();
    auto* slider = row->findChild<QSlider*>(wheel);
    QVERIFY(slider);
    // Focus is first put elsewhere, so the first grab surely shows the wheel without it.
    row->Velocity->setFocus(Qt::TabFocusReason);
    const QImage unfocused = slider->grab().toImage();
    slider->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), slider);
    const QImage focused = slider->grab().toImage();
    // Equal sizes keep the pixel reads below inside both images.
    QCOMPARE(focused.size(), unfocused.size());
    const QRgb background = row->palette().color(QPalette::Window).rgb();
    int dots = 0;
    // 21:1, black on white, is the highest contrast there is, so any dot can only lower it. With
    // no dots it stays at 21, and the count below fails instead.
    double weakest = 21;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            // Counts only pixels that were plain background and changed with the focus, which
            // leaves out the groove and the handle.
            if (unfocused.pixel(x, y) != background || focused.pixel(x, y) == background)
                continue;
            ++dots;
            weakest = std::min(weakest, contrastRatio(focused.pixelColor(x, y), unfocused.pixelColor(x, y)));
        }
    }
    // Every other pixel of the frame's outline at least.
    const int outline = 2 * (focused.width() + focused.height());
    // A quarter of the outline is enough: a grab of 100 by 20 pixels has an outline of 240 and
    // needs 60 dots.
    QVERIFY2(dots >= outline / 4, qPrintable(QStringLiteral("%1 dots").arg(dots)));
    QVERIFY2(weakest >= 3, qPrintable(QStringLiteral("weakest dot %1:1").arg(weakest)));
}

void TestExpressionWindow::rowFollowsTheWindowsOwnControlsInTabOrder() {
    ExpressionRow* row = showRow();
    // The walk starts from the window's own control that the row must follow.
    QWidget* control = form_->EditImageY;
    for (QWidget* expected : row->tabChain()) {
        // The focus chain is a ring through all the window's widgets, captions included. The walk
        // goes on from the last match, so a foreign tab stop between two of the row's controls
        // fails as surely as a wrong order.
        control = control->nextInFocusChain();
        // A spin box's line edit is its focus proxy's own child.
        while (control->focusProxy() || !(control->focusPolicy() & Qt::TabFocus) ||
               control->parentWidget() == expected)
            control = control->nextInFocusChain();
        QCOMPARE(control, expected);
    }
}

void TestExpressionWindow::spaceIsThePedalAndTintsReleasedKeys_data() {
    QTest::addColumn<bool>("rowShown");
    QTest::addColumn<bool>("onRadioItem");
    QTest::newRow("row hidden, slider") << false << false;
    QTest::newRow("row shown, radio item") << true << true;
}

// Space held (auto-repeating) puts the pedal down once; a key clicked meanwhile shows in the pedal's
// tint once let go; Space up puts the pedal up, and the picture is the start picture again.
void TestExpressionWindow::spaceIsThePedalAndTintsReleasedKeys() {
    QFETCH(bool, rowShown);
    QFETCH(bool, onRadioItem);
    if (rowShown)
        showRow();
    QWidget* focused =
        onRadioItem ? static_cast<QWidget*>(form_->RadioGroupKeyStrike->item(0)) : form_->TrackBarLoudness;
    focused->setFocus();
    QCOMPARE(form_->focusWidget(), focused);
    const QImage start = picture();
    key(focused, QEvent::KeyPress, Qt::Key_Space, 100);
    // Seven release and press pairs, at 400, 433 and so on up to 598, each pair sharing one
    // timestamp, as X11 reports a held key. None of these releases may lift the pedal.
    for (quint64 time = 400; time < 600; time += 33) {
        key(focused, QEvent::KeyRelease, Qt::Key_Space, time);
        key(focused, QEvent::KeyPress, Qt::Key_Space, time);
    }
    // The point lies on key 60, hex 3c, as the note-on expected below shows.
    QTest::mousePress(window(), Qt::LeftButton, {}, at(290, 110));
    const QRgb lit = keyPixel(picture(), 290, 110);
    QTest::mouseRelease(window(), Qt::LeftButton, {}, at(290, 110));
    const QRgb pedal = keyPixel(picture(), 290, 110);
    QVERIFY(form_->ImageKeyboard->lights().pedalHeld(60));
    // Three different colours are required: struck, held by the pedal alone, and at rest.
    QVERIFY(pedal != lit && pedal != keyPixel(start, 290, 110));
    if (rowShown)
        QVERIFY(form_->ExpressionControls->Pedal->isDown());
    // No press follows this release, so it is the real one.
    key(focused, QEvent::KeyRelease, Qt::Key_Space, 700);
    // Polled, as the pedal-up may come after the key event has returned. There is one pedal-down
    // despite the repeats, and no note-off, since letting go of the mouse sends nothing.
    QTRY_COMPARE(hexMessages(*recording_), (QList<QByteArray>{"b0 40 7f", "90 3c 64", "b0 40 00"}));
    QCOMPARE(picture(), start);
    if (rowShown)
        QVERIFY(!form_->ExpressionControls->Pedal->isDown());
}

void TestExpressionWindow::spaceLetGoOnAnotherControlLetsThePedalUp() {
    form_->TrackBarLoudness->setFocus();
    key(form_->TrackBarLoudness, QEvent::KeyPress, Qt::Key_Space, 100);
    form_->ButtonQuiet->setFocus(); // Tab while Space is held
    // The button gets a release without its press. It must lift the pedal and not act as a click,
    // which would add the button's note-offs to the two messages below.
    key(form_->ButtonQuiet, QEvent::KeyRelease, Qt::Key_Space, 200);
    QTRY_COMPARE(hexMessages(*recording_), (QList<QByteArray>{"b0 40 7f", "b0 40 00"}));
}

void TestExpressionWindow::spaceOnAPushButtonPressesIt() {
    form_->ButtonQuiet->setFocus();
    key(form_->ButtonQuiet, QEvent::KeyPress, Qt::Key_Space, 100);
    key(form_->ButtonQuiet, QEvent::KeyRelease, Qt::Key_Space, 150);
    // One note-off for each note from 35 to 81, which makes 47.
    QTRY_COMPARE(recording_->messages().size(), 47u);
    QVERIFY(!hexMessages(*recording_).contains("b0 40 7f"));
}

void TestExpressionWindow::pedalControlAndLatch() {
    ExpressionRow* row = showRow();
    const QPoint pedal = row->Pedal->mapTo(form_.get(), row->Pedal->rect().center());
    QTest::mousePress(window(), Qt::LeftButton, {}, pedal);
    QCOMPARE(hexMessages(*recording_), QList<QByteArray>{"b0 40 7f"});
    QTest::mouseRelease(window(), Qt::LeftButton, {}, pedal);
    QCOMPARE(hexMessages(*recording_), (QList<QByteArray>{"b0 40 7f", "b0 40 00"}));
    row->PedalLatch->click();
    QVERIFY(row->Pedal->isDown());
    QTest::mouseClick(window(), Qt::LeftButton, {}, pedal); // held and let go: the latch keeps it down
    // Down, up, and down again by the latch make three; the click on the latched pedal adds none.
    QCOMPARE(hexMessages(*recording_).size(), 3);
    QVERIFY(row->Pedal->isDown());
    // All Quiet puts it up, with its one message, and the latch off.
    recording_->clear();
    form_->ButtonQuiet->click();
    // The 47 note-offs and then the pedal-up.
    QCOMPARE(hexMessages(*recording_).size(), 48);
    QCOMPARE(hexMessages(*recording_).last(), QByteArray("b0 40 00"));
    QVERIFY(!row->PedalLatch->isChecked() && !row->Pedal->isDown());
}

void TestExpressionWindow::losingTheFocusLetsThePedalGo() {
    form_->TrackBarLoudness->setFocus();
    key(form_->TrackBarLoudness, QEvent::KeyPress, Qt::Key_Space, 100);
    QCOMPARE(hexMessages(*recording_), QList<QByteArray>{"b0 40 7f"});
    // A second top-level window takes the activation. No key release is ever sent, so the pedal-up
    // can come only from the loss of focus.
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(!form_->isActiveWindow());
    QCOMPARE(hexMessages(*recording_), (QList<QByteArray>{"b0 40 7f", "b0 40 00"}));
    QVERIFY(!form_->pedal().down());
}

void TestExpressionWindow::bendWheelSpringsBackToTheCentre() {
    QSlider* bend = showRow()->Bend;
    const QRect groove = bend->rect();
    // These events go to the slider itself, so the points are in its own coordinates.
    QTest::mousePress(bend, Qt::LeftButton, {}, groove.center());
    for (int x = groove.center().x(); x < groove.right(); x += 2)
        QTest::mouseMove(bend, QPoint(x, groove.center().y()));
    QTRY_VERIFY(!recording_->messages().empty());
    // A bend is a 14-bit value from 0 to 16383, with its centre at 8192.
    QVERIFY(bend->value() > 8192);
    QTest::mouseRelease(bend, Qt::LeftButton, {}, QPoint(groove.right() - 1, groove.center().y()));
    QCOMPARE(bend->value(), 8192);
    // The low seven bits come first: 00 40 is 0x40 << 7, or 8192.
    QTRY_COMPARE(hexMessages(*recording_).last(), QByteArray("e0 00 40"));
    for (const QByteArray& message : hexMessages(*recording_))
        QVERIFY(message.startsWith("e0 "));
    // The keyboard: Up bends, its release springs back.
    recording_->clear();
    bend->setFocus();
    // Press and release are sent apart, with a wait for the bend between them, so that the spring
    // back is seen as a message of its own.
    QTest::keyPress(bend, Qt::Key_Up);
    QTRY_VERIFY(!recording_->messages().empty());
    QTest::keyRelease(bend, Qt::Key_Up);
    QCOMPARE(bend->value(), 8192);
    QTRY_COMPARE(hexMessages(*recording_).last(), QByteArray("e0 00 40"));
}

void TestExpressionWindow::modulationWheelStays() {
    QSlider* modulation = showRow()->Modulation;
    modulation->setFocus();
    QTest::keyClick(modulation, Qt::Key_PageUp);
    // One page step from 0 is 16, hex 10. Unlike the bend, the value stays after the key is let
    // go.
    QCOMPARE(hexMessages(*recording_), QList<QByteArray>{"b0 01 10"});
    QCOMPARE(modulation->value(), 16);
}

void TestExpressionWindow::channelBankAndProgram() {
    ExpressionRow* row = showRow();
    row->ChannelBox->setValue(10);
    row->BankMsb->setValue(121);
    row->BankLsb->setValue(1);
    // Drops whatever the channel and bank choices sent, leaving only what the program sends.
    recording_->clear();
    row->Program->setValue(40);
    // Channel 10 has the status nibble 9. Both halves of the bank, 121 and 1, go before program
    // 40, because a synthesizer applies a bank at the next program change.
    QCOMPARE(hexMessages(*recording_), (QList<QByteArray>{"b9 00 79", "b9 20 01", "c9 28"}));
    QCOMPARE(row->ProgramName->toolTip(), "Brush Kit");
    QCOMPARE(form_->EditInstrument->text(), "40");
    recording_->clear();
    QTest::mouseClick(window(), Qt::LeftButton, {}, at(290, 110));
    // The picture's keys follow the row's channel: 99 is a note-on on channel 10.
    QCOMPARE(hexMessages(*recording_), QList<QByteArray>{"99 3c 64"});
    row->ChannelBox->setValue(1);
    QCOMPARE(row->ProgramName->toolTip(), "Violin");
    QCOMPARE(recording_->messages().size(), 1u); // a channel choice sends nothing by itself
}

void TestExpressionWindow::instrumentBoxUpdatesTheRowsProgram() {
    ExpressionRow* row = showRow();
    QTest::keyClick(window(), Qt::Key_Tab);
    QTest::keyClick(window(), Qt::Key_Tab);
    // The letters below go to whichever widget has the focus, so the box must have it first.
    QTRY_COMPARE(QApplication::focusWidget(), form_->ComboBoxPatch);
    for (char letter : QByteArray("breath")) // program 121
        QTest::keyClick(window(), letter);
    QCOMPARE(form_->EditInstrument->text(), "121");
    QCOMPARE(row->Program->value(), 121);
    QCOMPARE(row->ProgramName->toolTip(), "Breath Noise");
    // Showing the choice sends nothing of its own: the box's program change and preview come last.
    QCOMPARE(hexMessages(*recording_).last(2), (QList<QByteArray>{"c0 79", "90 3c 64"}));
}

void TestExpressionWindow::touchStrikesByDepth() {
    showRow()->Velocity->setCurrentIndex(1);
    QVERIFY(TouchVelocity);
    // 80 is hex 50, the velocity expected of the deeper strike.
    form_->TrackBarLoudness->SetPosition(80);
    // Both clicks hit the same key, first high up and then near its front edge.
    QTest::mouseClick(window(), Qt::LeftButton, {}, at(290, 64));
    QTest::mouseClick(window(), Qt::LeftButton, {}, at(290, 125));
    const QList<QByteArray> sent = hexMessages(*recording_);
    QCOMPARE(sent.size(), 2);
    // Compared as text, which orders by velocity here: the hex digits are lower case, of fixed
    // width, and the status and note come out the same.
    QVERIFY(sent[0] < sent[1]);
    QCOMPARE(sent[1], QByteArray("90 3c 50"));
}

// A hardware keyboard's pedal, wheels and notes on the current channel show in the row and on the
// picture; another channel's do not. Nothing of it is sent again.
void TestExpressionWindow::inputPedalAndWheelsShowOnTheirChannel() {
    ExpressionRow* row = showRow();
    KeyLights& lights = form_->ImageKeyboard->lights();
    form_->InputExpression(QByteArray::fromHex("b1407f"));
    QVERIFY(!row->Pedal->isDown()); // channel 2
    form_->InputExpression(QByteArray::fromHex("b0407f"));
    QVERIFY(row->Pedal->isDown());
    emit form_->inputKeyHeld(62, true);
    // Let go while the pedal is down, so the key passes from held to held by the pedal.
    emit form_->inputKeyHeld(62, false);
    QVERIFY(lights.pedalHeld(62));
    form_->InputExpression(QByteArray::fromHex("b00140"));
    QCOMPARE(row->Modulation->value(), 64);
    form_->InputExpression(QByteArray::fromHex("e00060"));
    // The high seven bits are 0x60, so the wheel stands at 96 * 128 = 12288.
    QCOMPARE(row->Bend->value(), 0x60 << 7);
    form_->InputExpression(QByteArray::fromHex("b04000"));
    QVERIFY(!row->Pedal->isDown());
    QVERIFY(!lights.pedalHeld(62));
    // A user's move of these same controls does send, so this holds only while the row keeps
    // values set from the input apart from the user's own.
    QVERIFY(recording_->messages().empty());
}

// Makes a QApplication, which widgets need, and runs the slots. The moc file is included below
// because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestExpressionWindow)
#include "test_expression_window.moc"
