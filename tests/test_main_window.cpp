/*
 * Drives the real main window through Qt Test and checks its layout, colours, focus order,
 * keyboard, mouse and wheel handling, and the MIDI messages it sends. Before each test or data row
 * a recording output is opened and a fresh window is built, shown and activated; afterwards the
 * window is destroyed. Tests act on the window by synthetic input or direct calls, then read back
 * widget state, the globals NoteDelay and Loudness, and the recorded messages. Many events go to
 * the native window handle rather than to a widget, so that Qt's own routing by focus and pointer
 * position is tested too. The entry point creates the application object and applies the look
 * before the first window exists.
 */
#include "app/Application.h"
#include "app/widgets/ClassicLook.h"
#include "app/widgets/PatchComboBox.h"
#include "app/widgets/PushButton.h"
#include "app/widgets/RadioGroup.h"
#include "app/widgets/TrackBar.h"
#include "app/window/KeyboardImage.h"
#include "app/window/Unit1.h"
#include "player/Pacer.h"
#include "player/PlayRoutines.h"
#include "tests/Recording.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>
#include <stdexcept>

namespace {

// The three shades that colours() looks for in the drawn window: the bare window, the surface of a
// group box, and the inside of an edit field.
const QColor windowColour(0x7D, 0x81, 0x91);
const QColor panelColour(0xAB, 0xAD, 0xB8);
const QColor fieldColour(0xCF, 0xD0, 0xD6);

// Gives the visible text of a widget by trying one base class after another, so subclasses such as
// PushButton are covered by the cast to their Qt base. The "-" at the end stands for a widget
// without text and matches the "-" entries in controls_data().
QString textOf(const QWidget* widget) {
    if (auto* box = qobject_cast<const QGroupBox*>(widget))
        return box->title();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    return "-";
}

// Where the keyboard focus is, named the way the window's table names it.
QString focusName() {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return "(none)";
    // A radio button is named by its group and its caption, for example
    // "RadioGroupKeyStrike/Click", because the table of controls names the group and not the
    // single buttons.
    if (auto* radio = qobject_cast<const QRadioButton*>(focus))
        return radio->parentWidget()->objectName() + "/" + radio->text();
    return focus->objectName();
}

// Routines started by a test finish at once: no pauses, no event handling between notes.
class InstantPacer final : public Pacer {
public:
    // Both overrides do nothing, so a routine started by a click runs to its end inside the event
    // that started it. Without this, a test would wait in real time, and events handled between
    // notes could mix with the ones the test sends.
    void pause(int) override {}
    void pump() override {}
};

// Where the slider's style puts the thumb, as the slider itself asks for it.
QRect thumbRect(const TrackBar* slider) {
    // The option is filled by hand from the slider's current state, and the style then computes
    // the handle's rectangle from it. The result is in the slider's own coordinates, so callers
    // map it to the form before sending a mouse event to the window.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    // The style places the handle by sliderPosition, so a missing or stale value here would give
    // the rectangle of another position.
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
}

// A wheel turn over the window at `at`, delivered the way Qt delivers the platform's wheel events:
// to the widget under the pointer, then to its parents while they ignore it. 120 is one notch away
// from the user.
void turnWheel(QWidget* window, QPoint at, int angle) {
    // The turn goes in as a vertical angle delta with an empty pixel delta, as from an ordinary
    // wheel mouse. The event needs both the position inside the window, which selects the widget,
    // and the matching screen position.
    QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and its effects are complete when the call returns.
    QCoreApplication::sendEvent(window->windowHandle(), &wheel);
}

// Stands in for any handler that fails: a User event makes it throw, and other events take the
// normal QObject path. errorInHandlerIsShownAndLoopGoesOn() posts such an event to it.
class Thrower : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User)
            throw std::runtime_error("the handler failed");
        return QObject::event(event);
    }
};

} // namespace

// Qt Test calls the private slots as tests. A slot whose name ends in _data fills the table for
// the test of the same name, which then runs once per row. init() and cleanup() run around every
// row, so a row may leave sliders, focus or text in any state.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void controls_data();
    void controls();
    void startState();
    void colours_data();
    void colours();
    void tabOrder_data();
    void tabOrder();
    void radioArrowsMoveTheChoice();
    void sliderSetPosition_data();
    void sliderSetPosition();
    void sliderKeys_data();
    void sliderKeys();
    void loudnessSliderSetsVelocity();
    void allQuietButton();
    void keysClickTheFocusedButtonOnly_data();
    void keysClickTheFocusedButtonOnly();
    void heldEnterClicksOnce_data();
    void heldEnterClicksOnce();
    void labelsFitTheirText_data();
    void labelsFitTheirText();
    void sliderThumbIsTwentyPixelsLong_data();
    void sliderThumbIsTwentyPixelsLong();
    void sliderMouseReportsAgainOnRelease_data();
    void sliderMouseReportsAgainOnRelease();
    void sliderIgnoresOtherButtons_data();
    void sliderIgnoresOtherButtons();
    void sliderWheel_data();
    void sliderWheel();
    void instrumentBoxIgnoresTheWheel_data();
    void instrumentBoxIgnoresTheWheel();
    void typedTextIsReplacedByTheNextReadout_data();
    void typedTextIsReplacedByTheNextReadout();
    void errorInHandlerIsShownAndLoopGoesOn();

