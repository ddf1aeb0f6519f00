/*
 * Tests the keeping of played MIDI messages within a memory bound and the saving of a span of them
 * as a MIDI file. Each test feeds a KeptTake messages with made-up times, takes a span of it, and
 * checks the events themselves, the bytes encodeTake makes of them as midicsv or Velorin's own
 * reader sees them, or what writeWholeFile leaves on disk. The tests share only the fixed origin
 * and the helper functions, and each builds its own takes, so none depends on another having run.
 * The midicsv program must be installed for the tests that read files with it.
 */
#include "midi/Controllers.h"
#include "midi/MidiStatus.h"
#include "midifile/KeptTake.h"
#include "midifile/MidiFile.h"
#include "midifile/MidiFileReader.h"
#include "midifile/SavedTake.h"
#include "tests/FileSizeCap.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A message sent at `at` after the take began.
struct Sent {
    Clock::duration at;
    std::vector<std::uint8_t> bytes;
};
using Take = std::vector<Sent>;

// A fixed moment instead of Clock::now(), so that results do not vary from run to run. It lies far
// from the clock's epoch, so the start of a span, reckoned back by some minutes from a moment near
// it, stays positive.
const Clock::time_point origin = Clock::time_point(1000h);

// Messages go in as listed, and the takes below are listed by rising time, as playing gives them.
void keepAll(KeptTake& take, const Take& sent) {
    for (const Sent& message : sent)
        take.keep(message.bytes, origin + message.at);
}

// "ms: hex bytes" for each event.
QStringList described(const MidiEvents& events) {
    // The division by 1000 cuts off and does not round: 1234567 us would read as 1234. Where a
    // test expects 1235 for it, the rounding has happened on the way through the file.
    QStringList lines;
    for (const MidiEvent& event : events) {
        lines << QString("%1: %2")
                     .arg(event.us / 1000)
                     .arg(QByteArray(reinterpret_cast<const char*>(event.bytes.data()), event.length)
                              .toHex(' ')
                              .constData());
    }
    return lines;
}

// The lines of the only track's events as midicsv reads the file, without the track's start, the tempo
// and its end; midicsv failing fails the test.
QStringList midicsvEvents(const std::vector<std::uint8_t>& file) {
    QTemporaryDir folder;
    const QString path = folder.filePath("take.mid");
    // An empty text from writeWholeFile means success. A failure here or in midicsv comes back as
    // a line that is no event, so the comparison fails and shows the cause, even in a row that
    // expects no events at all.
    if (!writeWholeFile(path.toStdString(), file).empty())
        return {"not written"};
    QProcess midicsv;
    midicsv.start("midicsv", {path});
    if (!midicsv.waitForFinished(10000) || midicsv.exitCode() != 0)
        return {"midicsv failed: " + QString::fromLocal8Bit(midicsv.readAllStandardError())};
    QStringList events;
    for (const QString& line : QString::fromLocal8Bit(midicsv.readAllStandardOutput()).split('\n')) {
        // midicsv begins each line with the track number, and the file's header has 0 there.
        // Cutting three characters takes that number off: "1, 480, Note_off_c, 0, 60, 100" becomes
        // "480, Note_off_c, 0, 60, 100".
        if (line.startsWith("1, ") && !line.contains("Start_track") && !line.contains("End_track") &&
            !line.contains("Tempo"))
            events << line.mid(3);
    }
    return events;
}

} // namespace

// Lets a Take be a column of a test's data table, which stores its cells as QVariant. The macro
// has to stand outside any namespace, so it cannot move up beside the type.
Q_DECLARE_METATYPE(Take)

class TestKeptTake : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls a slot ending in _data before the test of that name, then runs the test once
    // for each row it added.
    void boundDropsTheOldest_data();
    void boundDropsTheOldest();
    void fullTakeStaysInTheBound();
    void spanStartsWithTheStateInForce_data();
    void spanStartsWithTheStateInForce();
    void savedFileReadByMidicsv_data();
    void savedFileReadByMidicsv();
    void savedFileReadsBackTheSame();
    void unwritableFileKeepsTheTake();
    void aSaveThatFailsLeavesTheFileThere_data();
    void aSaveThatFailsLeavesTheFileThere();
    void theLargestTakeReadsBack();
};

