/*
 * Drives the window's context menu through real Qt events and compares what the menu shows, what
 * the outputs receive and what is remembered. A test opens the menu with openAt, finds a line by
 * its text or position, triggers it, then reads the output switch, the MIDI input, the form or the
 * choices file. Scripted port lists and recording outputs stand in for ports and synthesizer, so
 * expected bytes and lines are exact. Since init builds a new window, switch and input for each
 * test and cleanup takes them down in order, tests share just the fixture's configuration
 * directory and application-wide settings such as the style.
 */
#include "app/widgets/ClassicLook.h"
#include "app/widgets/PatchComboBox.h"
#include "app/widgets/PushButton.h"
#include "app/window/ExpressionRow.h"
#include "app/window/KeyboardImage.h"
#include "app/window/PlayThroughMenu.h"
#include "app/window/Unit1.h"
#include "choices/RememberedChoices.h"
#include "inputs/MidiInput.h"
#include "midi/MidiChannel.h"
#include "midi/MidiService.h"
#include "outputs/OutputSwitch.h"
#include "synth/SynthOptions.h"
#include "tests/FakeListing.h"
#include "tests/Recording.h"

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

namespace {

using namespace std::chrono_literals;

// Two ports and the synthesizer, each opening into a recording of its own.
class FakeBackends final : public OutputBackends {
public:
    // The keys are the port names that openPort looks up, plus "synth". Each recording is shared,
    // so a test can still read what an output received after the switch has moved on to another
    // one.
    std::map<std::string, std::shared_ptr<RecordingOutput>> recordings{
        {"one:in", std::make_shared<RecordingOutput>()},
        {"two:in", std::make_shared<RecordingOutput>()},
        {"synth", std::make_shared<RecordingOutput>()}};
    std::vector<OutputPort> ports{{PortService::Jack, "one:in"}, {PortService::Jack, "two:in"}};
    std::unique_ptr<PortSession> listPorts() override {
        return std::make_unique<FakeListing>(std::vector<std::vector<OutputPort>>{ports},
                                             [this](const OutputPort& port) { return openPort(port); });
    }
    std::unique_ptr<MidiOutput> openPort(const OutputPort& port) override {
        // A name without a recording makes at() throw std::out_of_range, so a test that lets a new
        // port be opened must add its recording first.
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
    // Calls back before returning and does not use the context object, so the lists have been
    // delivered by the time the scan call returns. The stored lists are passed as a copy, which
    // lets the menu be opened repeatedly with the same content.
    void scan(QObject*, std::function<void(MenuLists)> done) override { done(lists_); }

private:
    MenuLists lists_;
};

// The visible state of one menu line. The defaulted comparison lets QCOMPARE check a whole menu at
// once, and the toString specialization below prints a line that differs.
struct Line {
    QString text;
    bool enabled;
    bool checked;
    bool operator==(const Line&) const = default;
};

// Every line; a heading (a section, which the arrow keys skip) as "== TEXT".
QList<Line> linesOf(const QMenu* menu) {
    // Headings get fixed flags, enabled and unchecked, so they compare by text alone. Separators
    // without text are left out, which means an index into this list need not equal an index into
    // menu->actions().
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
const std::vector<OutputPort> sources{
    {PortService::Alsa, "Midi Through:Midi Through Port-0 14:0", false, true},
    {PortService::Alsa, "USB Keyboard:USB Keyboard MIDI 1 20:0", false, true},
    {PortService::Jack, "keys:out"}};

} // namespace

namespace QTest {
template <> char* toString(const Line& line) {
    // QTest frees the returned text with delete[], hence qstrdup. Passing the three parts to one
    // arg() call keeps a "%1" inside a port name from being replaced in turn. A greyed line prints
    // as "[ALSA did not answer greyed]".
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
    void playThroughIsOneChoiceAmongMany();
    void theMenuKeysOnTheRowsSpinBoxes_data();
    void theMenuKeysOnTheRowsSpinBoxes();
    void aboutVelorinSaysWhatAndWhere();
    void notOverThePicture();
    void anAmpersandInAPortNameIsText();
    void aPickQuietsTheOldOutputAndSetsTheInstrumentOnTheNew();
    void shiftF10OnAButton();
    void downReachesTheFirstPort();
    void listenToChecksWhatIsListenedToAndSwitches();
    void keyLabelsItemShowsThemAndIsRemembered();
    void headingsAreShownAndReadAsHeadings_data();
    void headingsAreShownAndReadAsHeadings();
    void aTallMenuWithALongNameIsReachableWhole();
    void expressionControlsShowTheRowAndAreRemembered();
    void aPickPlaysTheRowsChannelBankAndProgramOnTheNew();

private:
    QMenu* openAt(const QPoint& position);

    std::shared_ptr<FakeBackends> backends_;
    std::unique_ptr<OutputSwitch> outputs_;
    std::unique_ptr<MidiInput> input_;
    std::unique_ptr<TForm1> form_;
    // One directory for the whole run, as QTest uses a single fixture object: choices written by
    // one test are still on disk when the next one starts.
    QTemporaryDir config_; // where the picks are remembered
};

void TestPlayThroughMenu::init() {
    // Set before the form exists, so that choices are read and written in the temporary directory
    // and not in the user's own configuration.
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    backends_ = std::make_shared<FakeBackends>();
    outputs_ = std::make_unique<OutputSwitch>(backends_);
    // Every test starts with "one:in" playing, which is why its line is the checked one and why
    // recordings.at("one:in") is the old output in the tests that pick another.
    outputs_->playThrough(planFor({PortService::Jack, "one:in"}), 0);
    // The handle is fetched through outputs_ at each call, so the callback needs a live switch.
    // Each init registers it again for the switch just made.
    setMidiDevice(MidiDeviceId, [this] { return outputs_->handle(); });
    form_ = std::make_unique<TForm1>();
    form_->setOutputSwitch(outputs_.get());
    input_ = std::make_unique<MidiInput>(outputs_->handle(), nullptr);
    input_->listenAutomatically();
    // The form gets plain pointers to the switch and the input, and the fixture keeps ownership.
    // This fixes the order of destruction in cleanup.
    form_->setMidiInput(input_.get());
    // The first snapshot holds the outputs and the second the sources. "ALSA" in the first one's
    // second list produces the greyed line "ALSA did not answer"; the sources have no such entry.
    form_->playThroughMenu()->setScanner(std::make_unique<FakeScanner>(
        MenuLists{PortSnapshot{backends_->ports, {"ALSA"}}, PortSnapshot{sources, {}}}));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void TestPlayThroughMenu::cleanup() {
    // The form goes first because it points at the input and the switch, then the input, which was
    // built on the switch's handle, and the switch last.
    form_.reset();
    input_.reset();
    // Closing has a deadline of five seconds, so an output that does not finish fails the test
    // instead of hanging the run.
    QVERIFY(outputs_->close(std::chrono::steady_clock::now() + 5s));
    outputs_.reset();
}

QMenu* TestPlayThroughMenu::openAt(const QPoint& position) {
    // The event carries the position both in the form's coordinates and on the screen. The result
    // is null when no menu opens there, which notOverThePicture relies on; other callers check it
    // or expect a menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, form_->mapToGlobal(position));
    QApplication::sendEvent(form_.get(), &event);
    return form_->playThroughMenu()->menu();
}

void TestPlayThroughMenu::linesNameTheOutputsAndCheckWhatPlays() {
    QMenu* menu = openAt({600, 80}); // the window's background
    QVERIFY(menu);
    // Numbering starts again at 0 in each part. With automatic listening two lines are checked
    // together, the USB keyboard being listened to and "Every MIDI keyboard plugged in", while
    // "Midi Through" stays unchecked.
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
                                         {"== Show", true, false},
                                         {"Expression controls", true, false},
                                         {"Computer key labels", true, false},
                                         {"Save what was played…", true, false},
                                         {"Play a MIDI file…", true, false},
                                         {"About Velorin", true, false}}));
    menu->close();
}

// One output plays at a time, so its lines are one exclusive choice (drawn with radio marks); what is
// listened to can be several sources at once, and stays check boxes.
void TestPlayThroughMenu::playThroughIsOneChoiceAmongMany() {
    QMenu* menu = openAt({600, 80});
    QVERIFY(menu);
    // A copy of the list is kept because the iterators found below are compared with each other
    // and must come from the same container.
    const QList<QAction*> actions = menu->actions();
    const auto heading = [&actions](const QString& text) {
        return std::ranges::find_if(actions, [&text](const QAction* action) {
            return action->isSeparator() && action->text() == text;
        });
    };
    const auto playThrough = heading("Play through"), listenTo = heading("Listen to");
    QVERIFY(playThrough != actions.end() && listenTo != actions.end());
    QActionGroup* group = (*std::next(playThrough))->actionGroup();
    QVERIFY(group);
    QCOMPARE(group->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
    QList<QAction*> choices;
    for (auto line = std::next(playThrough); line != listenTo; ++line) {
        // Skips the greyed "ALSA did not answer", which stands between the same two headings but
        // is no choice.
        if ((*line)->isEnabled())
            choices.append(*line);
    }
    QCOMPARE(choices.size(), 4); // two ports, the synthesizer and "Nothing"
    // Comparing the lists rather than their sizes also proves that the group has the same order as
    // the menu and that the greyed line is not in it.
    QCOMPARE(group->actions(), choices);
    for (auto line = std::next(listenTo); line != actions.end(); ++line)
        QVERIFY2(!(*line)->actionGroup(), qPrintable((*line)->text()));
    // A pick moves the one mark.
    choices.at(1)->trigger();
    QCOMPARE(group->checkedAction(), choices.at(1));
    QVERIFY(outputs_->current().sameAs(planFor({PortService::Jack, "two:in"})));
    menu->close();
}

void TestPlayThroughMenu::theMenuKeysOnTheRowsSpinBoxes_data() {
    QTest::addColumn<QString>("box");
    // These are the object names of the spin boxes, which the test passes to findChild.
    for (const char* box : {"Channel", "BankMsb", "BankLsb", "Program"})
        QTest::newRow(box) << box;
}

// Shift+F10 and the Menu key open the context menu from the row's spin boxes as from its other
// controls.
void TestPlayThroughMenu::theMenuKeysOnTheRowsSpinBoxes() {
    QFETCH(QString, box);
    form_->showExpressionControls(true);
    form_->activateWindow();
    // Keyboard focus takes effect in the active window. Without this wait
    // QApplication::focusWidget() could still be null after setFocus.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    auto* spinBox = form_->ExpressionControls->findChild<QSpinBox*>(box);
    QVERIFY(spinBox);
    spinBox->setFocus(Qt::TabFocusReason);
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QCOMPARE(focused, spinBox);
    QTest::keyClick(form_.get(), Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(form_->playThroughMenu()->menu());
    form_->playThroughMenu()->menu()->close();
    // Waits until the first menu is gone; otherwise the check after the Menu key could be met by
    // the menu that Shift+F10 opened.
    QTRY_VERIFY(!form_->playThroughMenu()->menu());
    // The Menu key: a context menu event for the keyboard, sent to the focused widget.
    const QPoint middle = focused->rect().center();
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, middle, focused->mapToGlobal(middle));
    QApplication::sendEvent(focused, &menuKey);
    QTRY_VERIFY(form_->playThroughMenu()->menu());
    form_->playThroughMenu()->menu()->close();
}

// "About Velorin" names the version, the licence, the SoundFont the synthesizer plays and the places
// of the choices and the takes, and makes none of them.
void TestPlayThroughMenu::aboutVelorinSaysWhatAndWhere() {
    const std::vector<std::string> installed = soundFontChoices({});
    QVERIFY2(!installed.empty(), "no General MIDI SoundFont installed (timgm6mb-soundfont)");
    QTemporaryDir folder;
    // A link with a path of its own to an installed SoundFont: the file is real, yet the path
    // shown in the box can have come from setSoundFont alone.
    const QString soundFont = folder.filePath("mine.sf2");
    QVERIFY(QFile::link(QString::fromStdString(installed.front()), soundFont));
    form_->setSoundFont(soundFont.toStdString());
    // This folder is never created, so the check further down can tell whether showing the box
    // makes it.
    const QString music = folder.filePath("no music yet");
    qputenv("XDG_MUSIC_DIR", music.toLocal8Bit());
    // A failed QVERIFY returns from the function at once. The guard clears the variable on that
    // way out too, so later tests do not see it.
    const auto restore = qScopeGuard([] { qunsetenv("XDG_MUSIC_DIR"); });

    QMenu* menu = openAt({600, 80});
    QVERIFY(menu);
    const QList<QAction*> actions = menu->actions();
    const auto about = std::ranges::find(actions, QString("About Velorin"), &QAction::text);
    QVERIFY(about != actions.end());
    (*about)->trigger();
    QMessageBox* box = nullptr;
    QTRY_VERIFY((box = form_->findChild<QMessageBox*>()) && box->isVisible());
    QCOMPARE(box->windowTitle(), "About Velorin");
    QCOMPARE(box->text(), "Velorin " VELORIN_VERSION);
    // Retried, unlike the checks after it, to allow the SoundFont line to appear some time after
    // the box does. The text is then read once for the rest.
    QTRY_VERIFY2(box->informativeText().contains("SoundFont of the built-in synthesizer: " + soundFont),
                 qPrintable(box->informativeText()));
    const QString said = box->informativeText();
    QVERIFY2(said.contains("all rights are reserved"), qPrintable(said));
    QVERIFY2(said.contains("Choices are kept in " + config_.filePath("velorin/choices.conf")),
             qPrintable(said));
    QVERIFY2(said.contains("by default in " + music), qPrintable(said));
    QVERIFY(!QFileInfo::exists(music));
    box->close();
    // Waits for the box to be destroyed, not just hidden, before the test ends.
    QTRY_VERIFY(!form_->findChild<QMessageBox*>());
}

void TestPlayThroughMenu::notOverThePicture() {
    QVERIFY(!openAt(form_->ImageKeyboard->geometry().center()));
    QVERIFY(openAt({300, 170})); // the empty top of the "Data" group box
}

// A menu takes "&" for the mark of a shortcut key: the port below would show as "RB synth", be read
// so to a screen reader, and be picked by the B key.
void TestPlayThroughMenu::anAmpersandInAPortNameIsText() {
    // Gives the port a recording, so that if the B key did pick it, the port would open and the
    // comparison of the current output would fail, rather than the lookup throwing.
    backends_->recordings["R&B synth:in"] = std::make_shared<RecordingOutput>();
    form_->playThroughMenu()->setScanner(std::make_unique<FakeScanner>(MenuLists{
        PortSnapshot{{{PortService::Jack, "one:in"}, {PortService::Jack, "R&B synth:in"}}, {}}, {}}));
    QMenu* menu = openAt({600, 80});
    QVERIFY(menu);
    QAccessibleInterface* items = QAccessible::queryAccessibleInterface(menu);
    QStringList read;
    // Reads the names as a screen reader gets them, where a shortcut mark would already have been
    // taken out of the text.
    for (int i = 0; i < items->childCount(); ++i)
        read.append(items->child(i)->text(QAccessible::Name));
    QVERIFY2(read.contains("1  Jack  R&B synth:in"), qPrintable(read.join(" | ")));
    // With "&B" taken as a shortcut, this key would switch the output. It must leave "one:in"
    // playing.
    QTest::keyClick(menu, Qt::Key_B);
    QVERIFY(outputs_->current().sameAs(planFor({PortService::Jack, "one:in"})));
    menu->close();
}

void TestPlayThroughMenu::aPickQuietsTheOldOutputAndSetsTheInstrumentOnTheNew() {
    form_->ComboBoxPatch->setFocus();
    QTest::keyClick(form_->ComboBoxPatch, Qt::Key_Down);
    // Each press selects an instrument and plays a preview, giving two messages: "c0 00" and "90
    // 3c 64" for the first press, "c0 01" and "90 3c 64" for the second.
    QTest::keyClick(form_->ComboBoxPatch, Qt::Key_Down); // the second instrument, with its preview
    const QByteArray program = "c0 " + QByteArray::number(Instrument, 16).rightJustified(2, '0');
    QCOMPARE(program, "c0 01");
    QMenu* menu = openAt({600, 80});
    QVERIFY(menu);
    // Index 0 is the heading, so the port numbered 1 is the action at index 2.
    menu->actions().at(2)->trigger(); // "1  Jack  two:in"
    QVERIFY(outputs_->current().sameAs(planFor({PortService::Jack, "two:in"})));
    QVERIFY(readRememberedChoices().output->sameAs(planFor({PortService::Jack, "two:in"})));
    SendNoteOn(60);
    // Recordings are compared once the switch is idle, so that messages still on their way are
    // counted.
    QVERIFY(outputs_->waitUntilIdle(std::chrono::steady_clock::now() + 5s));
    QList<QByteArray> expected{"c0 00", "90 3c 64", program, "90 3c 64"};
    // On a switch the old output gets a note-off for each of the 47 notes from 35 to 81, "80 23
    // 64" to "80 51 64", whether or not the note was sounding. The four earlier messages bring the
    // total to 51.
    for (int note = 35; note <= 81; ++note)
        expected.append("80 " + QByteArray::number(note, 16).rightJustified(2, '0') + " 64");
    QCOMPARE(hexMessages(*backends_->recordings.at("one:in")), expected);
    // The program arrives before the note, so the first note on the new output already has the
    // chosen instrument.
    QCOMPARE(hexMessages(*backends_->recordings.at("two:in")), (QList<QByteArray>{program, "90 3c 64"}));

    // Choosing what plays again does nothing.
    menu = openAt({600, 80});
    menu->actions().at(2)->trigger();
    SendNoteOn(62);
    QVERIFY(outputs_->waitUntilIdle(std::chrono::steady_clock::now() + 5s));
    // Two messages from before plus the note 62. A repeated switch would have added a program
    // change here and note-offs on "one:in".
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
    // The absence of a menu cannot be waited for, so the event loop runs for 50 ms to give a late
    // one time to show.
    QTest::qWait(50);
    QVERIFY(!form_->playThroughMenu()->menu());
}

void TestPlayThroughMenu::downReachesTheFirstPort() {
    // The program's look, whose style lets the arrow keys stop at greyed items.
    applyClassicLook(*qApp);
    QMenu* menu = openAt({600, 80});
    QVERIFY(menu);
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // The heading is the first action and must be passed over, so one press lands on the action at
    // index 1.
    QTest::keyClick(menu, Qt::Key_Down);
    QVERIFY(menu->activeAction());
    QCOMPARE(menu->activeAction()->text(), "0  Jack  one:in");
    menu->close();
}

void TestPlayThroughMenu::listenToChecksWhatIsListenedToAndSwitches() {
    QMenu* menu = openAt({600, 80});
    QVERIFY(menu);
    // Takes menu by reference, so it searches whichever menu was opened last. The starting index
    // is needed because "Nothing" is in both parts; a search from 0 would find the one that stops
    // playing.
    const auto line = [&menu](const QString& text, int from) {
        const QList<QAction*> actions = menu->actions();
        for (int i = from; i < actions.size(); ++i) {
            if (actions[i]->text() == text)
                return actions[i];
        }
        return static_cast<QAction*>(nullptr);
    };
    // The position stays valid for the menus opened later, as the scanner returns the same outputs
    // each time. If the heading were not found, indexOf would give -1 and the next check would
    // fail.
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
    // Automatic listening marks the keyboard it uses besides its own line, while a source picked
    // by hand is marked alone, as seen above with "keys:out".
    QVERIFY(line("1  ALSA  USB Keyboard:USB Keyboard MIDI 1 20:0", listenTo)->isChecked());
    QVERIFY(!line("Nothing", listenTo)->isChecked());
    menu->close();
}

// "Computer key labels" under "Show" is checked while the labels are shown; a pick turns them on or
// off and is remembered for the next start.
void TestPlayThroughMenu::keyLabelsItemShowsThemAndIsRemembered() {
    const auto keyLabelsItem = [](QMenu* menu) -> QAction* {
        const QList<QAction*> actions = menu->actions();
        const auto item = std::ranges::find(actions, QString("Computer key labels"), &QAction::text);
        return item != actions.end() ? *item : nullptr;
    };
    // First on, then off. The item shows the state before the pick, so its mark must be the
    // opposite of shown: unchecked in the first round, checked in the second.
    for (const bool shown : {true, false}) {
        QMenu* menu = openAt({600, 80});
        QVERIFY(menu);
        QAction* item = keyLabelsItem(menu);
        QVERIFY(item);
        QCOMPARE(item->text(), "Computer key labels");
        QVERIFY(item->isCheckable());
        QCOMPARE(item->isChecked(), !shown);
        item->trigger();
        QCOMPARE(form_->keyLabelsShown(), shown);
        QCOMPARE(form_->ImageKeyboard->keyLabels().has_value(), shown);
        // Compared with a filled optional, so a choice that was never written fails in the second
        // round too, where a plain false might pass for it.
        QCOMPARE(readRememberedChoices().showKeyLabels, std::optional<bool>(shown));
        menu->close();
    }
}

void TestPlayThroughMenu::headingsAreShownAndReadAsHeadings_data() {
    QTest::addColumn<QString>("style");
    QTest::newRow("the program's look") << "classic";
    QTest::newRow("Fusion") << "Fusion";
}

// Qt's "Windows" style draws a section as a bare line: the two parts would show two "Nothing" lines
// with nothing to tell them apart.
void TestPlayThroughMenu::headingsAreShownAndReadAsHeadings() {
    QFETCH(QString, style);
    if (style == "classic")
        applyClassicLook(*qApp);
    else
        qApp->setStyle(QStyleFactory::create(style));
    QMenu* menu = openAt({600, 80});
    QVERIFY(menu);
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // The menu is judged by its drawn pixels, since an action can have a text that the style does
    // not paint.
    const QImage shown = menu->grab().toImage();
    const QColor ink = menu->palette().color(QPalette::Active, QPalette::WindowText);
    QAccessibleInterface* items = QAccessible::queryAccessibleInterface(menu);
    QStringList headings;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() || action->text().isEmpty()) // headings only: a plain line has no text
            continue;
        const QRect area = menu->actionGeometry(action);
        // Counts pixels of exactly the text colour inside the heading's line. "Play through" has
        // 12 characters and so needs more than 36. A bare line drawn in another colour counts for
        // nothing.
        int inked = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            // The geometry is in logical pixels and the image in physical ones, hence the scaling.
            // QRect's bottom() and right() lie inside the rectangle, so both loops include them.
            for (int x = area.left(); x <= area.right(); ++x)
                inked += shown.pixelColor(x * shown.devicePixelRatio(), y * shown.devicePixelRatio()) == ink;
        }
        // A few full-ink pixels a letter at least (the rest of a glyph is antialiased).
        QVERIFY2(inked > 3 * action->text().size(),
                 qPrintable(action->text() + ": " + QString::number(inked) + " pixels of text"));
        // Accessible children are numbered like the menu's actions, separators included, so the
        // action's index finds its counterpart.
        QAccessibleInterface* item = items->child(static_cast<int>(menu->actions().indexOf(action)));
        QCOMPARE(item->role(), QAccessible::Heading);
        QVERIFY(!item->state().focusable);
        headings << item->text(QAccessible::Name);
        // A click on a heading picks nothing and leaves the menu open.
        QTest::mouseClick(menu, Qt::LeftButton, {}, area.center());
        QVERIFY(menu->isVisible());
    }
    QCOMPARE(headings, (QStringList{"Play through", "Listen to", "Show"}));
    // The clicks on the headings must have changed neither the output nor the listening set up in
    // init.
    QVERIFY(outputs_->current().sameAs(planFor({PortService::Jack, "one:in"})));
    QCOMPARE(input_->listening().kind, MidiInput::Listening::Kind::Automatic);
    QTest::keyClick(menu, Qt::Key_Down);
    QCOMPARE(menu->activeAction()->text(), "0  Jack  one:in");
    menu->close();
}

