/*
 * Plays the form's routines by clicking its real buttons and checks the notes, pauses, lit keys
 * and window behaviour that follow. A fake pacer and a fake MIDI output write into one shared
 * Timeline, whose clock moves without real waiting, so the order and the times of events can be
 * compared exactly. Actions scheduled for a numbered pump stand in for the user's clicks while a
 * routine plays, and this is how nesting, closing and exceptions are brought about. The random
 * generator, the note delay and the MIDI device live outside the form, so init() sets them again
 * before each test row.
 */
#include "app/Application.h"
#include "app/widgets/RadioGroup.h"
#include "app/widgets/TrackBar.h"
#include "app/window/KeyboardImage.h"
#include "app/window/Unit1.h"
#include "midi/MidiChannel.h"
#include "midi/MidiOutput.h"
#include "midi/MidiService.h"
#include "player/Pacer.h"
#include "player/PlayRoutines.h"
#include "player/RandomSource.h"
#include "tests/LitNotes.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

// Everything a routine does, in order, on a fake clock that only pauses move: MIDI messages ("on 35",
// "off 35"), "Key #" changes ("key 35"), tempo slider changes ("tempo 810"), pauses and pumps.
struct Timeline {
    struct Event {
        // The fake clock in milliseconds at the moment the event was recorded; for a pause this is
        // its start, not its end.
        int at;
        QString what;
        int value;
        int due = -1; // a MIDI message's moment, when it came with one
    };

    int now = 0;
    QList<Event> events;

    void add(const QString& what, int value, int due = -1) { events.append({now, what, value, due}); }

    // Pumps are given without their number, so expected lists need not count them. The count is
    // cut to the number of events because first() must not be asked for more than there are; a
    // routine that did too little then fails the comparison with a shorter list.
    QStringList text(qsizetype count) const {
        QStringList result;
        for (const Event& event : events.first(std::min(count, events.size())))
            result.append(event.what == "pump" ? event.what
                                               : QStringLiteral("%1 %2").arg(event.what).arg(event.value));
        return result;
    }

    QList<int> values(const QString& what) const { return column(what, &Event::value); }
    QList<int> times(const QString& what) const { return column(what, &Event::at); }
    QList<int> dues(const QString& what) const { return column(what, &Event::due); }

    // The pointer to member picks which int of the event is collected, so values(), times() and
    // dues() share one filter and keep the order in which things happened.
    QList<int> column(const QString& what, int Event::*field) const {
        QList<int> result;
        for (const Event& event : events) {
            if (event.what == what)
                result.append(event.*field);
        }
        return result;
    }

    // Drops the events but leaves the clock where it is, so times recorded afterwards go on from
    // the earlier ones.
    void clear() { events.clear(); }
};

// Turns each MIDI message into a Timeline event and reports success. It keeps a reference to the
// Timeline, which must outlive it.
class TimelineOutput final : public MidiOutput {
public:
    explicit TimelineOutput(Timeline& timeline)
        : timeline_(timeline) {}

    // -1 marks a message sent without a moment of its own, which sets it apart from one due at
    // time 0.
    bool send(std::span<const std::uint8_t> message) override { return take(message, -1); }
    bool sendAt(std::span<const std::uint8_t> message, std::chrono::steady_clock::time_point due) override {
        // FakePacer builds its pause ends from the fake clock counted from the epoch, so the time
        // since the epoch gives back the same milliseconds that Event::at uses.
        return take(
            message,
            int(std::chrono::duration_cast<std::chrono::milliseconds>(due.time_since_epoch()).count()));
    }
    std::string name() const override { return "timeline"; }

private:
    bool take(std::span<const std::uint8_t> message, int due) {
        // The whole status byte is compared, so just note-ons and note-offs on the first MIDI
        // channel are named; anything else is recorded as "other". The message must have at least
        // two bytes, since the second is recorded as the value.
        const QString kind = message[0] == 0x90 ? "on" : message[0] == 0x80 ? "off" : "other";
        timeline_.add(kind, message[1], due);
        return true;
    }

    Timeline& timeline_;
};

// Pauses move the fake clock; the n-th pump (counted over all routines, nested ones included) runs
// the action scheduled for it, the way a click handled in the pump would.
class FakePacer final : public Pacer {
public:
    explicit FakePacer(Timeline& timeline)
        : timeline_(timeline) {}

    void pause(int milliseconds) override {
        // The hook runs before the clock moves and before the pause is recorded, so it sees the
        // state the routine has set up for the length of this pause.
        if (onPause)
            onPause();
        timeline_.add("pause", milliseconds);
        // A negative pause is recorded as it came but does not turn the clock back.
        timeline_.now += std::max(milliseconds, 0);
        pauseEnd_ = std::chrono::steady_clock::time_point(std::chrono::milliseconds(timeline_.now));
    }