private:
    std::unique_ptr<TForm1> form;
    // A plain pointer to the output that collects the sent messages. It is fetched anew in init()
    // and is not deleted by this class.
    RecordingOutput* recording = nullptr;
};

void TestMainWindow::init() {
    recording = openRecording();
    // NoteDelay is a global that outlives the window, and tests change it: the End row of
    // sliderKeys() leaves it at 0. Resetting it before the form is built gives each test the same
    // start, 220, which goes with tempo position 780 (1000 - 220).
    NoteDelay = 220;
    form = std::make_unique<TForm1>();
    form->show();
    // The window must be both exposed and active before a test begins. Until it is active,
    // QApplication::focusWidget() can be null, and the tests that send keys to the focus widget or
    // read its name would fail.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
}

void TestMainWindow::cleanup() {
    form.reset();
}

void TestMainWindow::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    // Each row is named after its control. The geometry is relative to the parent, and an empty
    // parent name means that the control sits directly on the form, whose object name is empty.
    auto row = [](const char* name, const char* kind, const char* parent, QRect geometry, const char* text) {
        QTest::newRow(name) << name << kind << parent << geometry << text;
    };
    row("ImageKeyboard", "KeyboardImage", "", {16, 16, 525, 140}, "-");
    row("GroupBoxVolume", "QGroupBox", "", {288, 256, 257, 49}, " Volume ");
    row("TrackBarLoudness", "TrackBar", "GroupBoxVolume", {11, 16, 238, 20}, "-");
    row("RadioGroupKeyStrike", "RadioGroup", "", {576, 104, 129, 49}, " Key Strike  ");
    // The box shows an instrument name although no item is selected; startState() checks that its
    // index is -1.
    row("ComboBoxPatch", "PatchComboBox", "", {568, 16, 145, 21}, "Acoustic grand piano");
    row("ButtonQuiet", "PushButton", "", {576, 168, 129, 89}, " All Quiet ");
    row("GroupBoxTempo", "QGroupBox", "", {16, 256, 257, 49}, " Tempo ");
    row("TrackBarTempo", "TrackBar", "GroupBoxTempo", {8, 16, 233, 20}, "-");
    row("GroupBox1", "QGroupBox", "", {16, 168, 257, 81}, " Play ");
    row("ButtonRandom2", "PushButton", "GroupBox1", {172, 48, 60, 20}, "Random 2");
    row("ButtonPlayScale", "PushButton", "GroupBox1", {24, 16, 60, 20}, "Scale");
    row("ButtonPlayRandom1", "PushButton", "GroupBox1", {172, 16, 60, 20}, "Random 1");
    row("RadioGroupKeySustain", "RadioGroup", "GroupBox1", {24, 40, 121, 33}, " Key Sustain ");
    row("ButtonPlayTune", "PushButton", "GroupBox1", {98, 16, 60, 20}, "Tune");
    row("GroupBox2", "QGroupBox", "", {288, 168, 257, 81}, " Data ");
    row("Label4", "QLabel", "GroupBox2", {14, 24, 59, 13}, "Instrument #");
    row("Label3", "QLabel", "GroupBox2", {45, 54, 28, 13}, "Key #");
    row("Label1", "QLabel", "GroupBox2", {138, 22, 39, 13}, "Image X");
    row("Label2", "QLabel", "GroupBox2", {138, 54, 39, 13}, "Image Y");
    row("EditInstrument", "QLineEdit", "GroupBox2", {81, 20, 40, 21}, "0");
    row("EditKey", "QLineEdit", "GroupBox2", {81, 52, 40, 21}, "");
    row("EditImageX", "QLineEdit", "GroupBox2", {185, 20, 40, 21}, "");
    row("EditImageY", "QLineEdit", "GroupBox2", {185, 52, 40, 21}, "");
}

void TestMainWindow::controls() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    auto* control = form->findChild<QWidget*>(name);
    QVERIFY(control);
    // className() gives the real class of the object, so a plain QPushButton in place of a
    // PushButton fails here even though it would behave like a button elsewhere.
    QCOMPARE(control->metaObject()->className(), kind);
    QCOMPARE(control->parentWidget()->objectName(), parent);
    // A label's width follows its text (labelsFitTheirText); its right edge, top and height are fixed.
    auto place = [&](const QRect& rect) {
        // For a label, only a one-pixel column at its right edge is compared. Label4 at x 14 with
        // width 59 has its right edge at 72, so it becomes QRect(72, 24, 1, 13), and a font with
        // another text width still passes as long as the label ends at the same place.
        return qobject_cast<QLabel*>(control) ? QRect(rect.right(), rect.top(), 1, rect.height()) : rect;
    };
    QCOMPARE(place(control->geometry()), place(geometry));
    QCOMPARE(textOf(control), text);
    QCOMPARE(control->font().pixelSize(), 11);

    // Resizing the window, either way, moves and resizes nothing.
    const QRect before = control->geometry();
    form->resize(1000, 600);
    QCOMPARE(control->geometry(), before);
    form->resize(300, 200);
    QCOMPARE(control->geometry(), before);
}

