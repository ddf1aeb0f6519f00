#include "ClassicLook.h"
#include "FakeListing.h"
#include "KeyboardImage.h"
#include "MidiChannel.h"
#include "MidiInput.h"
#include "MidiService.h"
#include "OutputSwitch.h"
#include "PatchComboBox.h"
#include "PlayThroughMenu.h"
#include "PushButton.h"
#include "Recording.h"
#include "RememberedChoices.h"
#include "Unit1.h"

#include <QAccessible>
#include <QAction>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace std::chrono_literals;

// Two ports and the synthesizer, each opening into a recording of its own.
class FakeBackends final : public OutputBackends {
public:
    std::map<std::string, std::shared_ptr<RecordingOutput>> recordings{
        {"one:in", std::make_shared<RecordingOutput>()},
        {"two:in", std::make_shared<RecordingOutput>()},
        {"synth", std::make_shared<RecordingOutput>()}};
    std::vector<OutputPort> ports{{"Jack", "one:in"}, {"Jack", "two:in"}};
    std::unique_ptr<PortSession> listPorts() override {
        return std::make_unique<FakeListing>(std::vector<std::vector<OutputPort>>{ports},
                                             [this](const OutputPort& port) { return openPort(port); });
    }
    std::unique_ptr<MidiOutput> openPort(const OutputPort& port) override {
        return std::make_unique<RecordingForwarder>(recordings.at(port.name));
    }
    std::unique_ptr<MidiOutput> openSynth() override {
        return std::make_unique<RecordingForwarder>(recordings.at("synth"));
    }
};

// Answers at once with a list the test sets.
class FakeScanner final : public PortScanner {
public:
    explicit FakeScanner(MenuLists lists)
        : lists_(std::move(lists)) {}
    void scan(QObject*, std::function<void(MenuLists)> done) override { done(lists_); }

private:
    MenuLists lists_;
};

struct Line {
    QString text;
    bool enabled;
    bool checked;
    bool operator==(const Line&) const = default;
};

// Every line; a heading (a section, which the arrow keys skip) as "== TEXT".
QList<Line> linesOf(const QMenu* menu) {
    QList<Line> lines;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            lines.append({action->text(), action->isEnabled(), action->isChecked()});
        else if (!action->text().isEmpty())
            lines.append({"== " + action->text(), true, false});
    }
    return lines;
}

// Sources as a desktop with a USB keyboard lists them.
const std::vector<OutputPort> sources{{"ALSA", "Midi Through:Midi Through Port-0 14:0", false, true},
                                      {"ALSA", "USB Keyboard:USB Keyboard MIDI 1 20:0", false, true},
                                      {"Jack", "keys:out"}};

} // namespace

namespace QTest {
template <> char* toString(const Line& line) {
    return qstrdup(qPrintable(
        QString("[%1%2%3]").arg(line.text, line.enabled ? "" : " greyed", line.checked ? " checked" : "")));
}
} // namespace QTest

class TestPlayThroughMenu : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void linesNameTheOutputsAndCheckWhatPlays();
    void notOverThePicture();
    void anAmpersandInAPortNameIsText();
    void aPickQuietsTheOldOutputAndSetsTheInstrumentOnTheNew();
    void shiftF10OnAButton();
    void downReachesTheFirstPort();
    void listenToChecksWhatIsListenedToAndSwitches();

private:
    QMenu* openAt(const QPoint& position);

    std::shared_ptr<FakeBackends> backends_;
    std::unique_ptr<OutputSwitch> outputs_;
    std::unique_ptr<MidiInput> input_;
    std::unique_ptr<TForm1> form_;
    QTemporaryDir config_; // where the picks are remembered
};