    void pump() override {
        // The clock moves before the pump is recorded and before its action runs, so what follows
        // a slow pump carries the later time.
        timeline_.now += pumpTakes;
        // The count goes up before the lookup, so the first pump is number 1.
        timeline_.add("pump", ++pumps_);
        const auto found = actions_.find(pumps_);
        if (found == actions_.end())
            return;
        // The action is moved out and its entry erased before it runs, because it may start a
        // routine whose pumps come back into this method while the action is still on the stack.
        // Each scheduled action therefore runs once.
        const std::function<void()> action = std::move(found->second);
        actions_.erase(found);
        action();
    }

    // Scheduling a second action for the same pump replaces the first. A pump number that has
    // already passed will not come again on this pacer.
    void at(int pump, std::function<void()> action) { actions_[pump] = std::move(action); }

    DueTime pauseEnd() const override { return pauseEnd_; }

    std::function<void()> onPause;
    int pumpTakes = 0; // milliseconds of the fake clock each pump takes

private:
    Timeline& timeline_;
    DueTime pauseEnd_;
    int pumps_ = 0;
    std::map<int, std::function<void()>> actions_;
};

// Whatever the process writes to stderr while it lives.
class StderrCapture {
public:
    StderrCapture() {
        file_.open();
        // Text still buffered from before is flushed to the real stderr first, so it does not end
        // up in the captured file.
        std::fflush(stderr);
        // The duplicate keeps the real stderr open while descriptor 2 points to the file; the
        // destructor puts it back and closes the duplicate.
        saved_ = dup(STDERR_FILENO);
        dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() {
        // What was written during the capture has to reach the file before descriptor 2 is
        // switched back.
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QStringList lines() {
        std::fflush(stderr);
        // dup2 makes both descriptors share one file position, which the writes have moved to the
        // end, so reading must start again from 0.
        file_.seek(0);
        return QString::fromLocal8Bit(file_.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

// Both ends are included: range(35, 81) has 47 values, one for each note of Scale. A last value
// below the first gives an empty list.
QList<int> range(int first, int last) {
    QList<int> result;
    for (int value = first; value <= last; ++value)
        result.append(value);
    return result;
}

QList<int> repeated(int value, qsizetype count) {
    return QList<int>(count, value);
}

} // namespace

// Qt Test calls init() before and cleanup() after each row of each test, so each row gets a new
// form, clock and pacer and a generator at its start. The slots can therefore run in any order or
// alone.
class TestPlayRoutines : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void generatorDraws_data();
    void generatorDraws();
    void stepOrder_data();
    void stepOrder();
    void randomMelodies_data();
    void randomMelodies();
    void randomNotesStayInRange();
    void scale_data();
    void scale();
    void tuneTempo_data();
    void tuneTempo();
    void tuneRestsAndPasses();
    void keySustainIsReadAfterThePause_data();
    void keySustainIsReadAfterThePause();
    void tempoMovedWhilePlaying_data();
    void tempoMovedWhilePlaying();
    void nestedRoutinePlaysWholeThenOuterGoesOn_data();
    void nestedRoutinePlaysWholeThenOuterGoesOn();
    void nestedRandomRoutinesShareTheGenerator();
    void nestedTuneResetsTempoForTheInterruptedRoutine();
    void closeWhilePlaying_data();
    void closeWhilePlaying();
    void keySustainYesReleasesNothing_data();
    void keySustainYesReleasesNothing();
    void nestingStopsAtTheBound();
    void routineLeftByAnException_data();
    void routineLeftByAnException();
    void routineKeyLitFromNoteOnToNoteOff_data();
    void routineKeyLitFromNoteOnToNoteOff();
    void nestedRoutineLightsItsOwnKey();
    void stepsAreDueWhenTheirPauseEnds_data();
    void stepsAreDueWhenTheirPauseEnds();

private:
    QPushButton* button(const QString& text) const;
    // The click runs the routine inside the call, so play() returns once the routine and
    // everything nested in it has ended, and the timeline can be read straight away.
    void play(const QString& routine) { button(routine)->click(); }
    // The note-ons of a routine played alone from a fresh generator, for comparing with nested runs.
    QList<int> notesPlayedAlone(const QStringList& routines);
    // The leading colons pick the free function; without them the name would find this method
    // itself.
    QList<int> litNotes() const { return ::litNotes(form_->ImageKeyboard->lights()); }

    // Declared first because the pacer, the MIDI output and the form's connections refer to it.
    // Members are destroyed in reverse order, so it goes last.
    Timeline timeline_;
    std::unique_ptr<FakePacer> pacer_;
    std::unique_ptr<TForm1> form_;
};

void TestPlayRoutines::init() {
    timeline_ = {};
    pacer_ = std::make_unique<FakePacer>(timeline_);
    ResetRandomSource();
    // 220 is 1000 minus 780, the slider's position at the start. NoteDelay is global, so a value
    // left by an earlier row would otherwise carry over.
    NoteDelay = 220;
    setMidiDevice(MidiDeviceId, [this] { return std::make_unique<TimelineOutput>(timeline_); });
    MidiMessage = {};
    Loudness = 100;
    form_ = std::make_unique<TForm1>();
    form_->setPacer(pacer_.get());
    // The connections are made once the form is built, so texts and positions set during its
    // construction are not recorded. The form is their context object, so they end with it.
    connect(form_->EditKey, &QLineEdit::textChanged, form_.get(),
            [this](const QString& text) { timeline_.add("key", text.toInt()); });
    connect(form_->TrackBarTempo, &TrackBar::changed, form_.get(),
            [this] { timeline_.add("tempo", form_->TrackBarTempo->Position()); });
}

void TestPlayRoutines::cleanup() {
    // The form holds a plain pointer to the pacer, and the next init() replaces the pacer before
    // it makes a new form. Destroying the form here means that no form is left with a pointer to a
    // pacer that is gone.
    form_.reset();
}

// The text must match exactly, including spaces, as in " All Quiet ". An unknown text ends the
// whole test program through qFatal, so callers need not check for null.
QPushButton* TestPlayRoutines::button(const QString& text) const {
    for (QPushButton* candidate : form_->findChildren<QPushButton*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    qFatal("no button %s", qPrintable(text));
}

// Expects an empty timeline, because it returns every note-on recorded there. It leaves the
// generator reset, the events cleared and a new pacer in place, so pump numbers for the caller's
// at() start from 1 again.
QList<int> TestPlayRoutines::notesPlayedAlone(const QStringList& routines) {
    ResetRandomSource();
    for (const QString& routine : routines)
        play(routine);
    const QList<int> notes = timeline_.values("on");
    ResetRandomSource();
    timeline_.clear();
    pacer_ = std::make_unique<FakePacer>(timeline_);
    form_->setPacer(pacer_.get());
    return notes;
}

void TestPlayRoutines::generatorDraws_data() {
    QTest::addColumn<QList<int>>("arguments");
    QTest::addColumn<QList<int>>("results");

    // With the largest 32-bit value as the bound, the remainder leaves these draws unchanged, so
    // the row shows the generator's raw output.
    constexpr int largest = std::numeric_limits<std::int32_t>::max();
    QTest::newRow("first four draws") << QList<int>{largest, largest, largest, largest}
                                      << QList<int>{1410184549, 672584604, 1915668986, 576821944};
    // The draw after each 0 is the one that would have come anyway, which shows that 0 gives 0
    // without moving the generator on.
    QTest::newRow("zero draws nothing")
        << QList<int>{0, largest, 0, largest} << QList<int>{0, 1410184549, 0, 672584604};
    QTest::newRow("remainder") << QList<int>{46, 300, 1} << QList<int>{1410184549 % 46, 672584604 % 300, 0};
    // In C++ the remainder takes the sign of the dividend, and the draws are positive: 1410184549
    // % -1000 is 549, not a negative number.
    QTest::newRow("negative n truncates toward zero")
        << QList<int>{-1000, -7} << QList<int>{549, 672584604 % 7};
}

void TestPlayRoutines::generatorDraws() {
    QFETCH(QList<int>, arguments);
    QFETCH(QList<int>, results);

    QList<int> actual;
    for (int n : arguments)
        actual.append(RandomBelow(n));
    QCOMPARE(actual, results);
}

void TestPlayRoutines::stepOrder_data() {
    QTest::addColumn<QString>("routine");
    QTest::addColumn<int>("keySustain");
    QTest::addColumn<QStringList>("start");

    // In keySustain, 1 is "No" and 0 is "Yes". With "Yes" the note-offs drop out and the rest of
    // the step keeps its order.
    QTest::newRow("Scale") << "Scale" << 1 << QStringList{"on 35", "key 35", "pause 220", "off 35", "pump",
                                                          "on 36", "key 36", "pause 220", "off 36", "pump"};
    QTest::newRow("Scale, sustained") << "Scale" << 0 << QStringList{"on 35", "key 35", "pause 220", "pump",
                                                                     "on 36", "key 36", "pause 220", "pump"};
    QTest::newRow("Random 1") << "Random 1" << 1
                              << QStringList{"on 75", "key 75", "pause 220", "off 75", "pump",
                                             "on 56", "key 56", "pause 220", "off 56", "pump"};
    QTest::newRow("Random 2") << "Random 2" << 1
                              << QStringList{"on 75", "key 75", "pause 304", "off 75", "pump",
                                             "on 80", "key 80", "pause 344", "off 80", "pump"};
    // Tune opens with two rests. A rest has a pause and a release but no key change, pump or
    // note-on, so the first pump comes just before note 60.
    QTest::newRow("Tune") << "Tune" << 1
                          << QStringList{"pause 220", "off 0",     "pause 220", "off 0",  "key 60", "pump",
                                         "on 60",     "pause 220", "off 60",    "key 65", "pump",   "on 65"};
    QTest::newRow("Tune, sustained") << "Tune" << 0
                                     << QStringList{"pause 220", "pause 220", "key 60", "pump", "on 60",
                                                    "pause 220", "key 65",    "pump",   "on 65"};
}

void TestPlayRoutines::stepOrder() {
    QFETCH(QString, routine);
    QFETCH(int, keySustain);
    QFETCH(QStringList, start);

    form_->RadioGroupKeySustain->item(keySustain)->click();
    play(routine);
    // The start of the timeline is compared and the rest of the routine left aside, since one or
    // two steps already show the order.
    QCOMPARE(timeline_.text(start.size()), start);
}

void TestPlayRoutines::randomMelodies_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("routine");
    QTest::addColumn<QList<int>>("notes");
    QTest::addColumn<QList<int>>("pauses");

    // A note is 36 plus a draw modulo 46. The first draw, 1410184549, leaves 39 and gives 75; the
    // second, 672584604, leaves 20 and gives 56.
    QTest::newRow("Random 1 after start")
        << QStringList{} << "Random 1" << QList<int>{75, 56, 80, 58, 78, 37, 78, 46, 50, 65}
        << repeated(220, 10);
    // Each step uses two draws, the note and then a pause of 100 plus the draw modulo 300:
    // 672584604 leaves 204, so the first pause is 304. The notes are therefore every second note
    // of the row above.
    QTest::newRow("Random 2 after start") << QStringList{} << "Random 2" << QList<int>{75, 80, 78, 78, 50}
                                          << QList<int>{304, 344, 283, 334, 361};
    // The generator goes on from where Random 1 left it, so starting a routine does not reset it.
    QTest::newRow("Random 2 after one Random 1")
        << QStringList{"Random 1"} << "Random 2" << QList<int>{44, 76, 67} << QList<int>{131, 338, 209};
}

void TestPlayRoutines::randomMelodies() {
    QFETCH(QStringList, before);
    QFETCH(QString, routine);
    QFETCH(QList<int>, notes);
    QFETCH(QList<int>, pauses);

    for (const QString& earlier : before)
        play(earlier);
    // The earlier routines have moved the generator, which is all they were for; their events must
    // not be counted.
    timeline_.clear();
    play(routine);

    const QList<int> played = timeline_.values("on");
    QCOMPARE(played.size(), 50);
    QCOMPARE(played.first(notes.size()), notes);
    QCOMPARE(timeline_.values("pause").first(pauses.size()), pauses);
    QCOMPARE(timeline_.values("off"), played);
}

void TestPlayRoutines::randomNotesStayInRange() {
    for (int round = 0; round < 4; ++round)
        play(round % 2 == 0 ? "Random 1" : "Random 2");

    const QList<int> notes = timeline_.values("on");
    QCOMPARE(notes.size(), 200);
    // Both ends have to be reached, not just respected. The generator starts from the same state
    // each time, so this result repeats exactly.
    QCOMPARE(*std::min_element(notes.begin(), notes.end()), 36);
    QCOMPARE(*std::max_element(notes.begin(), notes.end()), 81);
    for (int pause : timeline_.values("pause")) {
        // 220 is Random 1's fixed pause at the start tempo. All other pauses must come from Random
        // 2's drawn range of 100 to 399.
        if (pause != 220)
            QVERIFY2(pause >= 100 && pause <= 399, qPrintable(QString::number(pause)));
    }
}

void TestPlayRoutines::scale_data() {
    QTest::addColumn<int>("keySustain");
    QTest::addColumn<int>("tempo");

    QTest::newRow("released") << 1 << 780;
    QTest::newRow("sustained") << 0 << 780;
    QTest::newRow("released, fastest") << 1 << 1000;
}

void TestPlayRoutines::scale() {
    QFETCH(int, keySustain);
    QFETCH(int, tempo);

    form_->RadioGroupKeySustain->item(keySustain)->click();
    form_->TrackBarTempo->SetPosition(tempo);
    timeline_.clear();
    play("Scale");

    QCOMPARE(timeline_.values("on"), range(35, 81));
    const QList<int> onTimes = timeline_.times("on");
    if (keySustain == 1) {
        QCOMPARE(timeline_.values("off"), range(35, 81));
        QList<int> releaseTimes;
        // A note is released when its own pause ends: at tempo 780 that is 1000 - 780 = 220 ms
        // after its note-on, and at 1000 it is the same moment.
        for (int at : onTimes)
            releaseTimes.append(at + 1000 - tempo);
        QCOMPARE(timeline_.times("off"), releaseTimes);
    } else {
        QVERIFY(timeline_.values("off").isEmpty());
    }
    // 46 pauses come before the 47th note, so at tempo 780 it starts at 46 * 220 = 10120 ms.
    QCOMPARE(onTimes.last(), 46 * (1000 - tempo));
    QCOMPARE(form_->EditKey->text(), QString("81"));
}

void TestPlayRoutines::tuneTempo_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("passPauses");
    QTest::addColumn<QList<int>>("tempoChanges");

    // Each pass ends by moving the slider up 30, which shortens the next pause by 30; after the
    // third pass the slider goes back to 780. That gives four changes here.
    QTest::newRow("start tempo") << 780 << QList<int>{220, 190, 160} << QList<int>{810, 840, 870, 780};
    QTest::newRow("slowest") << 0 << QList<int>{1000, 970, 940} << QList<int>{30, 60, 90, 780};
    // The slider stops at 1000. From 940 it reaches 970 and 1000, the third step changes nothing
    // and so records no event, and the return to 780 comes last.
    QTest::newRow("third pass without pauses") << 940 << QList<int>{60, 30, 0} << QList<int>{970, 1000, 780};
    QTest::newRow("two passes without pauses") << 970 << QList<int>{30, 0, 0} << QList<int>{1000, 780};
    QTest::newRow("no pauses") << 1000 << QList<int>{0, 0, 0} << QList<int>{780};
}

void TestPlayRoutines::tuneTempo() {
    QFETCH(int, start);
    QFETCH(QList<int>, passPauses);
    QFETCH(QList<int>, tempoChanges);

    form_->TrackBarTempo->SetPosition(start);
    NoteDelay = 500; // Tune reads the slider, not what NoteDelay held before
    timeline_.clear();
    play("Tune");

    QList<int> pauses;
    // A pass has 32 steps, rests included, and all of them use the same pause.
    for (int pause : passPauses)
        pauses.append(repeated(pause, 32));
    QCOMPARE(timeline_.values("pause"), pauses);
    QCOMPARE(timeline_.values("tempo"), tempoChanges);
    QCOMPARE(NoteDelay, 220);
    QCOMPARE(form_->TrackBarTempo->Position(), 780);
}

void TestPlayRoutines::tuneRestsAndPasses() {
    play("Tune");

    const QList<int> notes = timeline_.values("on");
    QCOMPARE(notes.size(), 3 * 26);
    for (int pass = 1; pass < 3; ++pass) {
        // Each pass is a semitone higher than the one before, so the three passes hold the same 26
        // notes shifted by 0, 1 and 2.
        for (int i = 0; i < 26; ++i)
            QCOMPARE(notes[pass * 26 + i], notes[i] + pass);
    }
    QCOMPARE(*std::min_element(notes.begin(), notes.end()), 41);
    QCOMPARE(*std::max_element(notes.begin(), notes.end()), 67);

    // A rest is released as note number 0, and the shift of the pass is added to it as well. That
    // is why the 6 rests of each pass appear as 0, 1 and 2, all below LowestNote.
    QList<int> restReleases;
    for (int note : timeline_.values("off")) {
        if (note < LowestNote)
            restReleases.append(note);
    }
    QCOMPARE(restReleases, repeated(0, 6) + repeated(1, 6) + repeated(2, 6));
    // 78 notes and 18 rests make the 96 steps, each with one release.
    QCOMPARE(timeline_.values("off").size(), 96);
}

void TestPlayRoutines::keySustainIsReadAfterThePause_data() {
    QTest::addColumn<QString>("routine");
    QTest::addColumn<int>("atPump");
    QTest::addColumn<QList<int>>("releases");

    // Scale pumps after its note-off, Tune before its note-on: the same switch in the first pumps
    // spares different notes.
    QTest::newRow("Scale") << "Scale" << 3 << QList<int>{35, 36, 37};
    QTest::newRow("Tune") << "Tune" << 1 << QList<int>{0, 0};
}

void TestPlayRoutines::keySustainIsReadAfterThePause() {
    QFETCH(QString, routine);
    QFETCH(int, atPump);
    QFETCH(QList<int>, releases);

    // Item 0 is "Yes". Scale's third pump comes after note 37 has been released, so 35 to 37 are
    // in the list and 38 is the first note that is kept.
    pacer_->at(atPump, [this] { form_->RadioGroupKeySustain->item(0)->click(); });
    play(routine);
    QCOMPARE(timeline_.values("off"), releases);
}

void TestPlayRoutines::tempoMovedWhilePlaying_data() {
    QTest::addColumn<QString>("routine");
    QTest::addColumn<QList<int>>("pauses");

    // Page Up lowers the slider by 2, so the step pause grows by 2 from the third step on.
    QTest::newRow("Scale") << "Scale" << QList<int>{220, 220, 222, 222, 222};
    QTest::newRow("Random 1") << "Random 1" << QList<int>{220, 220, 222, 222, 222};
    // Random 2 draws its pauses, so moving the slider does not change them.
    QTest::newRow("Random 2") << "Random 2" << QList<int>{304, 344, 283, 334, 361};
}

void TestPlayRoutines::tempoMovedWhilePlaying() {
    QFETCH(QString, routine);
    QFETCH(QList<int>, pauses);

    // The second pump ends the second step, so the third step is the first to read the new
    // position.
    pacer_->at(2, [this] { QTest::keyClick(form_->TrackBarTempo, Qt::Key_PageUp); });
    play(routine);
    QCOMPARE(timeline_.values("pause").first(pauses.size()), pauses);
    // The slider went from 780 to 778, and 1000 - 778 is 222.
    QCOMPARE(NoteDelay, 222);
}

void TestPlayRoutines::nestedRoutinePlaysWholeThenOuterGoesOn_data() {
    QTest::addColumn<QString>("outer");
    QTest::addColumn<int>("atPump");
    QTest::addColumn<QString>("inner");
    QTest::addColumn<int>("outerNotesBefore");

    QTest::newRow("Random 1 during Scale") << "Scale" << 3 << "Random 1" << 3;
    QTest::newRow("Random 2 during Scale") << "Scale" << 10 << "Random 2" << 10;
    QTest::newRow("Scale during Scale") << "Scale" << 1 << "Scale" << 1;
    // At pump 47 Scale has no notes left, so the inner routine's notes come last and the outer
    // part after them is empty.
    QTest::newRow("Scale during the last Scale step") << "Scale" << 47 << "Scale" << 47;
    // Tune pumps before its note-on, so its first pump comes before its first note.
    QTest::newRow("Scale during Tune") << "Tune" << 1 << "Scale" << 0;
}

void TestPlayRoutines::nestedRoutinePlaysWholeThenOuterGoesOn() {
    QFETCH(QString, outer);
    QFETCH(int, atPump);
    QFETCH(QString, inner);
    QFETCH(int, outerNotesBefore);

    // The reference runs come before the action is scheduled, because notesPlayedAlone() replaces
    // the pacer and would lose it.
    const QList<int> outerAlone = notesPlayedAlone({outer});
    const QList<int> innerAlone = notesPlayedAlone({inner});

    pacer_->at(atPump, [this, inner] { play(inner); });
    play(outer);
    QCOMPARE(timeline_.values("on"),
             outerAlone.first(outerNotesBefore) + innerAlone + outerAlone.sliced(outerNotesBefore));
}

void TestPlayRoutines::nestedRandomRoutinesShareTheGenerator() {
    const QList<int> oneAfterTheOther = notesPlayedAlone({"Random 1", "Random 1"});

    // Pump 10 starts the inner routine after ten notes. Both routines take the next draw from one
    // generator, so the notes in order are the same as for two runs in a row, whichever routine
    // plays them.
    pacer_->at(10, [this] { play("Random 1"); });
    play("Random 1");
    QCOMPARE(timeline_.values("on"), oneAfterTheOther);
}

void TestPlayRoutines::nestedTuneResetsTempoForTheInterruptedRoutine() {
    form_->TrackBarTempo->SetPosition(900);
    timeline_.clear();
    pacer_->at(2, [this] { play("Tune"); });
    play("Scale");

    const QList<int> pauses = timeline_.values("pause");
    QCOMPARE(pauses.size(), 47 + 96);
    QCOMPARE(pauses.first(2), repeated(100, 2));
    // Two Scale steps at 1000 - 900 = 100 ms come first, then Tune's 96 pauses. Tune leaves the
    // slider at 780, so the remaining 45 Scale steps pause for 220.
    QCOMPARE(pauses.sliced(2 + 96), repeated(220, 45));
    QCOMPARE(form_->TrackBarTempo->Position(), 780);
}

void TestPlayRoutines::closeWhilePlaying_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("nested");

    QTest::newRow("window manager close") << "window" << false;
    QTest::newRow("application quit") << "quit" << false;
    QTest::newRow("close inside a nested routine") << "window" << true;
}

void TestPlayRoutines::closeWhilePlaying() {
    QFETCH(QString, request);
    QFETCH(bool, nested);

    // The form needs a native window before windowHandle() can be used to close it.
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));

    QList<bool> shownAtPumps;
    // Scale pumps 47 times and a nested Random 1 adds 50, which makes 97. Each pump gets an action
    // so that visibility is recorded throughout, before and after the request to close.
    for (int pump = 1; pump <= (nested ? 97 : 47); ++pump) {
        pacer_->at(pump, [this, pump, request, nested, &shownAtPumps] {
            // The nested routine starts at pump 3, so the request at pump 5 arrives while it is
            // playing.
            if (nested && pump == 3)
                play("Random 1");
            if (pump == 5) {
                if (request == "window")
                    form_->windowHandle()->close();
                else
                    QCoreApplication::quit();
            }
            shownAtPumps.append(form_->isVisible());
        });
    }
    bool stuck = false;
    // The routine must start from inside the event loop, because quitting before exec() runs would
    // have no effect on it.
    QTimer::singleShot(0, form_.get(), [this] { play("Scale"); });
    // If the close never ends the loop, this timer does after five seconds, and the test fails
    // instead of hanging.
    QTimer::singleShot(5000, form_.get(), [&stuck] {
        stuck = true;
        QCoreApplication::exit(1);
    });
    const int exitCode = QCoreApplication::exec();

    QVERIFY(!stuck);
    QCOMPARE(exitCode, 0);
    // The window stays visible at each pump and all notes are played: the close waits for the
    // outermost routine to end.
    QCOMPARE(shownAtPumps, QList<bool>(nested ? 97 : 47, true));
    QCOMPARE(timeline_.values("on").size(), nested ? 97 : 47);
    QVERIFY(!form_->isVisible());
}