// 150 ports, one with a name of 300 characters: the menu fits the screen in one column, the long line
// shortened with its whole text read and in its tool tip, and the last item is reached by the keys and
// picked by the mouse.
void TestPlayThroughMenu::aTallMenuWithALongNameIsReachableWhole() {
    applyClassicLook(*qApp);
    std::vector<OutputPort> ports;
    for (int i = 0; i < 150; ++i)
        ports.push_back({PortService::Jack, "port " + std::to_string(i) + ":in"});
    // Five characters of "long:" and 295 more make 300. No recording is added for these ports, as
    // the test does not pick one.
    ports[7].name = "long:" + std::string(295, 'x');
    form_->playThroughMenu()->setScanner(
        std::make_unique<FakeScanner>(MenuLists{PortSnapshot{ports, {}}, PortSnapshot{sources, {}}}));
    QMenu* menu = openAt({600, 80});
    QVERIFY(menu);
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QRect screen = menu->screen()->availableGeometry();
    QVERIFY2(menu->width() <= screen.width() / 2 + 100, qPrintable(QString::number(menu->width())));
    QVERIFY2(menu->height() <= screen.height(), qPrintable(QString::number(menu->height())));
    const QString longLine = QString::fromStdString("7  Jack  " + ports[7].name);
    // Port 7 is at index 8 because the heading takes index 0.
    QAction* longAction = menu->actions().at(8);
    QCOMPARE(longAction->text(), longLine);
    QCOMPARE(longAction->toolTip(), longLine);
    QCOMPARE(QAccessible::queryAccessibleInterface(menu)->child(8)->text(QAccessible::Name), longLine);
    // An equal left edge with the first port shows that both are in the same column; a menu broken
    // into columns would set some of its items further right.
    QCOMPARE(menu->actionGeometry(longAction).x(), menu->actionGeometry(menu->actions().at(1)).x());

    QTest::keyClick(menu, Qt::Key_Up); // from the top round to the last item
    QAction* last = menu->activeAction();
    QVERIFY(last);
    QCOMPARE(last, menu->actions().back());
    QVERIFY(menu->rect().contains(menu->actionGeometry(last)));
    // The spy counts triggers, so the click must pick this very action, exactly once.
    QSignalSpy picked(last, &QAction::triggered);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(last).center());
    QCOMPARE(picked.count(), 1);

    // The mouse wheel scrolls down to the end as well.
    menu = openAt({600, 80});
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    last = menu->actions().back();
    // Makes sure that the end starts out of sight, as otherwise the loop below would prove nothing
    // about the wheel.
    QVERIFY(!menu->rect().contains(menu->actionGeometry(last)));
    // Bounded at 200 turns, so a menu that does not scroll ends in the failed check after the loop
    // and not in an endless one.
    for (int turn = 0; turn < 200 && !menu->rect().contains(menu->actionGeometry(last)); ++turn) {
        const QPointF at = menu->rect().center();
        // An angle of -120 is one notch towards the user, which scrolls down. The geometry is
        // asked for again after each notch because scrolling moves the items.
        QWheelEvent wheel(at, menu->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(menu, &wheel);
    }
    QVERIFY(menu->rect().contains(menu->actionGeometry(last)));
    const QList<QAction*> actions = menu->actions();
    const auto automatic =
        *std::ranges::find(actions, QString("Every MIDI keyboard plugged in"), &QAction::text);
    QVERIFY(menu->rect().contains(menu->actionGeometry(automatic)));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(automatic).center());
    // Listening was automatic from the start, so this shows that the click did not land on another
    // source line or on "Nothing", which would have changed it.
    QCOMPARE(input_->listening().kind, MidiInput::Listening::Kind::Automatic);
}

