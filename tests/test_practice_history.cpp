// The practice history: its lines and header, reading it back for a piece, a line that is damaged, and a
// history that cannot be written, written off the caller's thread.

#include "practice/History.h"
#include "tests/CapturedStderr.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

namespace {

// The sample run behind most tests here; its counts add up, 40 right + 3 wrong + 5 missed = 48
// notes. Tests that pass another value for right use it as a marker to tell runs apart, and the
// sum no longer holds.
PracticeRun aRun(const QString& file = "etude.mid", std::size_t right = 40) {
    PracticeRun run;
    run.started = QDateTime(QDate(2027, 1, 4), QTime(15, 0, 7), Qt::UTC);
    run.file = file;
    run.parts = "2,3";
    run.mode = "time";
    run.speed = 85;
    run.bars = "5-12";
    run.notes = 48;
    run.right = right;
    run.wrong = 3;
    run.missed = 5;
    run.meanOffsetMs = -12.25;
    run.spreadMs = 31.5;
    return run;
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held and makes no folder, so the folder must exist. True only if every
// byte was accepted.
bool write(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A point in time, not a duration: call it afresh for each wait, or a later wait gets only what is
// left of the five seconds.
auto soon() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(5);
}

} // namespace

class TestPracticeHistory : public QObject {
    Q_OBJECT

private slots:
    void header();
    void aRunsLine();
    void lines_data();
    void lines();
    void damagedLines_data();
    void damagedLines();
    void appendedBehindTheHeader();
    void readBackForAPiece();
    void aDamagedLineIsKeptAndLeftOut();
    void theOldestRunsMakeRoom();
    void whatCannotBeReadIsNotWrittenOver();
    void aHistoryThatCannotBeWritten();
    void writtenOffTheCallersThreadInOrder();
    void whereItIs_data();
    void whereItIs();
};

void TestPracticeHistory::header() {
    // Spelled out rather than built from parts, so that a renamed or reordered column shows up
    // here; files already written carry this line.
    QCOMPARE(practiceHistoryHeader(),
             QByteArray("started\tfile\tparts\tmode\tspeed\tbars\tnotes\tright\twrong\t"
                        "missed\tmean_offset_ms\tspread_ms\n"));
}

void TestPracticeHistory::aRunsLine() {
    RunResult result;
    result.notes = 48;
    result.right = 40;
    // Early notes have no column of their own: the run expected below still has 40 right, 3 wrong
    // and 5 missed.
    result.early = 2;
    result.wrong = 3;
    result.missed = 5;
    result.meanOffsetMs = -12.25;
    result.spreadMs = 31.5;
    // Parts are counted from 0 here and from 1 in the history, so 1 and 2 become "2,3". Bars are
    // written as given, the folder is cut from the file's path, and true gives the mode "time".
    const std::array<std::size_t, 2> parts{1, 2};
    const PracticeRun run =
        practiceRun(aRun().started, "/home/me/pieces/etude.mid", parts, true, 85, {5, 12}, result);
    QCOMPARE(run, aRun());
    // The other side of each choice: a lone part 0 is written "1" with no comma, false gives
    // "wait", and a single bar is still a range, "1-1".
    const std::array<std::size_t, 1> one{0};
    const PracticeRun waited = practiceRun(aRun().started, "etude.mid", one, false, 100, {1, 1}, RunResult{});
    QCOMPARE(formatPracticeRun(waited),
             QByteArray("2027-01-04T15:00:07Z\tetude.mid\t1\twait\t100\t1-1\t0\t0\t0\t0\t0.0\t0.0\n"));
}

void TestPracticeHistory::lines_data() {
    QTest::addColumn<PracticeRun>("run");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("readsBackTheSame");

    // The mean offset of -12.25 is written as -12.3 and read back as that, so the run differs from
    // the one stored.
    QTest::newRow("in time")
        << aRun()
        << QByteArray("2027-01-04T15:00:07Z\tetude.mid\t2,3\ttime\t85\t5-12\t48\t40\t3\t5\t-12.3\t31.5\n")
        << false; // the offsets are kept to a tenth
    PracticeRun waited = aRun("Für Elise.mid");
    waited.mode = "wait";
    // 16:00:07 at one hour ahead of UTC is the same instant as aRun()'s 15:00:07Z; the line keeps
    // the offset instead of turning it into UTC.
    waited.started = QDateTime(QDate(2027, 1, 4), QTime(16, 0, 7), Qt::OffsetFromUTC, 3600);
    waited.missed = 0;
    waited.meanOffsetMs = 0;
    waited.spreadMs = 0;
    QTest::newRow("waiting, a local time, a name not in ASCII")
        << waited
        << QByteArray("2027-01-04T16:00:07+01:00\tF\xc3\xbcr "
                      "Elise.mid\t2,3\twait\t85\t5-12\t48\t40\t3\t0\t0.0\t0.0\n")
        << true;
    // The tab and the line end each become a space, so the name read back is another one. Both
    // offsets are whole numbers, which leaves the name as the only difference.
    PracticeRun odd = aRun("a\tname\nwith breaks.mid");
    odd.meanOffsetMs = 2;
    odd.spreadMs = 4;
    QTest::newRow("a file name's tab and line end would break the columns")
        << odd
        << QByteArray(
               "2027-01-04T15:00:07Z\ta name with breaks.mid\t2,3\ttime\t85\t5-12\t48\t40\t3\t5\t2.0\t4.0\n")
        << false;
}

void TestPracticeHistory::lines() {
    QFETCH(PracticeRun, run);
    QFETCH(QByteArray, line);
    QFETCH(bool, readsBackTheSame);
    QCOMPARE(formatPracticeRun(run), line);
    const std::optional<PracticeRun> read = parsePracticeRun(line);
    QVERIFY(read);
    QCOMPARE(*read == run, readsBackTheSame);
    QCOMPARE(read->started, run.started);
    QCOMPARE(read->right, run.right);
    // Writing again what was read gives the same bytes even where the run itself changed: the
    // rounding and the replaced characters settle after one pass.
    QCOMPARE(formatPracticeRun(*read), line);
}

void TestPracticeHistory::damagedLines_data() {
    QTest::addColumn<QByteArray>("line");
    const QByteArray good = formatPracticeRun(aRun());
    // The undamaged line has to parse, or the rows below would be refused for some other reason
    // than the damage each one names.
    QVERIFY(parsePracticeRun(good));
    QByteArray cut = good;
    // Cuts from the last tab on, taking the final column and the line end with it: eleven columns
    // remain of twelve.
    cut.truncate(cut.lastIndexOf('\t'));
    QTest::newRow("a column short") << cut;
    // replace() changes the array it is called on, so each row works on a copy and good stays
    // whole.
    QTest::newRow("not a time") << QByteArray(good).replace("2027-01-04T15:00:07Z", "yesterday");
    QTest::newRow("not a mode") << QByteArray(good).replace("\ttime\t", "\tfast\t");
    QTest::newRow("not a number") << QByteArray(good).replace("\t40\t", "\tforty\t");
    // The count columns are unsigned in the run; a minus sign must be refused, not wrapped round
    // to a huge number.
    QTest::newRow("a negative count") << QByteArray(good).replace("\t40\t", "\t-40\t");
    QTest::newRow("empty") << QByteArray();
}

void TestPracticeHistory::damagedLines() {
    QFETCH(QByteArray, line);
    QVERIFY(!parsePracticeRun(line));
}

void TestPracticeHistory::appendedBehindTheHeader() {
    QTemporaryDir dir;
    // Neither state nor velorin exists yet, so the first append has to make both folders.
    const QString path = dir.path() + "/state/velorin/practice.tsv";
    // An empty text means the run was added; otherwise the text says what went wrong.
    QCOMPARE(appendPracticeRun(path, aRun("a.mid")), QString());
    QCOMPARE(appendPracticeRun(path, aRun("b.mid")), QString());
    // The header is written with the first run only, and the second goes behind what is there.
    QCOMPARE(contents(path),
             practiceHistoryHeader() + formatPracticeRun(aRun("a.mid")) + formatPracticeRun(aRun("b.mid")));
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path() + "/state/velorin").entryList(QDir::Files), QStringList{"practice.tsv"});
}