void TestPlayRoutines::keySustainYesReleasesNothing_data() {
    QTest::addColumn<QString>("routine");
    QTest::addColumn<int>("notes");
    QTest::addColumn<int>("steps");

    QTest::newRow("Scale") << "Scale" << 47 << 47;
    QTest::newRow("Random 1") << "Random 1" << 50 << 50;
    QTest::newRow("Random 2") << "Random 2" << 50 << 50;
    // 78 notes in 96 steps: the 18 rests still pause but sound nothing.
    QTest::newRow("Tune") << "Tune" << 78 << 96;
}

// With Key Sustain "Yes" a whole routine plays every note and step, and releases none of them, the
// rests of Tune included; All Quiet covers every note it sounded.
void TestPlayRoutines::keySustainYesReleasesNothing() {
    QFETCH(QString, routine);
    QFETCH(int, notes);
    QFETCH(int, steps);

    form_->RadioGroupKeySustain->item(0)->click();
    play(routine);
    const QList<int> played = timeline_.values("on");
    QCOMPARE(played.size(), notes);
    QCOMPARE(timeline_.values("pause").size(), steps);
    QCOMPARE(timeline_.values("off"), QList<int>{});

    // Emptied so that the note-offs read below come from All Quiet alone.
    timeline_.clear();
    play(" All Quiet ");
    const QList<int> quieted = timeline_.values("off");
    for (int note : played)
        QVERIFY2(quieted.contains(note), qPrintable(QString::number(note)));
}