void TestPlayThroughMenu::init() {
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    backends_ = std::make_shared<FakeBackends>();
    outputs_ = std::make_unique<OutputSwitch>(backends_);
    outputs_->playThrough(planFor({"Jack", "one:in"}), 0);
    setMidiDevice(MidiDeviceId, [this] { return outputs_->handle(); });
    form_ = std::make_unique<TForm1>();
    form_->setOutputSwitch(outputs_.get());
    input_ = std::make_unique<MidiInput>(outputs_->handle(), nullptr);
    input_->listenAutomatically();
    form_->setMidiInput(input_.get());
    form_->playThroughMenu()->setScanner(std::make_unique<FakeScanner>(
        MenuLists{PortSnapshot{backends_->ports, {"ALSA"}}, PortSnapshot{sources, {}}}));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void TestPlayThroughMenu::cleanup() {
    form_.reset();
    input_.reset();
    QVERIFY(outputs_->close(std::chrono::steady_clock::now() + 5s));
    outputs_.reset();
}

QMenu* TestPlayThroughMenu::openAt(const QPoint& position) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, form_->mapToGlobal(position));
    QApplication::sendEvent(form_.get(), &event);
    return form_->playThroughMenu()->menu();
}

void TestPlayThroughMenu::linesNameTheOutputsAndCheckWhatPlays() {
    QMenu* menu = openAt({600, 80}); // the window's background
    QVERIFY(menu);
    QCOMPARE(linesOf(menu), (QList<Line>{{"== Play through", true, false},
                                         {"0  Jack  one:in", true, true},
                                         {"1  Jack  two:in", true, false},
                                         {"2  built-in  General MIDI synthesizer", true, false},
                                         {"Nothing", true, false},
                                         {"ALSA did not answer", false, false},
                                         {"== Listen to", true, false},
                                         {"0  ALSA  Midi Through:Midi Through Port-0 14:0", true, false},
                                         {"1  ALSA  USB Keyboard:USB Keyboard MIDI 1 20:0", true, true},
                                         {"2  Jack  keys:out", true, false},
                                         {"Every MIDI keyboard plugged in", true, true},
                                         {"Nothing", true, false},
                                         {"Save what was played…", true, false},
                                         {"Play a MIDI file…", true, false}}));
    menu->close();
}

void TestPlayThroughMenu::notOverThePicture() {
    QVERIFY(!openAt(form_->ImageKeyboard->geometry().center()));
    QVERIFY(openAt({300, 170})); // the empty top of the "Data" group box
}

// A menu takes "&" for the mark of a shortcut key: the port below would show as "RB synth", be read
// so to a screen reader, and be picked by the B key.
void TestPlayThroughMenu::anAmpersandInAPortNameIsText() {
    backends_->recordings["R&B synth:in"] = std::make_shared<RecordingOutput>();
    form_->playThroughMenu()->setScanner(std::make_unique<FakeScanner>(
        MenuLists{PortSnapshot{{{"Jack", "one:in"}, {"Jack", "R&B synth:in"}}, {}}, {}}));
    QMenu* menu = openAt({600, 80});
    QVERIFY(menu);
    QAccessibleInterface* items = QAccessible::queryAccessibleInterface(menu);
    QStringList read;
    for (int i = 0; i < items->childCount(); ++i)
        read.append(items->child(i)->text(QAccessible::Name));
    QVERIFY2(read.contains("1  Jack  R&B synth:in"), qPrintable(read.join(" | ")));
    QTest::keyClick(menu, Qt::Key_B);
    QVERIFY(outputs_->current().sameAs(planFor({"Jack", "one:in"})));
    menu->close();
}