void TestPracticeHistory::readBackForAPiece() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/practice.tsv";
    // The right count numbers the runs 1, 2, 3, so the checks below can tell which ones came back
    // and in what order.
    for (const auto& [file, right] : {std::pair("a.mid", 1), {"b.mid", 2}, {"a.mid", 3}})
        QCOMPARE(appendPracticeRun(path, aRun(file, std::size_t(right))), QString());
    const PracticeHistory history = readPracticeHistory(path, "a.mid");
    QCOMPARE(history.problem, QString());
    QCOMPARE(history.damaged, std::size_t(0));
    QCOMPARE(history.runs.size(), std::size_t(2));
    QCOMPARE(history.runs[0].right, std::size_t(1));
    QCOMPARE(history.runs[1].right, std::size_t(3));
    // Without a file name the runs of all pieces are returned.
    QCOMPARE(readPracticeHistory(path).runs.size(), std::size_t(3));
    // None yet: no problem.
    const PracticeHistory none = readPracticeHistory(dir.path() + "/none.tsv", "a.mid");
    QCOMPARE(none.problem, QString());
    QVERIFY(none.runs.empty());
}

void TestPracticeHistory::aDamagedLineIsKeptAndLeftOut() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/practice.tsv";
    // A line cut short by a full disk (and no line end), between two good ones.
    const QByteArray before = practiceHistoryHeader() + formatPracticeRun(aRun("a.mid", 1)) +
                              "2027-01-04T1\tx\n" + formatPracticeRun(aRun("a.mid", 2)) + "garbage";
    // Two lines are damaged: the one cut off in its time, and "garbage", which also lacks a line
    // end.
    QVERIFY(write(path, before));
    PracticeHistory history = readPracticeHistory(path, "a.mid");
    QCOMPARE(history.runs.size(), std::size_t(2));
    QCOMPARE(history.damaged, std::size_t(2));
    // Adding a run keeps what was there, the next line on a line of its own.
    QCOMPARE(appendPracticeRun(path, aRun("a.mid", 3)), QString());
    // The added '\n' closes the unfinished "garbage" line; without it the new run would be glued
    // to that text and lost as part of a damaged line.
    QCOMPARE(contents(path), before + '\n' + formatPracticeRun(aRun("a.mid", 3)));
    history = readPracticeHistory(path, "a.mid");
    QCOMPARE(history.runs.size(), std::size_t(3));
    QCOMPARE(history.runs[2].right, std::size_t(3));
}