// Routines nest inside one another up to 64 deep. A play click beyond that starts nothing; the first
// click of each run of refused clicks prints one line, and a routine that starts again ends the run.
void TestPlayRoutines::nestingStopsAtTheBound() {
    StderrCapture stderrLines;
    // Each Scale's first pump clicks Scale again: pump n starts routine n + 1, so pumps 64 to 70 come
    // when 64 are playing. After the innermost has played its 47 steps (pumps 64 to 110), the 63rd
    // plays on: its next pump starts a Scale once more, whose first pump is refused again.
    for (int pump = 1; pump <= 70; ++pump)
        pacer_->at(pump, [this] { play("Scale"); });
    pacer_->at(111, [this] { play("Scale"); });
    // This pump is the first one of the Scale started at pump 111. 64 routines are playing again,
    // so the click is refused and begins a second run of refusals.
    pacer_->at(112, [this] { play("Scale"); });
    play("Scale");

    const QList<int> notes = timeline_.values("on");
    // Each routine plays its first note, 35, before it pumps and starts the next one. Then the
    // innermost, whose click is refused, goes on to 36.
    QCOMPARE(notes.first(MaxNestedRoutines + 1), repeated(35, MaxNestedRoutines) + QList<int>{36});
    // The 64 nested routines and the one started at pump 111 each play all of their 47 notes.
    QCOMPARE(notes.size(), (MaxNestedRoutines + 1) * 47);
    const QString refused = QStringLiteral("velorin: %1 routines are playing inside one another; play clicks "
                                           "start nothing until one of them ends")
                                .arg(MaxNestedRoutines);
    // Seven refusals at pumps 64 to 70 print one line, and the single one at pump 112 prints the
    // other.
    QCOMPARE(stderrLines.lines(), QStringList({refused, refused}));

    // Nothing is left over: a click now plays as usual.
    timeline_.clear();
    play("Scale");
    QCOMPARE(timeline_.values("on"), range(35, 81));
}

