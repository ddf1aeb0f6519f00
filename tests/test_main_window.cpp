#include "Application.h"
#include "ClassicLook.h"
#include "KeyboardImage.h"
#include "PatchComboBox.h"
#include "PlayRoutines.h"
#include "RadioGroup.h"
#include "Recording.h"
#include "TrackBar.h"
#include "Unit1.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

const QColor windowColour(0x7D, 0x81, 0x91);
const QColor panelColour(0xAB, 0xAD, 0xB8);
const QColor fieldColour(0xCF, 0xD0, 0xD6);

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
    if (auto* radio = qobject_cast<const QRadioButton*>(focus))
        return radio->parentWidget()->objectName() + "/" + radio->text();
    return focus->objectName();
}

class Thrower : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User)
            throw std::runtime_error("the handler failed");
        return QObject::event(event);
    }
};

} // namespace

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
    void sliderTrackClickReportsAgainOnRelease();
    void loudnessSliderSetsVelocity();
    void allQuietButton();
    void errorInHandlerIsShownAndLoopGoesOn();

private:
    std::unique_ptr<TForm1> form;
    RecordingOutput* recording = nullptr;
};

void TestMainWindow::init() {
    recording = openRecording();
    NoteDelay = 220;
    form = std::make_unique<TForm1>();
    form->show();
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

    auto row = [](const char* name, const char* kind, const char* parent, QRect geometry, const char* text) {
        QTest::newRow(name) << name << kind << parent << geometry << text;
    };
    row("ImageKeyboard", "KeyboardImage", "", {16, 16, 525, 140}, "-");
    row("GroupBoxVolume", "QGroupBox", "", {288, 256, 257, 49}, " Volume ");
    row("TrackBarLoudness", "TrackBar", "GroupBoxVolume", {11, 16, 238, 20}, "-");
    row("RadioGroupKeyStrike", "RadioGroup", "", {576, 104, 129, 49}, " Key Strike  ");
    row("ComboBoxPatch", "PatchComboBox", "", {568, 16, 145, 21}, "Acoustic grand piano");
    row("ButtonQuiet", "QPushButton", "", {576, 168, 129, 89}, " All Quiet ");
    row("GroupBoxTempo", "QGroupBox", "", {16, 256, 257, 49}, " Tempo ");
    row("TrackBarTempo", "TrackBar", "GroupBoxTempo", {8, 16, 233, 20}, "-");
    row("GroupBox1", "QGroupBox", "", {16, 168, 257, 81}, " Play ");
    row("ButtonRandom2", "QPushButton", "GroupBox1", {172, 48, 60, 20}, "Random 2");
    row("ButtonPlayScale", "QPushButton", "GroupBox1", {24, 16, 60, 20}, "Scale");
    row("ButtonPlayRandom1", "QPushButton", "GroupBox1", {172, 16, 60, 20}, "Random 1");
    row("RadioGroupKeySustain", "RadioGroup", "GroupBox1", {24, 40, 121, 33}, " Key Sustain ");
    row("ButtonPlayTune", "QPushButton", "GroupBox1", {98, 16, 60, 20}, "Tune");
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
    QCOMPARE(control->metaObject()->className(), kind);
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(textOf(control), text);
    QCOMPARE(control->font().pixelSize(), 11);

    // Resizing the window, either way, moves and resizes nothing.
    form->resize(1000, 600);
    QCOMPARE(control->geometry(), geometry);
    form->resize(300, 200);
    QCOMPARE(control->geometry(), geometry);
}

void TestMainWindow::startState() {
    QCOMPARE(form->windowTitle(), " Velorin - Revised for Windows 7 - 25 January 2011");
    QCOMPARE(form->size(), QSize(726, 317));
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
    QVERIFY(recording->messages().empty());
    QVERIFY(form->findChildren<QWidget*>().size() >= 23);
}

void TestMainWindow::colours_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("window background") << QPoint(5, 5) << windowColour;
    QTest::newRow("window right of the keyboard") << QPoint(550, 80) << windowColour;
    QTest::newRow("Volume group") << QPoint(288 + 4, 256 + 44) << panelColour;
    QTest::newRow("Data group") << QPoint(288 + 130, 168 + 74) << panelColour;
    QTest::newRow("Key Strike group") << QPoint(576 + 3, 104 + 44) << panelColour;
    QTest::newRow("Instrument # field") << QPoint(288 + 81 + 30, 168 + 20 + 10) << fieldColour;
    QTest::newRow("Image Y field") << QPoint(288 + 185 + 30, 168 + 52 + 10) << fieldColour;
}