void TestMainWindow::startState() {
    QCOMPARE(form->windowTitle(), " Velorin - Revised for Windows 7 - 25 January 2011");
    QCOMPARE(form->size(), QSize(726, 317));
    // The global Form1 must point to the window that init() has just built, not to the one from
    // the test before.
    QCOMPARE(Form1, form.get());
    QCOMPARE(form->TrackBarLoudness->Position(), 100);
    QCOMPARE(form->TrackBarTempo->Position(), 780);
    QCOMPARE(form->TrackBarLoudness->maximum(), 100);
    QCOMPARE(form->TrackBarTempo->maximum(), 1000);
    QCOMPARE(form->RadioGroupKeyStrike->ItemIndex(), 0);
    QCOMPARE(form->RadioGroupKeySustain->ItemIndex(), 1);
    QCOMPARE(form->ComboBoxPatch->currentIndex(), -1);
    QCOMPARE(focusName(), "TrackBarLoudness");
    QCOMPARE(NoteDelay, 220);
    QCOMPARE(Loudness, 100);
    // Building and showing the window must not send anything, or the message counts in other tests
    // would be off.
    QVERIFY(recording->messages().empty());
    // The table in controls_data() has 23 rows. The search also finds nested widgets such as the
    // single radio buttons, so the count is a lower bound.
    QVERIFY(form->findChildren<QWidget*>().size() >= 23);
}

void TestMainWindow::colours_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("window background") << QPoint(5, 5) << windowColour;
    QTest::newRow("window right of the keyboard") << QPoint(550, 80) << windowColour;
    // Positions are written as the group's origin plus an offset inside it. Here the offset (4,
    // 44) lies below the slider, which ends at y 35 in the group, so the pixel shows bare panel.
    QTest::newRow("Volume group") << QPoint(288 + 4, 256 + 44) << panelColour;
    // Offset 130 falls in the gap between the left edit boxes, which end at 120, and the labels
    // that start at 138; offset 74 is just below the lower row of boxes.
    QTest::newRow("Data group") << QPoint(288 + 130, 168 + 74) << panelColour;
    QTest::newRow("Key Strike group") << QPoint(576 + 3, 104 + 44) << panelColour;
    QTest::newRow("Instrument # field") << QPoint(288 + 81 + 30, 168 + 20 + 10) << fieldColour;
    QTest::newRow("Image Y field") << QPoint(288 + 185 + 30, 168 + 52 + 10) << fieldColour;
}

// What the window draws, read back from its pixels.
void TestMainWindow::colours() {
    QFETCH(QPoint, at);
    QFETCH(QColor, colour);

    // grab() renders the window with its children into a pixmap, so other windows on the screen do
    // not affect the pixels.
    const QImage shot = form->grab().toImage();
    QCOMPARE(shot.pixelColor(at).name(), colour.name());
}

void TestMainWindow::tabOrder_data() {
    QTest::addColumn<int>("strike");
    QTest::addColumn<QStringList>("order");

    // The stops that follow the Key Strike group, ending at the loudness slider where the test
    // starts. A radio group is a single stop, at its checked button: "No" for Key Sustain, whose
    // start index is 1.
    const QStringList tail{"ComboBoxPatch",
                           "ButtonQuiet",
                           "TrackBarTempo",
                           "ButtonRandom2",
                           "ButtonPlayScale",
                           "ButtonPlayRandom1",
                           "RadioGroupKeySustain/No",
                           "ButtonPlayTune",
                           "EditInstrument",
                           "EditKey",
                           "EditImageX",
                           "EditImageY",
                           "TrackBarLoudness"};
    QTest::newRow("Click checked") << 0 << (QStringList{"RadioGroupKeyStrike/Click"} + tail);
    QTest::newRow("Move checked") << 1 << (QStringList{"RadioGroupKeyStrike/Move"} + tail);
}

void TestMainWindow::tabOrder() {
    QFETCH(int, strike);
    QFETCH(QStringList, order);

    // The checked button decides where Tab enters the group, so the choice is made before the walk
    // starts.
    form->RadioGroupKeyStrike->item(strike)->setChecked(true);
    form->TrackBarLoudness->setFocus();
    QStringList visited;
    // There are 14 stops. Starting on the loudness slider, 14 Tabs go once round and end there
    // again, which also proves that the order closes into a ring.
    for (int i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << focusName();
    }
    QCOMPARE(visited, order);

    // One step fewer than forwards: from the last of 14 stops, 13 steps back lead to the first.
    for (int i = 0; i < order.size() - 1; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(focusName(), order.first());
}

void TestMainWindow::radioArrowsMoveTheChoice() {
    RadioGroup* group = form->RadioGroupKeyStrike;
    group->item(0)->setFocus();
    const struct {
        Qt::Key key;
        // The index expected after the key. With two buttons the arrows wrap: from 0, Right gives
        // 1, Right again gives 0, Down 1, Left 0, and Up wraps backwards to 1.
        int index;
    } steps[] = {
        {Qt::Key_Right, 1}, {Qt::Key_Right, 0}, {Qt::Key_Down, 1}, {Qt::Key_Left, 0}, {Qt::Key_Up, 1}};
    for (const auto& step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        QCOMPARE(group->ItemIndex(), step.index);
        QCOMPARE(QApplication::focusWidget(), group->item(step.index));
        // The button that lost the choice must also give up its strong focus policy, otherwise Tab
        // would stop twice in the group. With two items, 1 - index is the other one.
        QVERIFY(group->item(1 - step.index)->focusPolicy() != Qt::StrongFocus);
    }
    // The arrows must stay inside their own group: Key Sustain still has its starting choice.
    QCOMPARE(form->RadioGroupKeySustain->ItemIndex(), 1);

    QTest::mouseClick(form->RadioGroupKeySustain->item(0), Qt::LeftButton);
    QCOMPARE(form->RadioGroupKeySustain->ItemIndex(), 0);
}

void TestMainWindow::sliderSetPosition_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("handlerRuns");

    // Setting the position the slider already has must not run the handler. Values outside 0 to
    // 1000 are clamped first, so 1200 is stored as 1000 and still counts as one change.
    QTest::newRow("unchanged") << 780 << 780 << 0;
    QTest::newRow("moved") << 810 << 810 << 1;
    QTest::newRow("above the maximum") << 1200 << 1000 << 1;
    QTest::newRow("below the minimum") << -5 << 0 << 1;
}