void TestPlayRoutines::routineLeftByAnException_data() {
    QTest::addColumn<bool>("closeWhilePlaying");

    QTest::newRow("close asked while it played") << true;
    QTest::newRow("close asked afterwards") << false;
}

// An exception that leaves a routine is shown in the error box and the application goes on; the
// routine no longer counts as playing, so the window closes, whether the close was asked for before
// the exception or after it.
void TestPlayRoutines::routineLeftByAnException() {
    QFETCH(bool, closeWhilePlaying);

    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    if (closeWhilePlaying)
        pacer_->at(2, [this] { form_->windowHandle()->close(); });
    // By the fourth pump Scale has played 35 to 38, the notes expected at the end.
    pacer_->at(4, [] { throw std::runtime_error("the routine failed"); });

    QString shown;
    QTimer closer;
    // The error box is modal and waits for an answer, so a timer looks for it every 10 ms and
    // accepts it from within the running event loop.
    connect(&closer, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        closer.stop();
        shown = box->text();
        box->accept();
        // The close is put off to a later turn of the event loop, so it is not asked for from
        // inside this handler, while the box is still being dismissed.
        if (!closeWhilePlaying)
            QTimer::singleShot(0, form_.get(), [this] { form_->windowHandle()->close(); });
    });
    closer.start(10);
    bool stuck = false;
    // The handler is called directly: an exception unwinding through Qt's own click code would skip
    // the clean-up there, which is Qt's to lose, not the program's.
    QTimer::singleShot(0, form_.get(), [this] { form_->ButtonPlayScaleClick(); });
    QTimer::singleShot(5000, form_.get(), [&stuck] {
        stuck = true;
        QCoreApplication::exit(1);
    });
    const int exitCode = QCoreApplication::exec();

    QVERIFY(!stuck);
    QCOMPARE(exitCode, 0);
    QCOMPARE(shown, "the routine failed");
    QCOMPARE(timeline_.values("on"), range(35, 38));
    QVERIFY(!form_->isVisible());
}