void TestPlayThroughMenu::aPickQuietsTheOldOutputAndSetsTheInstrumentOnTheNew() {
    form_->ComboBoxPatch->setFocus();
    QTest::keyClick(form_->ComboBoxPatch, Qt::Key_Down);
    QTest::keyClick(form_->ComboBoxPatch, Qt::Key_Down); // the second instrument, with its preview
    const QByteArray program = "c0 " + QByteArray::number(Instrument, 16).rightJustified(2, '0');
    QCOMPARE(program, "c0 01");
    QMenu* menu = openAt({600, 80});
    QVERIFY(menu);
    menu->actions().at(2)->trigger(); // "1  Jack  two:in"
    QVERIFY(outputs_->current().sameAs(planFor({"Jack", "two:in"})));
    QVERIFY(readRememberedChoices().output->sameAs(planFor({"Jack", "two:in"})));
    SendNoteOn(60);
    QVERIFY(outputs_->waitUntilIdle(std::chrono::steady_clock::now() + 5s));
    QList<QByteArray> expected{"c0 00", "90 3c 64", program, "90 3c 64"};
    for (int note = 35; note <= 81; ++note)
        expected.append("80 " + QByteArray::number(note, 16).rightJustified(2, '0') + " 64");
    QCOMPARE(hexMessages(*backends_->recordings.at("one:in")), expected);
    QCOMPARE(hexMessages(*backends_->recordings.at("two:in")), (QList<QByteArray>{program, "90 3c 64"}));

    // Choosing what plays again does nothing.
    menu = openAt({600, 80});
    menu->actions().at(2)->trigger();
    SendNoteOn(62);
    QVERIFY(outputs_->waitUntilIdle(std::chrono::steady_clock::now() + 5s));
    QCOMPARE(hexMessages(*backends_->recordings.at("two:in")).size(), 3);
    QCOMPARE(hexMessages(*backends_->recordings.at("one:in")).size(), expected.size());
}

void TestPlayThroughMenu::shiftF10OnAButton() {
    form_->activateWindow();
    form_->ButtonQuiet->setFocus();
    QTest::keyClick(form_.get(), Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(form_->playThroughMenu()->menu());
    form_->playThroughMenu()->menu()->close();
    QTRY_VERIFY(!form_->playThroughMenu()->menu());
    form_->EditKey->setFocus();
    QTest::keyClick(form_->EditKey, Qt::Key_F10, Qt::ShiftModifier);
    QTest::qWait(50);
    QVERIFY(!form_->playThroughMenu()->menu());
}

void TestPlayThroughMenu::downReachesTheFirstPort() {
    // The program's look, whose style lets the arrow keys stop at greyed items.
    applyClassicLook(*qApp);
    QMenu* menu = openAt({600, 80});
    QVERIFY(menu);
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QTest::keyClick(menu, Qt::Key_Down);
    QVERIFY(menu->activeAction());
    QCOMPARE(menu->activeAction()->text(), "0  Jack  one:in");
    menu->close();
}

void TestPlayThroughMenu::listenToChecksWhatIsListenedToAndSwitches() {
    QMenu* menu = openAt({600, 80});
    QVERIFY(menu);
    const auto line = [&menu](const QString& text, int from) {
        const QList<QAction*> actions = menu->actions();
        for (int i = from; i < actions.size(); ++i) {
            if (actions[i]->text() == text)
                return actions[i];
        }
        return static_cast<QAction*>(nullptr);
    };
    const int listenTo = static_cast<int>(menu->actions().indexOf(line("Listen to", 0)));
    QVERIFY(listenTo > 0);
    line("2  Jack  keys:out", listenTo)->trigger();
    QCOMPARE(input_->listening().kind, MidiInput::Listening::Kind::Source);
    QCOMPARE(input_->listening().source.name, "keys:out");

    menu = openAt({600, 80});
    QVERIFY(line("2  Jack  keys:out", listenTo)->isChecked());
    QVERIFY(!line("1  ALSA  USB Keyboard:USB Keyboard MIDI 1 20:0", listenTo)->isChecked());
    line("Nothing", listenTo)->trigger();
    QCOMPARE(input_->listening().kind, MidiInput::Listening::Kind::Nothing);
    QCOMPARE(readRememberedChoices().input->kind, MidiInput::Listening::Kind::Nothing);
    menu = openAt({600, 80});
    QVERIFY(line("Nothing", listenTo)->isChecked());
    line("Every MIDI keyboard plugged in", listenTo)->trigger();
    QCOMPARE(input_->listening().kind, MidiInput::Listening::Kind::Automatic);
    QCOMPARE(readRememberedChoices().input->kind, MidiInput::Listening::Kind::Automatic);
    menu = openAt({600, 80});
    QVERIFY(line("1  ALSA  USB Keyboard:USB Keyboard MIDI 1 20:0", listenTo)->isChecked());
    QVERIFY(!line("Nothing", listenTo)->isChecked());
    menu->close();
}

QTEST_MAIN(TestPlayThroughMenu)
#include "test_play_through_menu.moc"