void TestMainWindow::sliderSetPosition() {
    QFETCH(int, position);
    QFETCH(int, stored);
    QFETCH(int, handlerRuns);

    QSignalSpy changes(form->TrackBarTempo, &TrackBar::changed);
    // The delay runs against the slider: position 810 gives a delay of 190, the maximum 1000 gives
    // 0, and the minimum 0 gives 1000.
    form->setTempoPosition(position);
    // The handler has run before the call returned.
    QCOMPARE(NoteDelay, 1000 - stored);
    QCOMPARE(form->TrackBarTempo->Position(), stored);
    QCOMPARE(changes.count(), handlerRuns);
}

void TestMainWindow::sliderKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("position");

    // All rows start at 780. Arrows move by 1 and the page keys by 2; Up and Page Up lower the
    // value, the reverse of a Qt slider's default.
    QTest::newRow("Up lowers") << int(Qt::Key_Up) << 779;
    QTest::newRow("Left lowers") << int(Qt::Key_Left) << 779;
    QTest::newRow("Down raises") << int(Qt::Key_Down) << 781;
    QTest::newRow("Right raises") << int(Qt::Key_Right) << 781;
    QTest::newRow("Page Up lowers by 2") << int(Qt::Key_PageUp) << 778;
    QTest::newRow("Page Down raises by 2") << int(Qt::Key_PageDown) << 782;
    QTest::newRow("Home") << int(Qt::Key_Home) << 0;
    QTest::newRow("End") << int(Qt::Key_End) << 1000;
}

// Each key press moves the slider and runs the handler; its release runs it again, unchanged.
void TestMainWindow::sliderKeys() {
    QFETCH(int, key);
    QFETCH(int, position);

    TrackBar* slider = form->TrackBarTempo;
    slider->setFocus();
    QList<int> seen;
    connect(slider, &TrackBar::changed, this, [&] { seen << slider->Position(); });
    // Press and release are sent apart so that the report made by each can be checked on its own.
    QTest::keyPress(slider, Qt::Key(key));
    QCOMPARE(seen, QList<int>{position});
    QCOMPARE(NoteDelay, 1000 - position);
    QTest::keyRelease(slider, Qt::Key(key));
    QCOMPARE(seen, (QList<int>{position, position}));
}

void TestMainWindow::loudnessSliderSetsVelocity() {
    form->TrackBarLoudness->setFocus();
    // 27 steps of 1 take the loudness from 100 to 73. The release in each click reports the
    // position again but must not move it, or the count would not come out.
    for (int i = 0; i < 27; ++i)
        QTest::keyClick(form->TrackBarLoudness, Qt::Key_Left);
    QCOMPARE(Loudness, 73);
    SendNoteOff(60);
    // The bytes are note-off on the first channel, key 60 (3c) and velocity 73 (49), so the
    // slider's value has reached the message.
    QCOMPARE(hexMessages(*recording), QList<QByteArray>{"80 3c 49"});
}

void TestMainWindow::allQuietButton() {
    // The button sits directly on the form, so its geometry is already in window coordinates and
    // needs no mapping.
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, form->ButtonQuiet->geometry().center());
    const QList<QByteArray> sent = hexMessages(*recording);
    // One note-off for each key from 35 (23) to 81 (51), which makes 81 - 35 + 1 = 47 messages,
    // with the starting loudness 100 (64) as velocity.
    QCOMPARE(sent.size(), 47);
    QCOMPARE(sent.first(), QByteArray("80 23 64"));
    QCOMPARE(sent.last(), QByteArray("80 51 64"));
    QCOMPARE(form->EditKey->text(), QString());
}