void TestPlayRoutines::routineKeyLitFromNoteOnToNoteOff_data() {
    QTest::addColumn<QString>("routine");
    QTest::addColumn<int>("sustain"); // 0 "Yes", 1 "No"

    for (const char* routine : {"Scale", "Tune", "Random 1", "Random 2"}) {
        QTest::addRow("%s, Key Sustain Yes", routine) << routine << 0;
        QTest::addRow("%s, Key Sustain No", routine) << routine << 1;
    }
}

// At every pause the key of the note struck last is lit, unless its note-off has gone out (a Tune
// rest with "No"); with "Yes" it stays lit until the next note. Nothing is lit once the routine ends.
void TestPlayRoutines::routineKeyLitFromNoteOnToNoteOff() {
    QFETCH(QString, routine);
    QFETCH(int, sustain);

    form_->RadioGroupKeySustain->item(sustain)->click();
    QList<QList<int>> litAtPauses;
    pacer_->onPause = [&] { litAtPauses << litNotes(); };
    play(routine);

    QList<QList<int>> expected;
    // The expected keys are worked out from the recorded messages: a note-on sets the sounding
    // note, a note-off clears it, and each pause adds one entry. 0 means that nothing sounds.
    int sounding = 0;
    for (const Timeline::Event& event : std::as_const(timeline_.events)) {
        if (event.what == "on")
            sounding = event.value;
        else if (event.what == "off")
            sounding = 0;
        else if (event.what == "pause")
            expected << (sounding ? QList<int>{sounding} : QList<int>{});
    }
    QCOMPARE(litAtPauses, expected);
    // Guards against a comparison of mostly empty lists: a key has to be lit at more than half of
    // the pauses. Tune with "No" has the most empty ones, 18 of 96.
    QVERIFY(expected.count(QList<int>{}) < expected.size() / 2);
    QCOMPARE(litNotes(), QList<int>{});
    // With no key lit, the widget as drawn must match its plain picture pixel for pixel, so no
    // trace of a light may remain. The grabbed image is converted to RGB32 for this.
    QCOMPARE(form_->ImageKeyboard->grab().toImage().convertToFormat(QImage::Format_RGB32),
             form_->ImageKeyboard->picture());
}