void TestPracticeHistory::theOldestRunsMakeRoom() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/practice.tsv";
    QByteArray full = practiceHistoryHeader();
    // Each run carries its number in right, so run 0 is the oldest. The loop stops at or just past
    // the limit, so the next append cannot fit without dropping something.
    for (std::size_t i = 0; full.size() < MaxPracticeHistorySize; ++i)
        full += formatPracticeRun(aRun("old.mid", i));
    QVERIFY(write(path, full));
    QCOMPARE(appendPracticeRun(path, aRun("new.mid")), QString());
    const QByteArray after = contents(path);
    QVERIFY(after.size() <= MaxPracticeHistorySize);
    // A line is about 70 bytes, so a gap under 200 shows that only the few oldest runs went, not a
    // large share of the history.
    QVERIFY(after.size() > MaxPracticeHistorySize - 200);
    // A time straight after the header means the cut fell between two lines and the header was
    // kept.
    QVERIFY(after.startsWith(practiceHistoryHeader() + "2027-"));
    QVERIFY(after.endsWith(formatPracticeRun(aRun("new.mid"))));
    const PracticeHistory history = readPracticeHistory(path);
    QCOMPARE(history.damaged, std::size_t(0));
    // Run 0 is gone, so room was made at the old end.
    QVERIFY(history.runs.front().right > 0);
}