void TestKeptTake::boundDropsTheOldest_data() {
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("capacity");
    QTest::newRow("below the bound") << 10 << 64;
    QTest::newRow("exactly full") << 64 << 64;
    QTest::newRow("one past") << 65 << 64;
    // 453 messages: the bound is passed several times and the last round ends partway, so the
    // oldest message kept is not the first one in the storage order of a fresh take.
    QTest::newRow("many times round") << 64 * 7 + 5 << 64;
}

void TestKeptTake::boundDropsTheOldest() {
    QFETCH(int, sent);
    QFETCH(int, capacity);
    // A bound that holds `capacity` messages besides the take's own size.
    KeptTake take(sizeof(KeptTake) + static_cast<std::size_t>(capacity) * 16);
    // Checks the sum above, 16 bytes a message. Should a kept message change its size, this fails,
    // and the same sum in the other tests has to change with it.
    QCOMPARE(take.capacity(), std::size_t(capacity));
    for (int i = 0; i < sent; ++i)
        take.keep(std::vector<std::uint8_t>{0x90, std::uint8_t(i % 128), 100}, origin + i * 1ms);
    const int kept = std::min(sent, capacity);
    QCOMPARE(take.size(), std::size_t(kept));
    // Everything kept: the oldest gone, the rest in order from the first kept at time 0. The notes held
    // by dropped note-ons come first, at time 0, as the state the span starts in.
    const MidiEvents events = take.span(std::nullopt, origin + sent * 1ms);
    // With 453 sent and 64 kept, the first kept is number 389, which is note 389 % 128 = 5.
    const int firstKept = sent - kept;
    // Counted from the end, because the number of state events in front differs from row to row.
    const auto spanStart = events.end() - kept;
    for (int i = 0; i < kept; ++i) {
        QCOMPARE(int(spanStart[i].bytes[1]), (firstKept + i) % 128);
        QCOMPARE(spanStart[i].us, std::uint64_t(i) * 1000);
    }
    // One event for each note still held, however often it was struck: 389 dropped note-ons cover
    // all 128 notes, while in the row one past the bound a single note-on was dropped and gives
    // one event.
    QCOMPARE(int(spanStart - events.begin()), std::min(firstKept, 128));
}

void TestKeptTake::fullTakeStaysInTheBound() {
    KeptTake take;
    // The memory in question is 32 MiB, the ceiling for a take of the default size.
    QVERIFY(take.memoryBytes() <= 32u << 20);
    // An hour of dense playing (a chord of ten notes on and off every second, with the pedal and a
    // wheel moving) fits with room to spare.
    QVERIFY(take.capacity() >= 3600 * 200);
    // A flood past the bound keeps the newest and the bound.
    const std::size_t sent = take.capacity() + 1000;
    // One message each microsecond, so that the number of messages in a stretch of time can be
    // told exactly: 1000 in a millisecond.
    for (std::size_t i = 0; i < sent; ++i)
        take.keep(std::vector<std::uint8_t>{0xB0, 1, std::uint8_t(i & 0x7F)}, origin + i * 1us);
    QCOMPARE(take.size(), take.capacity());
    // The span runs from sent - 1000 us to sent us. The message exactly at its start belongs to
    // it, which makes 1000 messages and not 999.
    const MidiEvents events = take.span(1ms, origin + sent * 1us);
    QCOMPARE(events.size(), std::size_t(1 + 1000)); // the wheel's value at the start, then the last ms
    QCOMPARE(int(events.back().bytes[2]), int((sent - 1) & 0x7F));
}