void TestMainWindow::errorInHandlerIsShownAndLoopGoesOn() {
    Thrower thrower;
    QString shown;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The timer keeps ticking until the box is up. A tick that finds no modal message box
        // returns without stopping the timer, and the next one looks again.
        if (!box)
            return;
        closer.stop();
        // The text is read before accept() closes the box. A box of another kind puts a different
        // string into shown, so the comparison below fails with a clear message.
        shown = box->icon() == QMessageBox::Critical ? box->text() : "(not an error box)";
        box->accept();
    });
    // The timer must run before the event is processed: the modal box holds processEvents() in its
    // own event loop, and only a timer firing inside that loop can close it.
    closer.start(10);
    // postEvent takes ownership of the event, hence the new. Posting also makes the exception
    // arise inside the event loop and not directly in the test's own call.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    QCOMPARE(shown, "the handler failed");

    // The loop goes on: the next event is handled as usual.
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, form->ButtonQuiet->geometry().center());
    QCOMPARE(recording->messages().size(), std::size_t(47));
}

void TestMainWindow::keysClickTheFocusedButtonOnly_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("clicked");

    const char* const buttons[] = {"ButtonQuiet", "ButtonRandom2", "ButtonPlayScale", "ButtonPlayRandom1",
                                   "ButtonPlayTune"};
    for (const char* button : buttons) {
        QTest::addRow("Return on %s", button)
            << button << int(Qt::Key_Return) << Qt::KeyboardModifiers() << button;
        // A keypad Enter has its own key code and carries the keypad modifier, so a button that
        // looks only for Return, or only for keys without modifiers, fails this row.
        QTest::addRow("keypad Enter on %s", button)
            << button << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << button;
    }
    QTest::newRow("Space on ButtonPlayTune")
        << "ButtonPlayTune" << int(Qt::Key_Space) << Qt::KeyboardModifiers() << "ButtonPlayTune";
    // An empty last column means that no button may react: Return must not reach a default button
    // from a slider or an edit box.
    QTest::newRow("Return on the tempo slider")
        << "TrackBarTempo" << int(Qt::Key_Return) << Qt::KeyboardModifiers() << "";
    QTest::newRow("Return in an edit box")
        << "EditKey" << int(Qt::Key_Return) << Qt::KeyboardModifiers() << "";
}

// A key held down (with the keyboard's auto-repeat) clicks the focused button once, and no other.
void TestMainWindow::keysClickTheFocusedButtonOnly() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, clicked);

    InstantPacer pacer;
    form->setPacer(&pacer);
    // An entry appears only when its button is clicked. Comparing the whole map with the expected
    // one therefore catches a second click as well as a click on a wrong button.
    std::map<QString, int> clicks;
    for (QPushButton* button : form->findChildren<QPushButton*>())
        connect(button, &QPushButton::clicked, this, [&clicks, button] { ++clicks[button->objectName()]; });
    form->findChild<QWidget*>(focus)->setFocus(Qt::TabFocusReason);

    const QString text = key == Qt::Key_Space ? " " : "\r";
    // One real press, two presses marked as auto-repeat, then a single release. The events go to
    // the window, which passes them to the widget with the focus.
    for (bool repeated : {false, true, true}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text, repeated);
        QCoreApplication::sendEvent(form->windowHandle(), &press);
    }
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(form->windowHandle(), &release);

    std::map<QString, int> expected;
    if (!clicked.isEmpty())
        expected[clicked] = 1;
    QCOMPARE(clicks, expected);
    if (clicked.isEmpty())
        QVERIFY(recording->messages().empty());
    if (clicked == "ButtonQuiet")
        QCOMPARE(recording->messages().size(), std::size_t(47));
}

void TestMainWindow::heldEnterClicksOnce_data() {
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<int>("clicks");

    // Press and release times, in the window system's milliseconds, of Return on All Quiet. A held
    // key repeats as a release and a press at one time, which Qt does not always mark as a repeat.
    QTest::newRow("held: release and press at one time") << QList<int>{100, 600, 600, 640, 640, 700} << 1;
    QTest::newRow("pressed twice") << QList<int>{100, 180, 260, 340} << 2;
    // A gap of 1 ms between a release and the next press (150 to 151) is already a new press, so
    // only equal times may be taken for a repeat.
    QTest::newRow("pressed three times") << QList<int>{100, 150, 151, 200, 201, 260} << 3;
}

void TestMainWindow::heldEnterClicksOnce() {
    QFETCH(QList<int>, times);
    QFETCH(int, clicks);

    form->ButtonQuiet->setFocus(Qt::TabFocusReason);
    QSignalSpy clicked(form->ButtonQuiet, &QPushButton::clicked);
    for (qsizetype i = 0; i < times.size(); ++i) {
        QKeyEvent key(i % 2 == 0 ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier,
                      "\r");
        // The time stamp is set by hand because it alone tells a repeat from a new press here; the
        // events are not marked as auto-repeat.
        key.setTimestamp(quint64(times[i]));
        QCoreApplication::sendEvent(form->windowHandle(), &key);
    }
    QCOMPARE(clicked.count(), clicks);
    QCOMPARE(recording->messages().size(), std::size_t(47 * clicks));
}

void TestMainWindow::labelsFitTheirText_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("edit");

    QTest::newRow("Instrument #") << "Label4"
                                  << "EditInstrument";
    QTest::newRow("Key #") << "Label3"
                           << "EditKey";
    QTest::newRow("Image X") << "Label1"
                             << "EditImageX";
    QTest::newRow("Image Y") << "Label2"
                             << "EditImageY";
}