void TestPlayThroughMenu::expressionControlsShowTheRowAndAreRemembered() {
    // Opens a new menu at each call, so the mark it shows is the state after the previous pick.
    // Returns null when the item is not there.
    const auto item = [this] {
        QMenu* menu = openAt({600, 80});
        const QList<QAction*> actions = menu->actions();
        const auto found = std::ranges::find(actions, QString("Expression controls"), &QAction::text);
        return found == actions.end() ? nullptr : *found;
    };
    QAction* show = item();
    QVERIFY(show && show->isCheckable() && !show->isChecked());
    show->trigger();
    QVERIFY(form_->expressionControlsShown());
    // The window grows by exactly the row's height from 317, and hiding the row must bring back
    // 726 by 317.
    QCOMPARE(form_->height(), 317 + ExpressionRow::RowHeight);
    QCOMPARE(readRememberedChoices().showExpression, std::optional<bool>(true));

    show = item();
    QVERIFY(show->isChecked());
    show->trigger();
    QVERIFY(!form_->expressionControlsShown());
    QCOMPARE(form_->size(), QSize(726, 317));
    QCOMPARE(readRememberedChoices().showExpression, std::optional<bool>(false));
    form_->playThroughMenu()->menu()->close();
}

// A pick quiets every channel the old output played on, and the new output gets the row's bank and
// program on the row's channel.
void TestPlayThroughMenu::aPickPlaysTheRowsChannelBankAndProgramOnTheNew() {
    form_->showExpressionControls(true);
    ExpressionRow* row = form_->ExpressionControls;
    // Played before the channel changes, so the old output has notes on two channels to quiet.
    SendNoteOn(60); // channel 1
    row->ChannelBox->setValue(10);
    row->BankMsb->setValue(8);
    row->Program->setValue(16);
    QMenu* menu = openAt({600, 80});
    menu->actions().at(2)->trigger(); // "1  Jack  two:in"
    QVERIFY(outputs_->waitUntilIdle(std::chrono::steady_clock::now() + 5s));
    const QList<QByteArray> old = hexMessages(*backends_->recordings.at("one:in"));
    // One note-on, six messages from the changes in the row, and 47 note-offs on each of two
    // channels: 101 in all.
    QCOMPARE(old.size(), 1 + 6 + 2 * 47);
    // Index 7 follows the first seven messages, and index 54 is 47 further on. The status bytes 89
    // and 80 are note-offs on channels 10 and 1, and 23 is note 35, where each run starts.
    QCOMPARE(old.at(7), QByteArray("89 23 64"));  // the current channel first
    QCOMPARE(old.at(54), QByteArray("80 23 64")); // then channel 1, played before
    // Bank 8 goes out as controllers 00 and 20 (hexadecimal), then program 16 as "c9 10". The bank
    // comes first because a MIDI bank select takes effect with the next program change. Channel 1
    // gets nothing on the new output.
    QCOMPARE(hexMessages(*backends_->recordings.at("two:in")),
             (QList<QByteArray>{"b9 00 08", "b9 20 00", "c9 10"}));
    menu->close();
}

QTEST_MAIN(TestPlayThroughMenu)
#include "test_play_through_menu.moc"