// What the window draws, read back from its pixels.
void TestMainWindow::colours() {
    QFETCH(QPoint, at);
    QFETCH(QColor, colour);

    const QImage shot = form->grab().toImage();
    QCOMPARE(shot.pixelColor(at).name(), colour.name());
}

void TestMainWindow::tabOrder_data() {
    QTest::addColumn<int>("strike");
    QTest::addColumn<QStringList>("order");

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

    form->RadioGroupKeyStrike->item(strike)->setChecked(true);
    form->TrackBarLoudness->setFocus();
    QStringList visited;
    for (int i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << focusName();
    }
    QCOMPARE(visited, order);

    for (int i = 0; i < order.size() - 1; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(focusName(), order.first());
}

void TestMainWindow::radioArrowsMoveTheChoice() {
    RadioGroup* group = form->RadioGroupKeyStrike;
    group->item(0)->setFocus();
    const struct {
        Qt::Key key;
        int index;
    } steps[] = {
        {Qt::Key_Right, 1}, {Qt::Key_Right, 0}, {Qt::Key_Down, 1}, {Qt::Key_Left, 0}, {Qt::Key_Up, 1}};
    for (const auto& step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        QCOMPARE(group->ItemIndex(), step.index);
        QCOMPARE(QApplication::focusWidget(), group->item(step.index));
        QVERIFY(group->item(1 - step.index)->focusPolicy() != Qt::StrongFocus);
    }
    QCOMPARE(form->RadioGroupKeySustain->ItemIndex(), 1);

    QTest::mouseClick(form->RadioGroupKeySustain->item(0), Qt::LeftButton);
    QCOMPARE(form->RadioGroupKeySustain->ItemIndex(), 0);
}

void TestMainWindow::sliderSetPosition_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("handlerRuns");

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
    form->setTempoPosition(position);
    // The handler has run before the call returned.
    QCOMPARE(NoteDelay, 1000 - stored);
    QCOMPARE(form->TrackBarTempo->Position(), stored);
    QCOMPARE(changes.count(), handlerRuns);
}

void TestMainWindow::sliderKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("position");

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
    QTest::keyPress(slider, Qt::Key(key));
    QCOMPARE(seen, QList<int>{position});
    QCOMPARE(NoteDelay, 1000 - position);
    QTest::keyRelease(slider, Qt::Key(key));
    QCOMPARE(seen, (QList<int>{position, position}));
}

void TestMainWindow::sliderTrackClickReportsAgainOnRelease() {
    TrackBar* slider = form->TrackBarLoudness;
    QList<int> seen;
    connect(slider, &TrackBar::changed, this, [&] { seen << slider->Position(); });
    QWindow* window = form->windowHandle();
    const QPoint track = slider->mapTo(form.get(), QPoint(5, slider->height() / 2));
    QTest::mousePress(window, Qt::LeftButton, {}, track);
    QTest::mouseRelease(window, Qt::LeftButton, {}, track);
    QCOMPARE(seen, (QList<int>{98, 98}));
    QCOMPARE(Loudness, 98);
}

void TestMainWindow::loudnessSliderSetsVelocity() {
    form->TrackBarLoudness->setFocus();
    for (int i = 0; i < 27; ++i)
        QTest::keyClick(form->TrackBarLoudness, Qt::Key_Left);
    QCOMPARE(Loudness, 73);
    SendNoteOff(60);
    QCOMPARE(hexMessages(*recording), QList<QByteArray>{"80 3c 49"});
}

void TestMainWindow::allQuietButton() {
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, form->ButtonQuiet->geometry().center());
    const QList<QByteArray> sent = hexMessages(*recording);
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
        if (!box)
            return;
        closer.stop();
        shown = box->icon() == QMessageBox::Critical ? box->text() : "(not an error box)";
        box->accept();
    });
    closer.start(10);
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    QCOMPARE(shown, "the handler failed");

    // The loop goes on: the next event is handled as usual.
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, form->ButtonQuiet->geometry().center());
    QCOMPARE(recording->messages().size(), std::size_t(47));
}

int main(int argc, char** argv) {
    Application app(argc, argv);
    applyClassicLook(app);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window.moc"