// Each label is as wide as its text in the window font (its advance, or its ink where a glyph reaches
// further), so every glyph shows whole, and ends 8 pixels left of the edit box it names.
void TestMainWindow::labelsFitTheirText() {
    QFETCH(QString, label);
    QFETCH(QString, edit);

    auto* shown = form->findChild<QLabel*>(label);
    const QWidget* box = form->findChild<QWidget*>(edit);
    const QFontMetrics metrics(QApplication::font());
    QCOMPARE(shown->font(), QApplication::font());
    // The text drawn without any limit leaves no ink right of the label's width.
    QImage unlimited(shown->width() + 20, shown->height(), QImage::Format_RGB32);
    unlimited.fill(Qt::white);
    QPainter painter(&unlimited);
    painter.setFont(shown->font());
    painter.setPen(Qt::black);
    painter.drawText(unlimited.rect(), Qt::AlignLeft | Qt::AlignVCenter, shown->text());
    painter.end();
    // Stays -1 if nothing was drawn, which the check below rejects. Columns are scanned from left
    // to right, so the last hit is the rightmost column with ink.
    int inkRight = -1;
    for (int x = 0; x < unlimited.width(); ++x) {
        for (int y = 0; y < unlimited.height(); ++y) {
            if (unlimited.pixelColor(x, y) != QColor(Qt::white))
                inkRight = x;
        }
    }
    const int advance = metrics.horizontalAdvance(shown->text());
    const QString widths =
        QString("ink up to column %1, advance %2, width %3").arg(inkRight).arg(advance).arg(shown->width());
    // Columns count from 0, so ink in column 58 needs a width of at least 59; hence the strict
    // comparison.
    QVERIFY2(inkRight >= 0 && inkRight < shown->width(), qPrintable(widths));
    // No wider than the text, but for a pixel of the glyph boxes' rounding.
    QVERIFY2(shown->width() >= advance && shown->width() <= std::max(advance, inkRight + 1) + 1,
             qPrintable(widths));
    // With the design geometry, Label4 ends at 14 + 59 = 73, which is 8 left of its edit box at
    // 81.
    QCOMPARE(shown->x() + shown->width(), box->x() - 8);
}

void TestMainWindow::sliderThumbIsTwentyPixelsLong_data() {
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("position");

    QTest::newRow("loudness at its start") << "TrackBarLoudness" << 100;
    QTest::newRow("loudness at 0") << "TrackBarLoudness" << 0;
    QTest::newRow("tempo at its start") << "TrackBarTempo" << 780;
    QTest::newRow("tempo in the middle") << "TrackBarTempo" << 500;
}

// The thumb takes 20 pixels along the track: a left press on any of them grabs it and moves nothing,
// a press just beside it pages; and it is drawn over the whole of that span.
void TestMainWindow::sliderThumbIsTwentyPixelsLong() {
    QFETCH(QString, slider);
    QFETCH(int, position);

    auto* bar = form->findChild<TrackBar*>(slider);
    bar->SetPosition(position);
    const QRect thumb = thumbRect(bar);
    QCOMPARE(thumb.width(), 20);

    QWindow* window = form->windowHandle();
    form->ButtonQuiet->setFocus(Qt::TabFocusReason);
    const int y = thumb.center().y();
    const int moved = position == bar->maximum() ? position - 2 : position + 2;
    // Each press has the position expected after it. From 780 the two thumb edges leave 780, one
    // pixel to the left gives 778 and one to the right 782. At either end of the range, the press
    // beyond the thumb cannot move it further.
    const struct {
        int x;
        int position;
    } presses[] = {{thumb.left(), position},
                   {thumb.right(), position},
                   {thumb.left() - 1, position == 0 ? 0 : position - 2},
                   {thumb.right() + 1, position == bar->maximum() ? position : moved}};
    for (const auto& press : presses) {
        // With the thumb at an end of the track, the pixel beside it can lie outside the slider,
        // where a press would reach another widget; such a press is left out.
        if (press.x < 0 || press.x >= bar->width())
            continue;
        const QPoint at = bar->mapTo(form.get(), QPoint(press.x, y));
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        QCOMPARE(bar->Position(), press.position);
        QCOMPARE(focusName(), slider);
        // Puts the thumb back, since the x values were computed for this position and a page step
        // would shift the thumb under the next press.
        bar->SetPosition(position);
    }

    // Drawn: the thumb's face colour reaches from its left edge to its right edge above the groove.
    const QImage shot = bar->grab().toImage();
    const QColor face = bar->palette().color(QPalette::Button);
    const int row = thumb.top() + 3;
    // Sampled two pixels inside each end, so that the edge lines of the thumb do not decide the
    // result.
    QCOMPARE(shot.pixelColor(thumb.left() + 2, row).name(), face.name());
    QCOMPARE(shot.pixelColor(thumb.right() - 2, row).name(), face.name());
}

