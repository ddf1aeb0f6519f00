// Practising with a test clock: waiting for each chord, judging notes in time at a speed, loops, and
// speeding up when a run goes well.

#include "midi/GeneralMidi.h"
#include "midi/MidiStatus.h"
#include "practice/InTime.h"
#include "practice/Loop.h"
#include "practice/WaitMode.h"

#include <QTest>

Q_DECLARE_METATYPE(InTime::Verdict)
Q_DECLARE_METATYPE(std::optional<BarRange>)

namespace {

using Keys = QList<int>;

std::vector<Chord> chords(std::initializer_list<std::pair<std::uint64_t, std::vector<std::uint8_t>>> list) {
    std::vector<Chord> made;
    for (const auto& [us, keys] : list)
        made.push_back({us, keys});
    return made;
}

// Piece: a chord of three at 1 s, a single note at 2 s, bars ending at 3 s.
WaitMode threeThenOne() {
    return WaitMode(chords({{1'000'000, {60, 64, 67}}, {2'000'000, {72}}}), 3'000'000);
}

// Bars of 4/4 at 120 beats a minute: a beat of 500 ms, a bar of 2 s.
constexpr std::uint64_t beat = 500'000;
constexpr std::uint64_t bar = 4 * beat;

InTime::Bounds bounds(std::uint64_t startUs, std::uint64_t endUs, bool loops) {
    return {startUs, endUs, loops, 4, beat};
}

// Four bars of 4/4 at 120 beats a minute, then (if `threeFour`) bars of 3/4 from bar 3 on.
MidiPiece fourBars(bool threeFour = false) {
    MidiPiece piece;
    piece.ticksPerQuarter = 480;
    piece.tempos = {{0, 0, 500'000}};
    piece.meters = {{0, 4, 2}};
    if (threeFour)
        piece.meters.push_back({480 * 8, 3, 2});
    piece.endTick = threeFour ? 480 * 14 : 480 * 16;
    return piece;
}

std::uint64_t atSpeed(std::uint64_t pieceUs, int speed) {
    return pieceUs * 100 / std::uint64_t(speed);
}

} // namespace

class TestPracticeModes : public QObject {
    Q_OBJECT

private slots:
    void aChordWaitsForAllItsKeys_data();
    void aChordWaitsForAllItsKeys();
    void aWrongKeyCountsAndDoesNotAdvance();
    void keysHeldFromBeforeCount();
    void theAccompanimentWaitsWithTheChord();
    void waitingLoops();
    void countIn_data();
    void countIn();
    void judgedInTime_data();
    void judgedInTime();
    void eachKeyOfAChordIsJudged();
    void loopGoesOnInTime();
    void oncePlayedTheRunEnds();
    void barsToLoop_data();
    void barsToLoop();
    void loopBounds();
    void speedUp_data();
    void speedUp();
    void speeds_data();
    void speeds();
};

void TestPracticeModes::aChordWaitsForAllItsKeys_data() {
    QTest::addColumn<Keys>("order");
    QTest::newRow("rising") << Keys{60, 64, 67};
    QTest::newRow("falling") << Keys{67, 64, 60};
    QTest::newRow("middle first") << Keys{64, 67, 60};
}

void TestPracticeModes::aChordWaitsForAllItsKeys() {
    QFETCH(Keys, order);
    WaitMode wait = threeThenOne();
    const std::uint64_t before = 1'000'000 - chordTolerance;
    QCOMPARE(wait.playUntil(), before);
    for (int i = 0; i < 2; ++i) {
        wait.noteOn(std::uint8_t(order[i]));
        QCOMPARE(wait.playUntil(), before);
    }
    // A key pressed and let go before the chord's last is no longer held.
    wait.noteOff(std::uint8_t(order[0]));
    wait.noteOn(std::uint8_t(order[2]));
    QCOMPARE(wait.playUntil(), before);
    wait.noteOn(std::uint8_t(order[0]));
    QCOMPARE(wait.playUntil(), 2'000'000 - chordTolerance);
    QCOMPARE(wait.waitingFor()->keys, (std::vector<std::uint8_t>{72}));
    QCOMPARE(wait.result().right, std::size_t(3));
    QCOMPARE(wait.result().wrong, std::size_t(0));
    QCOMPARE(wait.result().notes, std::size_t(4));
}

void TestPracticeModes::aWrongKeyCountsAndDoesNotAdvance() {
    WaitMode wait = threeThenOne();
    wait.noteOn(60);
    wait.noteOn(61);
    wait.noteOn(61);
    wait.noteOn(72); // the next chord's key, pressed early, is wrong now
    QCOMPARE(wait.result().wrong, std::size_t(3));
    QCOMPARE(wait.result().wrongByKey[61], std::uint16_t(2));
    QCOMPARE(wait.result().wrongByKey[72], std::uint16_t(1));
    QCOMPARE(wait.playUntil(), 1'000'000 - chordTolerance);
    QCOMPARE(wait.result().right, std::size_t(0));
}

void TestPracticeModes::keysHeldFromBeforeCount() {
    // A bass note held under a moving line; then the same note again, which needs a new press.
    WaitMode wait(chords({{0, {60}}, {500'000, {48, 64}}, {1'000'000, {64}}}), 1'500'000);
    wait.noteOn(48); // early: wrong for the first chord, held for the second
    wait.noteOn(60);
    QCOMPARE(wait.playUntil(), 500'000 - chordTolerance);
    wait.noteOn(64);
    QCOMPARE(wait.playUntil(), 1'000'000 - chordTolerance);
    // 64 is still held from the chord it completed: the next 64 waits for a new press.
    wait.noteOn(48);
    QCOMPARE(wait.playUntil(), 1'000'000 - chordTolerance);
    wait.noteOff(64);
    wait.noteOn(64);
    QVERIFY(wait.passDone());
    QCOMPARE(wait.playUntil(), std::uint64_t(1'500'000));
    QCOMPARE(wait.result().right, std::size_t(4));
    QCOMPARE(wait.result().wrong, std::size_t(2));

    // Keys pressed ahead of a chord that is reached complete it at once.
    WaitMode ahead(chords({{0, {60}}, {500'000, {62}}}), 1'000'000);
    ahead.noteOn(62);
    ahead.noteOn(60);
    QVERIFY(ahead.passDone());
}

void TestPracticeModes::theAccompanimentWaitsWithTheChord() {
    WaitMode wait = threeThenOne();
    // What the player may send: every event before playUntil().
    const auto plays = [&wait](std::uint64_t us) { return us < wait.playUntil(); };
    QVERIFY(plays(0));
    QVERIFY(plays(1'000'000 - chordTolerance - 1));
    QVERIFY(!plays(1'000'000 - chordTolerance / 2)); // together with the chord, a little before it
    QVERIFY(!plays(1'000'000));
    for (const std::uint8_t key : {60, 64, 67})
        wait.noteOn(key);
    QVERIFY(plays(1'000'000));
    QVERIFY(plays(1'000'000 + chordTolerance));
    QVERIFY(!plays(2'000'000));
}

void TestPracticeModes::waitingLoops() {
    WaitMode wait(chords({{2'000'000, {60}}, {3'000'000, {62}}}), 4'000'000);
    wait.noteOn(60);
    wait.noteOn(61);
    wait.noteOff(60);
    wait.noteOn(62);
    QVERIFY(wait.passDone());
    QCOMPARE(wait.playUntil(), std::uint64_t(4'000'000));
    QCOMPARE(wait.result().right, std::size_t(2));
    QCOMPARE(wait.result().wrong, std::size_t(1));
    // From the loop's end to its start: 62 still held counts for nothing there.
    wait.nextPass();
    QCOMPARE(wait.playUntil(), 2'000'000 - chordTolerance);
    QCOMPARE(wait.result().right, std::size_t(0));
    QCOMPARE(wait.result().wrong, std::size_t(0));
    QCOMPARE(wait.result().wrongByKey[61], std::uint16_t(0));
    QCOMPARE(wait.result().notes, std::size_t(2));
    wait.noteOn(60);
    QCOMPARE(wait.playUntil(), 3'000'000 - chordTolerance);
}

void TestPracticeModes::countIn_data() {
    QTest::addColumn<int>("speed");
    QTest::newRow("50 %") << 50;
    QTest::newRow("100 %") << 100;
    QTest::newRow("150 %") << 150;
}

void TestPracticeModes::countIn() {
    QFETCH(int, speed);
    InTime inTime(chords({{bar, {60}}}), bounds(bar, 2 * bar, false), speed);
    const std::vector<MidiEvent> clicks = inTime.countIn();
    std::vector<MidiEvent> starts;
    for (const MidiEvent& click : clicks) {
        QCOMPARE(MidiStatus::channel(click.bytes[0]), DrumChannel);
        if (MidiStatus::kind(click.bytes[0]) == MidiStatus::NoteOn)
            starts.push_back(click);
    }
    QCOMPARE(starts.size(), std::size_t(4));
    for (std::size_t i = 0; i < starts.size(); ++i)
        QCOMPARE(starts[i].us, i * atSpeed(beat, speed));
    QVERIFY(starts[0].bytes[2] > starts[1].bytes[2]); // the bar's first beat accented
    QCOMPARE(clicks.size(), 2 * starts.size());       // every click ends
    QCOMPARE(inTime.countInUs(), atSpeed(bar, speed));
    // The music starts at bar A when the count-in ends, and goes at the speed.
    QCOMPARE(inTime.pieceAt(0), bar);
    QCOMPARE(inTime.pieceAt(inTime.countInUs()), bar);
    QCOMPARE(inTime.pieceAt(inTime.countInUs() + 1'000'000), bar + 10'000 * std::uint64_t(speed));
}

void TestPracticeModes::judgedInTime_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("offsetMs"); // from the note's time, as the learner hears it
    QTest::addColumn<InTime::Verdict>("verdict");
    QTest::addColumn<int>("missed");

    // The right window is 75 ms at 100 %, 150 ms at 50 %, 50 ms at 150 %; early or late up to 250 ms,
    // 500 ms, 166 ms.
    using V = InTime::Verdict;
    QTest::newRow("50 %, on time") << 50 << 60 << 0 << V::Right << 1;
    QTest::newRow("50 %, 140 ms late is right") << 50 << 60 << 140 << V::Right << 1;
    QTest::newRow("50 %, 200 ms early") << 50 << 60 << -200 << V::Early << 1;
    QTest::newRow("50 %, 450 ms late") << 50 << 60 << 450 << V::Late << 1;
    QTest::newRow("50 %, 550 ms late is wrong, the note missed") << 50 << 60 << 550 << V::Wrong << 2;
    QTest::newRow("50 %, another key") << 50 << 61 << 0 << V::Wrong << 2;
    QTest::newRow("100 %, 70 ms early is right") << 100 << 60 << -70 << V::Right << 1;
    QTest::newRow("100 %, 140 ms late") << 100 << 60 << 140 << V::Late << 1;
    QTest::newRow("100 %, 240 ms early") << 100 << 60 << -240 << V::Early << 1;
    QTest::newRow("100 %, 300 ms late is wrong") << 100 << 60 << 300 << V::Wrong << 2;
    QTest::newRow("100 %, another key") << 100 << 62 << 0 << V::Wrong << 2;
    QTest::newRow("150 %, 45 ms late is right") << 150 << 60 << 45 << V::Right << 1;
    QTest::newRow("150 %, 70 ms early") << 150 << 60 << -70 << V::Early << 1;
    QTest::newRow("150 %, 160 ms late") << 150 << 60 << 160 << V::Late << 1;
    QTest::newRow("150 %, 200 ms early is wrong") << 150 << 60 << -200 << V::Wrong << 2;
}

void TestPracticeModes::judgedInTime() {
    QFETCH(int, speed);
    QFETCH(int, key);
    QFETCH(int, offsetMs);
    QFETCH(InTime::Verdict, verdict);
    QFETCH(int, missed);
    // 60 on the second beat, 64 on the fourth; the count-in is the bar before.
    InTime inTime(chords({{beat, {60}}, {3 * beat, {64}}}), bounds(0, bar, false), speed);
    const std::uint64_t due = inTime.countInUs() + atSpeed(beat, speed);
    const std::uint64_t now = due + std::uint64_t(std::int64_t(offsetMs) * 1000);
    QVERIFY(inTime.advance(now).empty());
    const InTime::Judgement judgement = inTime.noteOn(std::uint8_t(key), now);
    QCOMPARE(judgement.verdict, verdict);
    QCOMPARE(judgement.offsetMs, verdict == InTime::Verdict::Wrong ? 0.0 : double(offsetMs));
    // 64 is never played.
    const std::vector<RunResult> runs = inTime.advance(inTime.countInUs() + atSpeed(2 * bar, speed));
    QCOMPARE(runs.size(), std::size_t(1));
    const RunResult& run = runs[0];
    QCOMPARE(run.notes, std::size_t(2));
    QCOMPARE(run.right, std::size_t(verdict == InTime::Verdict::Right));
    QCOMPARE(run.early, std::size_t(verdict == InTime::Verdict::Early));
    QCOMPARE(run.late, std::size_t(verdict == InTime::Verdict::Late));
    QCOMPARE(run.wrong, std::size_t(verdict == InTime::Verdict::Wrong));
    QCOMPARE(run.wrongByKey[std::size_t(key)], std::uint16_t(verdict == InTime::Verdict::Wrong));
    QCOMPARE(run.missed, std::size_t(missed));
    QCOMPARE(run.meanOffsetMs, verdict == InTime::Verdict::Wrong ? 0.0 : double(offsetMs));
    QVERIFY(inTime.finished());
}

void TestPracticeModes::eachKeyOfAChordIsJudged() {
    InTime inTime(chords({{0, {60, 64}}}), bounds(0, bar, false), 100);
    const std::uint64_t due = inTime.countInUs();
    QCOMPARE(inTime.noteOn(64, due + 10'000).verdict, InTime::Verdict::Right);
    QCOMPARE(inTime.noteOn(60, due - 30'000).verdict, InTime::Verdict::Right);
    // Each note is judged once: played again, it is wrong.
    QCOMPARE(inTime.noteOn(60, due + 40'000).verdict, InTime::Verdict::Wrong);
    const std::vector<RunResult> runs = inTime.advance(due + bar);
    QCOMPARE(runs.size(), std::size_t(1));
    QCOMPARE(runs[0].right, std::size_t(2));
    QCOMPARE(runs[0].wrong, std::size_t(1));
    QCOMPARE(runs[0].meanOffsetMs, -10.0);
    QCOMPARE(runs[0].spreadMs, 20.0);
}

void TestPracticeModes::loopGoesOnInTime() {
    // Bars 2-3 of a piece, looped at 100 %: the count-in is bar 1's length, then 60 and 62 a second apart.
    InTime inTime(chords({{bar, {60}}, {bar + 1'000'000, {62}}}), bounds(bar, 2 * bar, true), 100);
    const std::uint64_t start = inTime.countInUs();
    QCOMPARE(start, bar);
    QCOMPARE(inTime.noteOn(60, start + 10'000).verdict, InTime::Verdict::Right);
    QCOMPARE(inTime.noteOn(62, start + 1'000'000 - 20'000).verdict, InTime::Verdict::Right);
    // The next pass's first note played early, before the loop's end.
    const InTime::Judgement early = inTime.noteOn(60, start + bar - 100'000);
    QCOMPARE(early.verdict, InTime::Verdict::Early);
    QCOMPARE(early.offsetMs, -100.0);
    std::vector<RunResult> runs = inTime.advance(start + bar);
    QCOMPARE(runs.size(), std::size_t(1));
    QCOMPARE(runs[0].right, std::size_t(2));
    QCOMPARE(runs[0].early, std::size_t(0));
    QCOMPARE(runs[0].meanOffsetMs, -5.0);
    QCOMPARE(runs[0].spreadMs, 15.0);
    // Back at the loop's start in time, no count-in between.
    QCOMPARE(inTime.pieceAt(start + bar + 500'000), bar + 500'000);
    // Faster from the next pass that starts: the one after this.
    inTime.setSpeed(nextSpeed(100, runs[0], 125));
    QCOMPARE(inTime.noteOn(61, start + bar + 500'000).verdict, InTime::Verdict::Wrong);
    runs = inTime.advance(start + 2 * bar);
    QCOMPARE(runs.size(), std::size_t(1));
    QCOMPARE(runs[0].early, std::size_t(1));
    QCOMPARE(runs[0].wrong, std::size_t(1));
    QCOMPARE(runs[0].wrongByKey[61], std::uint16_t(1));
    QCOMPARE(runs[0].missed, std::size_t(1));
    QVERIFY(!inTime.finished());
    QCOMPARE(inTime.pieceAt(start + 2 * bar + 1'050'000), bar + 1'050'000 * 105 / 100);
    // The third pass lasts its bars at 105 %.
    QVERIFY(inTime.advance(start + 2 * bar + atSpeed(bar, 105) - 1).empty());
    runs = inTime.advance(start + 2 * bar + atSpeed(bar, 105));
    QCOMPARE(runs.size(), std::size_t(1));
    QCOMPARE(runs[0].missed, std::size_t(2));
}

void TestPracticeModes::oncePlayedTheRunEnds() {
    InTime inTime(chords({{0, {60}}}), bounds(0, bar, false), 100);
    // Keys tried during the count-in, far from the first note, are not the run's.
    QCOMPARE(inTime.noteOn(61, beat).verdict, InTime::Verdict::Wrong);
    QVERIFY(inTime.advance(bar + bar - 1).empty());
    QVERIFY(!inTime.finished());
    const std::vector<RunResult> runs = inTime.advance(2 * bar);
    QCOMPARE(runs.size(), std::size_t(1));
    QCOMPARE(runs[0].wrong, std::size_t(0));
    QCOMPARE(runs[0].missed, std::size_t(1));
    QVERIFY(inTime.finished());
    QCOMPARE(inTime.noteOn(60, 2 * bar).verdict, InTime::Verdict::Wrong);
    QCOMPARE(inTime.pieceAt(3 * bar), bar);
    QVERIFY(inTime.advance(4 * bar).empty());
}

void TestPracticeModes::barsToLoop_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<BarRange>>("range");
    QTest::newRow("two bars") << "2-3" << std::optional(BarRange{2, 3});
    QTest::newRow("one bar") << "3" << std::optional(BarRange{3, 3});
    QTest::newRow("spaces") << " 1 - 4 " << std::optional(BarRange{1, 4});
    QTest::newRow("no bar 0") << "0-2" << std::optional<BarRange>();
    QTest::newRow("backwards") << "3-2" << std::optional<BarRange>();
    QTest::newRow("past the end") << "2-5" << std::optional<BarRange>();
    QTest::newRow("not numbers") << "a-b" << std::optional<BarRange>();
    QTest::newRow("three ends") << "1-2-3" << std::optional<BarRange>();
    QTest::newRow("nothing") << "" << std::optional<BarRange>();
}

void TestPracticeModes::barsToLoop() {
    QFETCH(QString, text);
    QFETCH(std::optional<BarRange>, range);
    const Bars bars(fourBars());
    QCOMPARE(parseBars(text, bars), range);
    // As the history writes them, and reads them back.
    if (range)
        QCOMPARE(parseBars(formatBars(*range), bars), range);
}

void TestPracticeModes::loopBounds() {
    const Bars bars(fourBars());
    QCOMPARE(wholePiece(bars), (BarRange{1, 4}));
    QCOMPARE(formatBars({5, 12}), QString("5-12"));
    const std::vector<Chord> all =
        chords({{0, {60}}, {bar, {62}}, {2 * bar - 1, {64}}, {2 * bar, {65}}, {3 * bar, {67}}});
    const std::vector<Chord> within = chordsWithin(all, bars, {2, 3});
    QCOMPARE(within.size(), std::size_t(3));
    QCOMPARE(within.front().keys, std::vector<std::uint8_t>{62});
    QCOMPARE(within.back().keys, std::vector<std::uint8_t>{65});
    const InTime::Bounds loop = inTimeBounds(bars, {2, 3}, true);
    QCOMPARE(loop.startUs, bar);
    QCOMPARE(loop.endUs, 3 * bar);
    QVERIFY(loop.loops);
    QCOMPARE(loop.countInBeats, 4);
    QCOMPARE(loop.beatUs, beat);
    // The count-in is bar A's: three beats from bar 3 of the piece in 3/4.
    const Bars changing(fourBars(true));
    const InTime::Bounds threeFour = inTimeBounds(changing, {3, 4}, false);
    QCOMPARE(threeFour.countInBeats, 3);
    QCOMPARE(threeFour.startUs, 2 * bar);
    QCOMPARE(threeFour.endUs, 2 * bar + 6 * beat);
    QCOMPARE(wholePiece(changing), (BarRange{1, 4}));
}

void TestPracticeModes::speedUp_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("wrong");
    QTest::addColumn<int>("missed");
    QTest::addColumn<int>("next");
    QTest::newRow("clean run") << 80 << 100 << 0 << 0 << 85;
    QTest::newRow("up to 100 %") << 100 << 100 << 0 << 0 << 100;
    QTest::newRow("a limit of the learner's") << 100 << 120 << 0 << 0 << 105;
    QTest::newRow("the limit not on a step") << 100 << 102 << 0 << 0 << 100;
    QTest::newRow("a wrong note") << 80 << 100 << 1 << 0 << 80;
    QTest::newRow("a missed note") << 80 << 100 << 0 << 1 << 80;
    QTest::newRow("already above the limit") << 120 << 100 << 0 << 0 << 120;
    QTest::newRow("at the fastest") << 150 << 150 << 0 << 0 << 150;
}

void TestPracticeModes::speedUp() {
    QFETCH(int, speed);
    QFETCH(int, limit);
    QFETCH(int, wrong);
    QFETCH(int, missed);
    QFETCH(int, next);
    RunResult run;
    run.notes = 10;
    run.wrong = std::size_t(wrong);
    run.missed = std::size_t(missed);
    QCOMPARE(nextSpeed(speed, run, limit), next);
    // A run of no notes says nothing of how it went.
    QCOMPARE(nextSpeed(speed, RunResult{}, limit), speed);
}

void TestPracticeModes::speeds_data() {
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("speed");
    QTest::newRow("too slow") << 10 << 25;
    QTest::newRow("too fast") << 400 << 150;
    QTest::newRow("between steps, down") << 52 << 50;
    QTest::newRow("between steps, up") << 53 << 55;
}

void TestPracticeModes::speeds() {
    QFETCH(int, asked);
    QFETCH(int, speed);
    QCOMPARE(validSpeed(asked), speed);
}

QTEST_GUILESS_MAIN(TestPracticeModes)
#include "test_practice_modes.moc"