// With Key Sustain "Yes", a routine started inside another lights its keys beside the interrupted
// one's, which stays lit until that routine's next note.
void TestPlayRoutines::nestedRoutineLightsItsOwnKey() {
    form_->RadioGroupKeySustain->item(0)->click();
    QList<QList<int>> litAtPauses;
    pacer_->onPause = [&] { litAtPauses << litNotes(); };
    // Scale's third note, 37, has been struck when pump 3 comes, and with "Yes" its key is still
    // lit.
    pacer_->at(3, [this] { play("Random 1"); });
    play("Scale");

    QCOMPARE(litAtPauses.size(), 47 + 50);
    QCOMPARE(litAtPauses[2], QList<int>{37});
    // Index 3 is the first pause of Random 1, with its first note 75 beside Scale's 37. At the
    // next pause 56 has replaced 75, while 37 stays.
    QCOMPARE(litAtPauses[3], (QList<int>{37, 75}));
    QCOMPARE(litAtPauses[4], (QList<int>{37, 56}));
    // After the 50 pauses of Random 1, Scale's next note puts out 37 and lights 38, and no key of
    // the inner routine is left lit.
    QCOMPARE(litAtPauses[3 + 50], QList<int>{38});
    QCOMPARE(litNotes(), QList<int>{});
}