void TestMainWindow::sliderMouseReportsAgainOnRelease_data() {
    QTest::addColumn<QString>("slider");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("pixels");

    QTest::newRow("loudness, track click") << "TrackBarLoudness"
                                           << "track" << 0;
    QTest::newRow("tempo, track click") << "TrackBarTempo"
                                        << "track" << 0;
    QTest::newRow("tempo, thumb dragged right") << "TrackBarTempo"
                                                << "drag" << 30;
    QTest::newRow("loudness, thumb dragged left") << "TrackBarLoudness"
                                                  << "drag" << -50;
}

// The change handler runs for each movement and once more, with the final position, at the release.
void TestMainWindow::sliderMouseReportsAgainOnRelease() {
    QFETCH(QString, slider);
    QFETCH(QString, gesture);
    QFETCH(int, pixels);

    auto* bar = form->findChild<TrackBar*>(slider);
    const int start = bar->Position();
    QList<int> seen;
    connect(bar, &TrackBar::changed, this, [&] { seen << bar->Position(); });
    QWindow* window = form->windowHandle();
    const QRect thumb = thumbRect(bar);
    const QPoint from =
        bar->mapTo(form.get(), gesture == "track" ? QPoint(5, thumb.center().y()) : thumb.center());
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    // The pointer moves in five equal steps, multiplied before dividing: 30 pixels give 6, 12, 18,
    // 24, 30. A track click has 0 pixels, so its moves stay on the spot.
    for (int step = 1; step <= 5; ++step)
        QTest::mouseMove(window, from + QPoint(pixels * step / 5, 0));
    QTest::mouseRelease(window, Qt::LeftButton, {}, from + QPoint(pixels, 0));

    QVERIFY(seen.size() >= 2);
    const int end = bar->Position();
    QCOMPARE(seen.last(), end);
    // The last two reports must be equal: one from the final movement and one from the release.
    // The size check above keeps this index valid.
    QCOMPARE(seen[seen.size() - 2], end);
    // A click on the track is exactly one page step, for example 780 to 778. For a drag only the
    // direction is checked, as the distance in values depends on the track's length.
    if (gesture == "track")
        QCOMPARE(end, start - 2);
    else
        QVERIFY2(pixels > 0 ? end > start : end < start, qPrintable(QString("%1 -> %2").arg(start).arg(end)));
    QCOMPARE(bar == form->TrackBarTempo ? 1000 - NoteDelay : Loudness, end);
}

void TestMainWindow::sliderIgnoresOtherButtons_data() {
    QTest::addColumn<QString>("slider");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("x");

    QTest::newRow("middle, loudness track start") << "TrackBarLoudness" << Qt::MiddleButton << 5;
    QTest::newRow("middle, tempo track start") << "TrackBarTempo" << Qt::MiddleButton << 5;
    // The tempo slider is 233 wide, so x 228 is 5 pixels from its right end, beyond the thumb at
    // 780.
    QTest::newRow("middle, tempo track end") << "TrackBarTempo" << Qt::MiddleButton << 228;
    QTest::newRow("right, tempo track start") << "TrackBarTempo" << Qt::RightButton << 5;
}

// Only the left button moves a slider: a middle press on the track does not make the thumb jump, and
// takes no focus.
void TestMainWindow::sliderIgnoresOtherButtons() {
    QFETCH(QString, slider);
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, x);

    auto* bar = form->findChild<TrackBar*>(slider);
    const int start = bar->Position();
    // Focus is parked on a button first, so the last check can show that the press did not pull it
    // to the slider.
    form->ButtonQuiet->setFocus(Qt::TabFocusReason);
    QSignalSpy changes(bar, &TrackBar::changed);
    const QPoint at = bar->mapTo(form.get(), QPoint(x, thumbRect(bar).center().y()));
    QTest::mousePress(form->windowHandle(), button, {}, at);
    // The small move before the release would shift the thumb if the press had grabbed it.
    QTest::mouseMove(form->windowHandle(), at + QPoint(-3, 0));
    QTest::mouseRelease(form->windowHandle(), button, {}, at + QPoint(-3, 0));
    QCOMPARE(bar->Position(), start);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(focusName(), "ButtonQuiet");
}

void TestMainWindow::sliderWheel_data() {
    QTest::addColumn<QString>("slider");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QList<int>>("angles");
    QTest::addColumn<QList<int>>("seen");

    // A notch is one arrow key: the move, then the same position again, as at the key's release.
    QTest::newRow("focused tempo, one notch away")
        << "TrackBarTempo"
        << "TrackBarTempo" << QList<int>{120} << QList<int>{779, 779};
    QTest::newRow("focused tempo, two notches towards")
        << "TrackBarTempo"
        << "TrackBarTempo" << QList<int>{-240} << QList<int>{781, 781, 782, 782};
    // Fine steps add up until they make a notch: the third 40 reaches 120 and moves the slider
    // once, and the fourth leaves 40 over, which is not enough for another move.
    QTest::newRow("focused tempo, a notch in fine steps")
        << "TrackBarTempo"
        << "TrackBarTempo" << QList<int>{40, 40, 40, 40} << QList<int>{779, 779};
    QTest::newRow("focused loudness, away") << "TrackBarLoudness"
                                            << "TrackBarLoudness" << QList<int>{120} << QList<int>{99, 99};
    // A slider without the focus ignores the wheel even with the pointer over it, so the list of
    // reports stays empty.
    QTest::newRow("tempo, focus on loudness")
        << "TrackBarTempo"
        << "TrackBarLoudness" << QList<int>{120, -120, -240} << QList<int>{};
    QTest::newRow("loudness, focus on tempo") << "TrackBarLoudness"
                                              << "TrackBarTempo" << QList<int>{120, -240} << QList<int>{};
    QTest::newRow("loudness, focus on the instrument box")
        << "TrackBarLoudness"
        << "ComboBoxPatch" << QList<int>{-120} << QList<int>{};
}