void TestKeptTake::spanStartsWithTheStateInForce_data() {
    QTest::addColumn<Take>("sent");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QStringList>("expected");

    // The messages are deliberately not in the order they are replayed in, and note 62 has ended
    // before the span, so it must not come back.
    const Take state{{0s, {0xB0, 0, 1}},   {1s, {0xB0, 32, 2}}, {2s, {0xC0, 5}},       {3s, {0xB0, 7, 90}},
                     {4s, {0xB1, 10, 20}}, {5s, {0xE0, 0, 80}}, {6s, {0xB0, 64, 127}}, {7s, {0x90, 60, 99}},
                     {8s, {0x90, 62, 98}}, {9s, {0x80, 62, 64}}};
    // These two fall inside the last five minutes. The second ends note 60, which was struck
    // before the span: without the replayed note-on it would end nothing.
    Take later = state;
    later.push_back({10min, {0x90, 64, 97}});
    later.push_back({10min + 250ms, {0x80, 60, 64}});
    // State comes channel by channel, not in the order sent: the channel 1 message of 4 s stands
    // last, after the bend of 5 s. Within a channel the bank goes before the program, since a bank
    // select takes effect with the next program change, and the held notes come after the
    // controllers and the bend.
    const QStringList replayed{"0: b0 00 01", "0: b0 20 02", "0: c0 05",    "0: b0 07 5a",
                               "0: b0 40 7f", "0: e0 00 50", "0: 90 3c 63", "0: b1 0a 14"};
    QTest::newRow("bank, program, controllers, bend, pedal and a held note")
        << later << 1000 << replayed + QStringList{"0: 90 40 61", "250: 80 3c 40"};
    // Twelve messages with room for two: all ten state messages have been dropped, and what they
    // set must be remembered apart from the kept messages.
    QTest::newRow("the same with the state dropped past the bound")
        << later << 2 << replayed + QStringList{"0: 90 40 61", "250: 80 3c 40"};
    // Controller 121 resets the controllers, which takes back the modulation of 50, and a note-on
    // of velocity 0 is a note-off. Nothing is left in force to replay.
    QTest::newRow("a note ended, the pedal lifted and a reset before the span")
        << Take{{0s, {0xB0, 64, 127}}, {1s, {0x90, 60, 99}}, {2s, {0x80, 60, 0}}, {3s, {0xB0, 64, 0}},
                {4s, {0xB0, 1, 50}},   {5s, {0xB0, 121, 0}}, {6s, {0x90, 61, 0}}, {10min, {0x90, 64, 97}}}
        << 1000 << QStringList{"0: 90 40 61"};
    // Controller 123 ends note 60 without a note-off of its own. Controllers 101 and 6 choose a
    // parameter and set its value; they are steps of a sequence rather than a state, so they stay
    // out.
    QTest::newRow("all notes off and parameter numbers are not replayed")
        << Take{{0s, {0x90, 60, 99}},
                {1s, {0xB0, 101, 0}},
                {2s, {0xB0, 6, 12}},
                {3s, {0xB0, 123, 0}},
                {10min, {0x90, 64, 97}}}
        << 1000 << QStringList{"0: 90 40 61"};
    // State alone makes no span: with no message in the last five minutes the result is empty,
    // though notes and controllers are in force.
    QTest::newRow("nothing sent in the span") << state << 1000 << QStringList{};
}

void TestKeptTake::spanStartsWithTheStateInForce() {
    QFETCH(Take, sent);
    QFETCH(int, capacity);
    QFETCH(QStringList, expected);
    KeptTake take(sizeof(KeptTake) + static_cast<std::size_t>(capacity) * 16);
    keepAll(take, sent);
    // The span reaches back to minute 6, but its time 0 is the first message in it, at minute 10.
    // The silence before that is left out, so the message 250 ms later reads 250.
    QCOMPARE(described(take.span(5min, origin + 11min)), expected);
}

void TestKeptTake::savedFileReadByMidicsv_data() {
    QTest::addColumn<Take>("sent");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("an empty take") << Take{} << 1000 << QStringList{};
    // The pause of 480 ms reads as 480, so a tick of the file lasts one millisecond.
    QTest::newRow("one note") << Take{{7min, {0x90, 60, 100}}, {7min + 480ms, {0x80, 60, 100}}} << 1000
                              << QStringList{"0, Note_on_c, 0, 60, 100", "480, Note_off_c, 0, 60, 100"};
    // Five messages with room for two: the program and both note-ons are dropped and return as
    // state at time 0, ahead of the note-offs that were kept.
    QTest::newRow("a take across the bound")
        << Take{{0s, {0xC2, 14}},
                {1s, {0x92, 40, 90}},
                {2s, {0x92, 41, 90}},
                {7min, {0x82, 41, 0}},
                {7min + 900ms, {0x82, 40, 0}}}
        << 2
        << QStringList{"0, Program_c, 2, 14", "0, Note_on_c, 2, 40, 90", "0, Note_on_c, 2, 41, 90",
                       "0, Note_off_c, 2, 41, 0", "900, Note_off_c, 2, 40, 0"};
    QTest::newRow("a span that starts while a note and the pedal are held")
        << Take{{0s, {0xB0, 64, 127}},
                {1s, {0x90, 60, 80}},
                {7min, {0x90, 67, 70}},
                {7min + 20ms, {0x80, 60, 0}},
                {7min + 1s, {0xB0, 64, 0}}}
        << 1000
        << QStringList{"0, Control_c, 0, 64, 127", "0, Note_on_c, 0, 60, 80", "0, Note_on_c, 0, 67, 70",
                       "20, Note_off_c, 0, 60, 0", "1000, Control_c, 0, 64, 0"};
}

