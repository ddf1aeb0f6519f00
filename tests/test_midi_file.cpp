/*
 * Tests the path of a MIDI message into a file in three stages. The encoder is compared with
 * literal bytes, and its output then serves as the reference for what MidiFileWriter has on disk
 * during and after a recording. The writer works in the background, so tests poll the file while
 * it lives and compare directly once its destructor has run. The last test covers the recorder
 * callback that sendShortMessage() feeds, which is process-wide and has to be removed again.
 */
#include "midi/MidiOutput.h"
#include "midi/MidiService.h"
#include "midifile/MidiFile.h"
#include "midifile/MidiFileWriter.h"
#include "tests/CapturedStderr.h"
#include "tests/FileSizeCap.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

using namespace std::chrono_literals;

// Lets the rows of events_data() carry this vector through QVariant to QFETCH.
Q_DECLARE_METATYPE(std::vector<TimedMessage>)

namespace {

// The file's start up to the track length field, and the tempo event after it.
const QByteArray header = QByteArray::fromHex("4d546864 00000006 0000 0001 01f4 4d54726b");
// 07a120 is 500000 microseconds per quarter note, and the header's 01f4 gives 500 ticks per
// quarter, so one tick is one millisecond and the times in TimedMessage serve as ticks unchanged.
const QByteArray tempo = QByteArray::fromHex("00ff5103 07a120");
const QByteArray endOfTrack = QByteArray::fromHex("00ff2f00");

// Builds the expected file around the given events. The length covers tempo, events and end of
// track but not the length field itself: one note-on of 4 bytes gives 7 + 4 + 4 = 15. fromHex
// skips spaces, so rows can group their digits by event.
QByteArray fileWithEvents(const QByteArray& eventsHex) {
    const QByteArray events = QByteArray::fromHex(eventsHex);
    const qsizetype length = tempo.size() + events.size() + endOfTrack.size();
    QByteArray lengthField(4, 0);
    // The field is big-endian: i = 0 takes the top byte by a shift of 24, i = 3 the lowest by a
    // shift of 0.
    for (int i = 0; i < 4; ++i)
        lengthField[i] = static_cast<char>(length >> (8 * (3 - i)));
    return header + lengthField + tempo + events + endOfTrack;
}

QByteArray bytes(const std::vector<std::uint8_t>& data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// The copy has no bounds check, so the list must fit into the bytes array; the places after it
// stay zero.
TimedMessage message(std::uint64_t ms, std::initializer_list<std::uint8_t> data) {
    TimedMessage result{ms, {}, static_cast<std::uint8_t>(data.size())};
    std::copy(data.begin(), data.end(), result.bytes.begin());
    return result;
}

// A file that can't be opened reads as empty, so fileBecomes() simply goes on polling while there
// is none.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the writer has put into its file equals `expected` within two seconds (it writes at least every
// half second).
bool fileBecomes(const QString& path, const QByteArray& expected) {
    const QDeadlineTimer deadline(2s);
    // A read in the middle of a write just fails to match and is repeated. The comparison comes
    // before the deadline check, so at least one is made.
    while (readFile(path) != expected) {
        if (deadline.hasExpired())
            return false;
        QTest::qSleep(10);
    }
    return true;
}

class TakingOutput final : public MidiOutput {
public:
    bool send(std::span<const std::uint8_t>) override { return true; }
    std::string name() const override { return "taking"; }
};

class FailingOutput final : public MidiOutput {
public:
    bool send(std::span<const std::uint8_t>) override { return false; }
    std::string name() const override { return "failing"; }
};

} // namespace

class TestMidiFile : public QObject {
    Q_OBJECT

private slots:
    void wholeFile();
    void events_data();
    void events();
    void writerKeepsTheFileComplete();
    void writerTimesFromTheFirstMessage();
    void unwritablePath_data();
    void unwritablePath();
    void aPipeIsRefusedWithoutWaiting_data();
    void aPipeIsRefusedWithoutWaiting();
    void fullDiskKeepsWhatWasWritten();
    void aRecordingReplacesTheFileThereWhenItEnds();
    void recorderSeesWhatIsSent_data();
    void recorderSeesWhatIsSent();
};

void TestMidiFile::wholeFile() {
    const std::vector<TimedMessage> messages{message(0, {0x90, 0x3C, 0x64})};
    // Spelled out in full, so that a mistake in the constants above can't hide one in the encoder.
    // The length is 0f with one note-on and 0b, tempo and end of track alone, without messages.
    QCOMPARE(bytes(encodeMidiFile(messages)),
             QByteArray::fromHex("4d546864 00000006 0000 0001 01f4 4d54726b 0000000f 00ff510307a120"
                                 "00903c64 00ff2f00"));
    QCOMPARE(
        bytes(encodeMidiFile({})),
        QByteArray::fromHex("4d546864 00000006 0000 0001 01f4 4d54726b 0000000b 00ff510307a120 00ff2f00"));
}

void TestMidiFile::events_data() {
    QTest::addColumn<std::vector<TimedMessage>>("messages");
    QTest::addColumn<QByteArray>("eventsHex");

    // The second note-on repeats its status byte 90 although it equals the one before. The third
    // message has the same time as the second and so a delta of 0.
    QTest::newRow("no running status")
        << std::vector{message(0, {0x90, 0x3C, 0x64}), message(5, {0x90, 0x3E, 0x64}),
                       message(5, {0x80, 0x3C, 0x64})}
        << QByteArray("00903c64 05903e64 00803c64");
    QTest::newRow("program change, one data byte")
        << std::vector{message(0, {0xC0, 0x0E}), message(1, {0x90, 0x3C, 0x64})}
        << QByteArray("00c00e 01903c64");
    // Deltas are written in groups of 7 bits, with the high bit set on all but the last byte: 255
    // - 127 = 128 becomes 81 00.
    QTest::newRow("127 ms in one byte, 128 in two")
        << std::vector{message(127, {0x90, 0x23, 0x64}), message(255, {0x80, 0x23, 0x64})}
        << QByteArray("7f902364 8100802364");
    // 200000 = 12 * 16384 + 26 * 128 + 64, hence 8c 9a 40.
    QTest::newRow("a pause of 200 s in three bytes")
        << std::vector{message(0, {0x90, 0x23, 0x64}), message(200'000, {0x80, 0x23, 0x64})}
        << QByteArray("00902364 8c9a40802364");
    // Four groups of 7 bits hold 28 bits, so 0x0FFFFFFF is the largest delta a single event can
    // have.
    QTest::newRow("the longest pause of four bytes")
        << std::vector{message(0x0FFF'FFFF, {0x90, 0x23, 0x64})} << QByteArray("ffffff7f902364");
    // The text event of length 0 uses up the largest delta, and the note follows with the
    // remaining 200 = 1 * 128 + 72, written 81 48.
    QTest::newRow("a longer pause bridged by an empty text event")
        << std::vector{message(0x0FFF'FFFF + 200, {0x90, 0x23, 0x64})}
        << QByteArray("ffffff7f ff0100 8148902364");
    // The message at 9 gets delta 0 instead of a negative one, and the clock stays at 10: the
    // message at 12 gets 2, not 3.
    QTest::newRow("a time before the last one")
        << std::vector{message(10, {0x90, 0x23, 0x64}), message(9, {0x80, 0x23, 0x64}),
                       message(12, {0x90, 0x24, 0x64})}
        << QByteArray("0a902364 00802364 02902464");
}

void TestMidiFile::events() {
    QFETCH(std::vector<TimedMessage>, messages);
    QFETCH(QByteArray, eventsHex);
    QCOMPARE(bytes(encodeMidiFile(messages)), fileWithEvents(eventsHex));
}

// After each write the file is a complete one holding every message so far, and later writes go on from
// there.
void TestMidiFile::writerKeepsTheFileComplete() {
    QTemporaryDir folder;
    const QString path = folder.filePath("take.mid");
    const auto start = std::chrono::steady_clock::now();
    std::vector<TimedMessage> expected;
    // Gives the message to the writer and to the expected list alike. The first call has to be at
    // 0 ms, because the writer counts from its first message and the list from start.
    auto record = [&](MidiFileWriter& writer, std::uint64_t ms, std::initializer_list<std::uint8_t> data) {
        writer.record(std::vector(data), start + std::chrono::milliseconds(ms));
        expected.push_back(message(ms, data));
    };
    {
        MidiFileWriter writer(path.toStdString());
        QCOMPARE(writer.problem(), std::string());
        // The constructor alone already leaves a complete file without messages.
        QCOMPARE(readFile(path), bytes(encodeMidiFile({})));
        record(writer, 0, {0xC0, 0x0E});
        record(writer, 0, {0x90, 0x3C, 0x64});
        record(writer, 300, {0x80, 0x3C, 0x64});
        QVERIFY(fileBecomes(path, bytes(encodeMidiFile(expected))));
        // The file now ends in an end-of-track event, so going on means overwriting that event and
        // raising the track length.
        record(writer, 1300, {0x90, 0x51, 0x64});
        QVERIFY(fileBecomes(path, bytes(encodeMidiFile(expected))));
        // No wait follows, so the destructor has to write this last message itself.
        record(writer, 1302, {0x80, 0x51, 0x64});
    }
    QCOMPARE(readFile(path), bytes(encodeMidiFile(expected)));
}

void TestMidiFile::writerTimesFromTheFirstMessage() {
    QTemporaryDir folder;
    const QString path = folder.filePath("take.mid");
    // An arbitrary first moment: the file counts from it, to the nearest millisecond.
    const auto first = std::chrono::steady_clock::now() + 1234567us;
    {
        MidiFileWriter writer(path.toStdString());
        // Each offset counts from the first message and is rounded before the deltas are taken: 0,
        // 0, 2 and 2000 ms give 0, 0, 2 and 1998, and 1998 = 15 * 128 + 78 is 8f 4e.
        for (const auto offset : {0us, 499us, 1500us, 2'000'400us})
            writer.record(std::vector<std::uint8_t>{0x90, 0x3C, 0x64}, first + offset);
    }
    QCOMPARE(readFile(path), fileWithEvents("00903c64 00903c64 02903c64 8f4e903c64"));
}

void TestMidiFile::unwritablePath_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");
    QTest::newRow("missing folder") << "no-such-folder/take.mid"
                                    << "no such folder";
    // The path resolves to the temporary folder itself.
    QTest::newRow("a folder") << "."
                              << "it is a folder";
}

void TestMidiFile::unwritablePath() {
    QFETCH(QString, name);
    QFETCH(QString, problem);
    QTemporaryDir folder;
    MidiFileWriter writer(folder.filePath(name).toStdString());
    QCOMPARE(QString::fromStdString(writer.problem()), problem);
    // A writer that reports a problem must still accept messages; the test asks only that this
    // call returns.
    writer.record(std::vector<std::uint8_t>{0x90, 0x3C, 0x64}, std::chrono::steady_clock::now());
}

void TestMidiFile::aPipeIsRefusedWithoutWaiting_data() {
    QTest::addColumn<bool>("pipe");
    QTest::addColumn<bool>("reader");
    QTest::newRow("a pipe no program reads") << true << false;
    QTest::newRow("a pipe with a reader") << true << true;
    QTest::newRow("/dev/null") << false << false;
}

// Opening a pipe for writing would wait for a reader, and a reader would get a file that is written at
// other places than its end: a pipe is refused at once, whether read or not.
void TestMidiFile::aPipeIsRefusedWithoutWaiting() {
    QFETCH(bool, pipe);
    QFETCH(bool, reader);
    QTemporaryDir folder;
    const std::string path = pipe ? folder.filePath("take.mid").toStdString() : "/dev/null";
    if (pipe)
        QCOMPARE(mkfifo(path.c_str(), 0600), 0);
    // With O_NONBLOCK the read end opens at once, though no writer is there yet.
    const int readEnd = reader ? open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    QCOMPARE(readEnd >= 0, reader);
    // The check without a writer has to give the same text as the constructor below.
    const QString problem = QString::fromStdString(MidiFileWriter::placeProblem(path));
    {
        MidiFileWriter writer(path);
        QCOMPARE(QString::fromStdString(writer.problem()), problem);
    }
    if (pipe) {
        QVERIFY2(problem.startsWith("it is a pipe or a terminal, and the MIDI file is rewritten"),
                 qPrintable(problem));
    } else {
        QCOMPARE(problem, QString());
    }
    if (reader) {
        char byte;
        // Zero means end of file. Were a write end still open, this non-blocking read would return
        // -1 instead.
        QCOMPARE(read(readEnd, &byte, 1), ssize_t(0)); // nothing was written, and the pipe is closed
        close(readEnd);
    }
}

// A file that can grow no further (here a file size limit, as a full disk would) is one line on stderr;
// the file stays as the last good write left it, complete, and later messages are not written.
void TestMidiFile::fullDiskKeepsWhatWasWritten() {
    QTemporaryDir folder;
    const QString path = folder.filePath("take.mid");
    const auto start = std::chrono::steady_clock::now();
    const std::vector<TimedMessage> kept{message(0, {0x90, 0x3C, 0x64}), message(20, {0x80, 0x3C, 0x64})};
    CapturedStderr captured;
    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Keeps the limits found at the start, whatever they are, to be restored below.
    const rlimit unlimited = limit;
    // By default this signal ends the process; ignored, it lets the write fail with an error that
    // the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    {
        MidiFileWriter writer(path.toStdString());
        for (const TimedMessage& m : kept)
            writer.record(std::span(m.bytes.data(), m.length), start + std::chrono::milliseconds(m.ms));
        QVERIFY(fileBecomes(path, bytes(encodeMidiFile(kept))));

        // Only the soft limit is lowered, so it can be raised again without privileges. Ten more
        // note-ons take 40 bytes, and there is room for 6.
        limit.rlim_cur = readFile(path).size() + 6;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        for (int i = 0; i < 10; ++i)
            writer.record(std::vector<std::uint8_t>{0x90, 0x40, 0x64},
                          start + std::chrono::milliseconds(30 + i));
    }
    // Comes after the writer's scope, so its destructor also runs under the limit, and before the
    // signal gets its default action back.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    std::signal(SIGXFSZ, SIG_DFL);
    QCOMPARE(readFile(path), bytes(encodeMidiFile(kept)));
    const QString err = captured.text();
    QVERIFY2(err.startsWith("velorin: writing the MIDI file \"" + path + "\" failed: "), qPrintable(err));
    // Ten messages and the closing of the writer together may produce just one report.
    QCOMPARE(err.count('\n'), 1);
}

// A file already at the path stays as it was while the recording goes on beside it, complete after
// every write as a killed process would leave it, and is replaced when the recording ends; a recording
// that cannot start leaves it as it was.
void TestMidiFile::aRecordingReplacesTheFileThereWhenItEnds() {
    QTemporaryDir folder;
    const QString path = folder.filePath("take.mid");
    const QByteArray old = bytes(encodeMidiFile(std::vector{message(0, {0xC0, 0x13})}));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    // Hidden files are listed too, so a leftover with a leading dot would also be noticed.
    const auto onlyTheFile = [&folder] {
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden) == QStringList{"take.mid"};
    };
    {
        // Even a file without messages takes 33 bytes, more than the 20 allowed here, so the
        // constructor fails. The cap is declared first and therefore outlasts the writer.
        const FileSizeCap full(20);
        MidiFileWriter writer(path.toStdString());
        QCOMPARE(QString::fromStdString(writer.problem()),
                 QString(std::strerror(EFBIG)) + "; the file already there is unchanged");
    }
    QCOMPARE(readFile(path), old);
    QVERIFY(onlyTheFile());

    const auto start = std::chrono::steady_clock::now();
    const std::vector<TimedMessage> played{message(0, {0x90, 0x3C, 0x64}), message(250, {0x80, 0x3C, 0x64})};
    {
        MidiFileWriter writer(path.toStdString());
        QCOMPARE(writer.problem(), std::string());
        for (const TimedMessage& m : played)
            writer.record(std::span(m.bytes.data(), m.length), start + std::chrono::milliseconds(m.ms));
        // The name ends in a part the test can't know, so the file is looked up by its prefix
        // while the writer is alive.
        const QStringList aside =
            QDir(folder.path()).entryList({"take.mid.saving-*"}, QDir::Files | QDir::Hidden);
        QCOMPARE(aside.size(), 1);
        QVERIFY(fileBecomes(folder.filePath(aside.front()), bytes(encodeMidiFile(played))));
        // The new recording is already complete beside it, so only the end of the writer may
        // replace the old file.
        QCOMPARE(readFile(path), old);
    }
    QCOMPARE(readFile(path), bytes(encodeMidiFile(played)));
    QVERIFY(onlyTheFile());
}

void TestMidiFile::recorderSeesWhatIsSent_data() {
    QTest::addColumn<QString>("output");
    for (const char* output : {"taking", "failing", "none"})
        QTest::newRow(output) << output;
}

// Every message that passes the checks is recorded, with the moment of its sending, whatever the output
// does with it; a message with a data byte over 7 bits is not.
void TestMidiFile::recorderSeesWhatIsSent() {
    QFETCH(QString, output);
    std::unique_ptr<MidiOutput> backend;
    // For "none" the pointer stays null, and sendShortMessage() gets no output at all.
    if (output == "failing")
        backend = std::make_unique<FailingOutput>();
    else if (output == "taking")
        backend = std::make_unique<TakingOutput>();
    QList<QByteArray> recorded;
    std::vector<std::chrono::steady_clock::time_point> times;
    // The callback holds references to the two lists here, so it must be removed before they go
    // out of scope.
    setMidiRecorder([&](std::span<const std::uint8_t> message, std::chrono::steady_clock::time_point at) {
        recorded.append(QByteArray(reinterpret_cast<const char*>(message.data()), message.size()).toHex(' '));
        times.push_back(at);
    });
    const auto before = std::chrono::steady_clock::now();
    {
        CapturedStderr quiet;
        // In turn: a note-on; velocity 0xc8, refused; program 5, whose unused third byte 0e is
        // neither checked nor recorded; program 0xff, refused; and a note-off with velocity 0.
        for (const std::uint32_t packed : {0x00643C90u, 0x00C83C90u, 0x000E05C0u, 0x0000FFC0u, 0x00003C80u})
            sendShortMessage(backend.get(), packed);
    }
    const auto after = std::chrono::steady_clock::now();
    setMidiRecorder({});
    // Sent after the recorder is removed, so it must not show up as a fourth entry.
    sendShortMessage(backend.get(), 0x00643C90u);

    QCOMPARE(recorded, (QList<QByteArray>{"90 3c 64", "c0 05", "80 3c 00"}));
    QVERIFY(std::ranges::is_sorted(times));
    // The comparison of the recorded messages returns on failure, so times has entries when
    // front() and back() are called.
    QVERIFY(times.front() >= before && times.back() <= after);
}

QTEST_GUILESS_MAIN(TestMidiFile)
#include "test_midi_file.moc"