void TestMainWindow::sliderWheel() {
    QFETCH(QString, slider);
    QFETCH(QString, focus);
    QFETCH(QList<int>, angles);
    QFETCH(QList<int>, seen);

    auto* bar = form->findChild<TrackBar*>(slider);
    const int start = bar->Position();
    form->findChild<QWidget*>(focus)->setFocus(Qt::TabFocusReason);
    QList<int> positions;
    connect(bar, &TrackBar::changed, this, [&] { positions << bar->Position(); });
    for (int angle : angles)
        turnWheel(form.get(), bar->mapTo(form.get(), bar->rect().center()), angle);
    QCOMPARE(positions, seen);
    QCOMPARE(bar->Position(), seen.isEmpty() ? start : seen.last());
    // Turning the wheel must not move the focus either, whether the slider reacted or not.
    QCOMPARE(focusName(), focus);
}

void TestMainWindow::instrumentBoxIgnoresTheWheel_data() {
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("overArrow");

    QTest::newRow("unfocused, over the text") << false << false;
    QTest::newRow("unfocused, over the arrow") << false << true;
    QTest::newRow("focused, over the text") << true << false;
    QTest::newRow("focused, over the arrow") << true << true;
}

// Scrolling over the instrument box sends nothing and changes nothing, in either direction.
void TestMainWindow::instrumentBoxIgnoresTheWheel() {
    QFETCH(bool, focused);
    QFETCH(bool, overArrow);

    PatchComboBox* box = form->ComboBoxPatch;
    if (focused)
        box->setFocus(Qt::TabFocusReason);
    // The arrow is taken 5 pixels from the right edge, the text 20 from the left, because the two
    // parts of a combo box may treat the wheel differently.
    const QPoint at = box->mapTo(form.get(), QPoint(overArrow ? box->width() - 5 : 20, box->height() / 2));
    // Several turns in both directions, the last of three notches. Starting from no item, a single
    // turn towards the user would be enough to select one and send a message.
    for (int angle : {-120, -120, 120, -360})
        turnWheel(form.get(), at, angle);
    QVERIFY(recording->messages().empty());
    QCOMPARE(box->currentIndex(), -1);
    QCOMPARE(box->currentText(), "Acoustic grand piano");
    QCOMPARE(form->EditInstrument->text(), "0");
}

void TestMainWindow::typedTextIsReplacedByTheNextReadout_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("readout");

    // The next readouts: a click on picture pixel (290, 110), key 60; then instrument 1 by Down.
    QTest::newRow("Key #") << "EditKey"
                           << "60";
    QTest::newRow("Image X") << "EditImageX"
                             << "290";
    QTest::newRow("Image Y") << "EditImageY"
                             << "110";
    QTest::newRow("Instrument #") << "EditInstrument"
                                  << "0";
}

// Text typed into an edit box changes nothing else, and the program's next write to the box
// replaces it.
void TestMainWindow::typedTextIsReplacedByTheNextReadout() {
    QFETCH(QString, edit);
    QFETCH(QString, readout);

    auto* box = form->findChild<QLineEdit*>(edit);
    QWindow* window = form->windowHandle();
    QTest::mouseClick(window, Qt::LeftButton, {}, box->mapTo(form.get(), box->rect().center()));
    QCOMPARE(focusName(), edit);
    // The keys go to the window and reach the box through the focus that the click gave it, as
    // real typing does.
    for (char key : {'7', 'x', ' ', '1'})
        QTest::keyClick(window, key);
    // Contains and not equals, because the instrument box already shows "0" and the typed
    // characters join it.
    QVERIFY(box->text().contains("7x 1"));
    QVERIFY(recording->messages().empty());

    if (edit == "EditInstrument") {
        // Down from no item picks the first instrument: "Instrument #" shows 0 again.
        form->ComboBoxPatch->setFocus(Qt::TabFocusReason);
        // From index -1, Down selects item 0, so the readout "0" is written afresh over the typed
        // text.
        QTest::keyClick(window, Qt::Key_Down);
    } else {
        // The point is in picture pixels. The picture sits at (16, 16) on the form, so the click
        // lands at (306, 126) in the window.
        QTest::mouseClick(window, Qt::LeftButton, {},
                          form->ImageKeyboard->mapTo(form.get(), QPoint(290, 110)));
    }
    QCOMPARE(box->text(), readout);
}

int main(int argc, char** argv) {
    // Application must exist before any widget, and the look is applied before init() builds the
    // first form, so every window is created with it. The project's own class is used here since
    // the test of a failing handler depends on how it treats exceptions.
    Application app(argc, argv);
    applyClassicLook(app);
    TestMainWindow test;
    // qExec returns the number of failed tests, so the process ends with 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window.moc"