void TestKeptTake::savedFileReadByMidicsv() {
    QFETCH(Take, sent);
    QFETCH(int, capacity);
    QFETCH(QStringList, expected);
    KeptTake take(sizeof(KeptTake) + static_cast<std::size_t>(capacity) * 16);
    keepAll(take, sent);
    // The span covers minutes 3 to 8, so messages of the first seconds reach the file only as
    // state and those from minute 7 on as events.
    QCOMPARE(midicsvEvents(encodeTake(take.span(5min, origin + 8min))), expected);
}

void TestKeptTake::savedFileReadsBackTheSame() {
    // What Velorin saves, Velorin plays as it was played, to the millisecond.
    KeptTake take;
    keepAll(take, Take{{0s, {0xC0, 3}}, {1234567us, {0x90, 60, 100}}, {2s, {0x80, 60, 64}}});
    // The file counts whole milliseconds, so 1234.567 ms is saved as 1235.
    const MidiFileContents read = readMidiFile(encodeTake(take.span(std::nullopt, origin + 3s)));
    QVERIFY2(read.problem.empty(), read.problem.c_str());
    QCOMPARE(described(read.events), (QStringList{"0: c0 03", "1235: 90 3c 64", "2000: 80 3c 40"}));
}

void TestKeptTake::unwritableFileKeepsTheTake() {
    KeptTake take;
    keepAll(take, Take{{0s, {0x90, 60, 100}}});
    QTemporaryDir folder;
    const std::string missing = folder.filePath("no/such/take.mid").toStdString();
    // The span ends at the very moment of its only message, which still belongs to it.
    QCOMPARE(QString::fromStdString(writeWholeFile(missing, encodeTake(take.span(std::nullopt, origin)))),
             QString("no such folder"));
    const std::string there = folder.filePath("take.mid").toStdString();
    QCOMPARE(QString::fromStdString(writeWholeFile(there, encodeTake(take.span(std::nullopt, origin)))),
             QString());
    // Neither the failed save nor the good one took anything out of the take: the same span can be
    // encoded again.
    QCOMPARE(midicsvEvents(encodeTake(take.span(std::nullopt, origin))),
             QStringList{"0, Note_on_c, 0, 60, 100"});
}

void TestKeptTake::aSaveThatFailsLeavesTheFileThere_data() {
    QTest::addColumn<bool>("existed");
    QTest::addColumn<QString>("problem");
    QTest::newRow("over a good take")
        << true << QString(std::strerror(EFBIG)) + "; the file already there is unchanged";
    QTest::newRow("a new file") << false << QString(std::strerror(EFBIG)) + "; no file was made";
}

// A take of two thousand notes is two pages of file; the disk (a file size cap) has room for one
// page. The save fails, saying so, and the good take that was there stays as it was.
void TestKeptTake::aSaveThatFailsLeavesTheFileThere() {
    QFETCH(bool, existed);
    QFETCH(QString, problem);
    QTemporaryDir folder;
    const QString path = folder.filePath("take.mid");
    KeptTake small;
    keepAll(small, Take{{0s, {0x90, 60, 100}}, {1s, {0x80, 60, 0}}});
    const std::vector<std::uint8_t> good = encodeTake(small.span(std::nullopt, origin + 1s));
    if (existed)
        QCOMPARE(QString::fromStdString(writeWholeFile(path.toStdString(), good)), QString());
    KeptTake take;
    for (int i = 0; i < 2000; ++i)
        take.keep(std::vector<std::uint8_t>{0x90, std::uint8_t(40 + i % 40), 100}, origin + i * 10ms);
    const std::vector<std::uint8_t> larger = encodeTake(take.span(std::nullopt, origin + 20s));
    // Guards the test itself: a file that fitted under the cap would be saved, and no failure
    // would be tested.
    QVERIFY(larger.size() > 4096);
    QString said;
    {
        // The cap is held in a block of its own, so that it covers this one save and not the
        // checks after it.
        const FileSizeCap disk(4096);
        said = QString::fromStdString(writeWholeFile(path.toStdString(), larger));
    }
    QCOMPARE(said, problem);
    QFile file(path);
    QCOMPARE(file.exists(), existed);
    if (existed) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(),
                 QByteArray(reinterpret_cast<const char*>(good.data()), qsizetype(good.size())));
    }
    // Hidden files are listed too, so a partly written file left beside the take under another
    // name would show.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             existed ? QStringList{"take.mid"} : QStringList{});
}