void TestPlayRoutines::stepsAreDueWhenTheirPauseEnds_data() {
    QTest::addColumn<QString>("routine");
    QTest::newRow("Scale") << "Scale";
    QTest::newRow("Tune") << "Tune";
}

// A step's notes carry the moment the pause before them ended, however long the pump in between took
// (7 ms here), so that an output placing messages in time keeps the routine's beat; the first note has
// no pause before it and goes at once.
void TestPlayRoutines::stepsAreDueWhenTheirPauseEnds() {
    QFETCH(QString, routine);
    form_->RadioGroupKeySustain->item(1)->click(); // "No": every note is released
    pacer_->pumpTakes = 7;
    timeline_.clear();
    play(routine);
    // The list starts with -1, the value recorded for a message without a moment, because notes
    // before the first pause have none.
    QList<int> pauseEnds{-1};
    int late = 0;
    for (const Timeline::Event& event : timeline_.events) {
        if (event.what == "pause")
            pauseEnds.append(event.at + event.value);
        if (event.what == "on" || event.what == "off") {
            // The release and the next note-on both belong to the end of the same pause. In Scale,
            // the first pause ends at 220, so "off 35" and "on 36" are both due at 220, although
            // "on 36" is sent at 227, after the pump.
            QCOMPARE(event.due, pauseEnds.last());
            late += event.due >= 0 && event.at > event.due;
        }
    }
    // At least one message must have been sent after its due moment; otherwise the pump would have
    // delayed nothing and the comparisons above would not show that the delay is left out.
    QVERIFY(late > 0);
}

// The program's own Application class takes the place of the object that QTEST_MAIN would create,
// and it has to exist before any widget is made.
int main(int argc, char** argv) {
    Application app(argc, argv);
    TestPlayRoutines test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_play_routines.moc"