void TestPracticeHistory::whatCannotBeReadIsNotWrittenOver() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/practice.tsv";
    // A folder in the file's place is there but cannot be read as a history, unlike a missing
    // file, which counts as an empty one.
    QVERIFY(QDir().mkdir(path));
    QCOMPARE(appendPracticeRun(path, aRun()), QString("the history there cannot be read (it is a folder)"));
    QCOMPARE(readPracticeHistory(path).problem, QString("cannot be read (it is a folder)"));
    // The refused append must leave the folder as it was.
    QVERIFY(QFileInfo(path).isDir());
}

void TestPracticeHistory::aHistoryThatCannotBeWritten() {
    QTemporaryDir dir;
    // Tests run as root, who may write in any folder: a folder whose place a file holds stops even root.
    QVERIFY(write(dir.path() + "/state", "not a folder"));
    const QString path = dir.path() + "/state/velorin/practice.tsv";
    QVERIFY(appendPracticeRun(path, aRun())
                .startsWith("cannot make the folder " + dir.path() + "/state/velorin ("));
    // Set up before the writer, whose failure is told on stderr, as add() hands nothing back.
    CapturedStderr stderrText;
    PracticeHistoryWriter writer(path);
    writer.add(aRun());
    // True although the write failed: it says that no run is still waiting, not that the runs
    // reached the file.
    QVERIFY(writer.waitUntilWritten(soon()));
    QVERIFY(writer.finish(soon()));
    const QStringList lines = stderrText.text().split('\n', Qt::SkipEmptyParts);
    // Waiting and then finishing must not tell the same failure twice.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith("velorin: cannot add 1 run(s) to the practice history " + path +
                                 ": cannot make the folder "),
             qPrintable(lines[0]));
    QCOMPARE(contents(dir.path() + "/state"), QByteArray("not a folder"));
}

void TestPracticeHistory::writtenOffTheCallersThreadInOrder() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/velorin/practice.tsv";
    CapturedStderr stderrText;
    {
        // The block ends the writer's life before the captured text and the file are checked.
        PracticeHistoryWriter writer(path);
        for (std::size_t i = 1; i <= 5; ++i)
            writer.add(aRun("a.mid", i));
        QVERIFY(writer.waitUntilWritten(soon()));
        // Waiting does not close the writer: a run added afterwards is still taken, and finish()
        // sees it written.
        writer.add(aRun("a.mid", 6));
        QVERIFY(writer.finish(soon()));
    }
    QCOMPARE(stderrText.text(), QString());
    const PracticeHistory history = readPracticeHistory(path);
    QCOMPARE(history.runs.size(), std::size_t(6));
    // The runs were numbered 1 to 6 as they were added, so the run at index i must hold i + 1; a
    // swapped or doubled run would break this.
    for (std::size_t i = 0; i < history.runs.size(); ++i)
        QCOMPARE(history.runs[i].right, i + 1);
    QVERIFY(contents(path).startsWith(practiceHistoryHeader()));
}

void TestPracticeHistory::whereItIs_data() {
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QString>("path");
    QTest::newRow("the state folder")
        << QByteArray("/var/state") << QString("/var/state/velorin/practice.tsv");
    // The fallback lies under the home folder, asked of Qt so that the row holds for whoever runs
    // the test.
    QTest::newRow("not set") << QByteArray() << QDir::homePath() + "/.local/state/velorin/practice.tsv";
    QTest::newRow("relative, which counts as not set")
        << QByteArray("state") << QDir::homePath() + "/.local/state/velorin/practice.tsv";
}

void TestPracticeHistory::whereItIs() {
    QFETCH(QByteArray, state);
    QFETCH(QString, path);
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    // qgetenv() gives an empty array both for an unset variable and for an empty one, so whether
    // it was set is kept separately to restore it exactly.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    // An empty state in the table stands for the variable not being set at all.
    if (state.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", state);
    const QString found = practiceHistoryPath();
    if (wasSet)
        qputenv("XDG_STATE_HOME", saved);
    else
        qunsetenv("XDG_STATE_HOME");
    // Compared only after the environment is restored: a failing QCOMPARE returns at once and
    // would leave the changed variable to the tests that follow.
    QCOMPARE(found, path);
}

QTEST_GUILESS_MAIN(TestPracticeHistory)
#include "test_practice_history.moc"