// The largest file Velorin saves, read back by Velorin: a full take at the default bound, whose span
// starts with the most state there can be in force (every note held and every controller set on every
// channel), then a message each time after a pause of the longest delta time, a few of them past what
// one delta time can say.
void TestKeptTake::theLargestTakeReadsBack() {
    KeptTake take;
    Clock::time_point at = origin;
    // Velocity and controller values are 1, not 0, as a note-on of velocity 0 would end the note
    // instead of holding it.
    for (std::uint8_t channel = 0; channel < MidiStatus::channels; ++channel) {
        for (std::uint8_t note = 0; note < MidiStatus::dataValues; ++note)
            take.keep(std::vector<std::uint8_t>{std::uint8_t(MidiStatus::NoteOn | channel), note, 1}, at);
        for (std::uint8_t controller = 0; controller < FirstModeMessage; ++controller)
            take.keep(
                std::vector<std::uint8_t>{std::uint8_t(MidiStatus::ControlChange | channel), controller, 1},
                at);
        take.keep(std::vector<std::uint8_t>{std::uint8_t(MidiStatus::ProgramChange | channel), 5}, at);
        take.keep(std::vector<std::uint8_t>{std::uint8_t(MidiStatus::PitchBend | channel), 1, 2}, at);
        take.keep(std::vector<std::uint8_t>{std::uint8_t(MidiStatus::ChannelPressure | channel), 3}, at);
    }
    // Key pressure changes no state: all of the span's messages are of three bytes.
    const auto longestDelta = std::chrono::milliseconds(1 << (3 * MidiQuantity::Bits));
    // More than one delta time can hold, and what remains after the largest one is again a
    // longestDelta, which needs the full number of bytes.
    const auto bridged = std::chrono::milliseconds(MidiQuantity::Largest) + longestDelta;
    // As many messages as the take holds push out everything sent above, which is then present
    // only as state. The channel changes with each message, so no status byte can be left out of
    // the file as a repeat of the one before.
    for (std::size_t i = 0; i < take.capacity(); ++i) {
        at += i < 100 ? bridged : longestDelta;
        take.keep(std::vector<std::uint8_t>{std::uint8_t(MidiStatus::KeyPressure | i % 16),
                                            std::uint8_t(i % 128), std::uint8_t(i / 128 % 128)},
                  at);
    }
    QCOMPARE(take.size(), take.capacity());
    const MidiEvents events = take.span(std::nullopt, at);
    const std::vector<std::uint8_t> file = encodeTake(events);
    // The bound is checked from both sides: the file must fit, and must come within two per cent
    // of it, so a bound set far too high fails as well.
    QVERIFY2(file.size() > largestMidiFile * 98 / 100 && file.size() <= largestMidiFile,
             qPrintable(QString("%1 bytes, the bound %2").arg(file.size()).arg(largestMidiFile)));

    QTemporaryDir folder;
    const std::string path = folder.filePath("largest.mid").toStdString();
    QCOMPARE(QString::fromStdString(writeWholeFile(path, file)), QString());
    const MidiFileContents read = loadMidiFile(path);
    QCOMPARE(QString::fromStdString(read.problem), QString());
    QCOMPARE(read.events.size(), events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const MidiEvent& sent = events[i];
        const MidiEvent& back = read.events[i];
        // Times are compared after rounding to the nearest millisecond, 1234567 us becoming
        // 1235000. The lengths are compared before the bytes, so only bytes that belong to the
        // message are looked at.
        if (back.us != (sent.us + 500) / 1000 * 1000 || back.message().size() != sent.message().size() ||
            !std::equal(sent.bytes.begin(), sent.bytes.begin() + sent.length, back.bytes.begin()))
            QFAIL(qPrintable(QString("event %1 of %2 reads back otherwise").arg(i).arg(events.size())));
    }
    // The end of the track adds no time after the last event.
    QCOMPARE(read.endUs, read.events.back().us);
}

QTEST_GUILESS_MAIN(TestKeptTake)
#include "test_kept_take.moc"
