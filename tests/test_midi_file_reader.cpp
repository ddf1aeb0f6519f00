/*
 * Checks the MIDI file reader with whole files held in memory, and the loader with paths on disk.
 * Most good files are written as CSV text that csvmidi turns into bytes; the rest, and the broken
 * ones, are spelled out in hex. read() hands the bytes to readMidiFile(), and described() turns
 * the events that come back into text a row can list. Qt Test calls a function ending in _data
 * first, then its namesake once for each row, so column names and types must agree between the
 * two. A refused file is checked by the exact wording of its problem.
 */
#include "midifile/MidiFileReader.h"
#include "tests/Csvmidi.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// "ms: hex bytes" for each event, the time to the microsecond when it is not a whole millisecond.
QStringList described(const MidiEvents& events) {
    QStringList lines;
    for (const MidiEvent& event : events) {
        // An event at 1125000 us prints as "1125", one at 1234 us as "1.234": three decimals are
        // just enough for whole microseconds.
        const QString time = event.us % 1000 == 0 ? QString::number(event.us / 1000)
                                                  : QString::number(double(event.us) / 1000.0, 'f', 3);
        // Only the first event.length bytes are shown, so a program change gives "c0 05" and
        // nothing of what may follow it in the buffer.
        lines << time + ": " +
                     QByteArray(reinterpret_cast<const char*>(event.bytes.data()), event.length).toHex(' ');
    }
    return lines;
}

// Passes a pointer and a size into the byte array, with no copy. Some callers hand over a
// temporary that is gone once their statement ends, so what they check afterwards must not point
// back into the file.
MidiFileContents read(const QByteArray& file) {
    return readMidiFile({reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size())});
}

} // namespace

class TestMidiFileReader : public QObject {
    Q_OBJECT

private slots:
    void goodFiles_data();
    void goodFiles();
    void runningStatus();
    void theLastTrackEndIsTheFilesEnd_data();
    void theLastTrackEndIsTheFilesEnd();
    void badFiles_data();
    void badFiles();
    void foundCrashesStayRead();
    void loadingNamesWhatIsWrong();
};

// The expected times follow from the header's ticks per quarter note and the tempo in microseconds
// per quarter note. Where a row sets no tempo, the MIDI default of 500000 holds.
void TestMidiFileReader::goodFiles_data() {
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QStringList>("expected");

    // 480 ticks last 500 ms here, so tick 240 is 250 ms and tick 960 is 1000 ms. The bend value
    // 8192 is 0x2000, sent as two groups of seven bits, low one first: 00 40.
    QTest::newRow("format 0, every channel")
        << "0, 0, Header, 0, 1, 480\n"
           "1, 0, Start_track\n"
           "1, 0, Program_c, 9, 5\n"
           "1, 0, Note_on_c, 9, 36, 100\n"
           "1, 240, Note_off_c, 9, 36, 0\n"
           "1, 480, Control_c, 15, 64, 127\n"
           "1, 960, Pitch_bend_c, 3, 8192\n"
           "1, 960, End_track\n"
           "0, 0, End_of_file\n"
        << QStringList{"0: c9 05", "0: 99 24 64", "250: 89 24 00", "500: bf 40 7f", "1000: e3 00 40"};
    // The tempo track rules the other two. Up to tick 96 a quarter of 96 ticks lasts 1000 ms,
    // which puts tick 48 at 500 ms; from there on it lasts 250 ms, so tick 144 is 1000 + 125 and
    // tick 192 is 1000 + 250. The notes of tracks 2 and 3 come out interleaved by time, not track
    // by track.
    QTest::newRow("format 1, tracks merged in time order, the tempo map in the first")
        << "0, 0, Header, 1, 3, 96\n"
           "1, 0, Start_track\n"
           "1, 0, Tempo, 1000000\n"
           "1, 96, Tempo, 250000\n"
           "1, 96, End_track\n"
           "2, 0, Start_track\n"
           "2, 48, Note_on_c, 0, 60, 90\n"
           "2, 192, Note_off_c, 0, 60, 0\n"
           "2, 192, End_track\n"
           "3, 0, Start_track\n"
           "3, 96, Note_on_c, 1, 64, 80\n"
           "3, 144, Note_off_c, 1, 64, 0\n"
           "3, 144, End_track\n"
           "0, 0, End_of_file\n"
        << QStringList{"500: 90 3c 5a", "1000: 91 40 50", "1125: 81 40 00", "1250: 80 3c 00"};
    // 500 ticks a quarter at the default tempo make a tick 1 ms. The skipped messages still take
    // their place in time: the delta before the time signature counts towards the note at 20.
    QTest::newRow("system exclusive and other meta events read past")
        << "0, 0, Header, 0, 1, 500\n"
           "1, 0, Start_track\n"
           "1, 0, Title_t, \"tune\"\n"
           "1, 0, System_exclusive, 5, 126, 127, 9, 1, 247\n"
           "1, 10, Time_signature, 4, 2, 24, 8\n"
           "1, 20, Note_on_c, 0, 60, 100\n"
           "1, 20, Sequencer_specific, 2, 1, 2\n"
           "1, 30, Channel_aftertouch_c, 0, 40\n"
           "1, 30, End_track\n"
           "0, 0, End_of_file\n"
        << QStringList{"20: 90 3c 64", "30: d0 28"};
    // The first 500 ticks run at 0.5 ms each and the other 1000 at 1 ms: 250 + 1000 = 1250. Using
    // either tempo for the whole note would give 750 or 1500.
    QTest::newRow("a tempo change in the middle of a long note")
        << "0, 0, Header, 0, 1, 1000\n"
           "1, 0, Start_track\n"
           "1, 0, Note_on_c, 0, 60, 100\n"
           "1, 500, Tempo, 1000000\n"
           "1, 1500, Note_off_c, 0, 60, 0\n"
           "1, 1500, End_track\n"
           "0, 0, End_of_file\n"
        << QStringList{"0: 90 3c 64", "1250: 80 3c 00"};
    // A file without any event to play is still a good one: no events and no problem either.
    QTest::newRow("no events")
        << "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, End_track\n0, 0, End_of_file\n"
        << QStringList{};
}

void TestMidiFileReader::goodFiles() {
    QFETCH(QString, csv);
    QFETCH(QStringList, expected);
    const QByteArray file = csvmidi(csv);
    // An empty result from csvmidi stops the test here, so that a failed conversion is not taken
    // for a fault of the reader.
    QVERIFY(!file.isEmpty());
    const MidiFileContents contents = read(file);
    QVERIFY2(contents.problem.empty(), contents.problem.c_str());
    QCOMPARE(described(contents.events), expected);
}

// After the meta event the bytes 0a 3c 00 have no status of their own and are read as 90 3c 00.
// The program change takes a single data byte, so the 01 06 after it is a delta of 1 and program
// 6, not two data bytes.
void TestMidiFileReader::runningStatus() {
    // csvmidi writes every status byte: this one is made by hand. Running status carries over a meta event,
    // as files in the wild have it; 25 frames of 40 ticks a second make a tick 1 ms.
    const QByteArray file = QByteArray::fromHex("4d546864 00000006 0000 0001 e728 4d54726b 00000017"
                                                "00903c64 0a3e64 00ff0100 0a3c00 05c005 0106 00ff2f00");
    const MidiFileContents contents = read(file);
    QVERIFY2(contents.problem.empty(), contents.problem.c_str());
    QCOMPARE(described(contents.events),
             (QStringList{"0: 90 3c 64", "10: 90 3e 64", "20: 90 3c 00", "25: c0 05", "26: c0 06"}));
}

void TestMidiFileReader::theLastTrackEndIsTheFilesEnd_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<quint64>("endUs");
    // The chord of a sloppy file: note-ons that nothing ends, and the track's end half a second later.
    QTest::newRow("a chord with no note-offs")
        << csvmidi("0, 0, Header, 0, 1, 480\n1, 0, Start_track\n1, 0, Note_on_c, 0, 60, 100\n"
                   "1, 0, Note_on_c, 0, 64, 100\n1, 480, End_track\n0, 0, End_of_file\n")
        << quint64(500'000);
    // Track 2 ends at tick 96, which is 500 ms; track 1 runs 96 ticks further at 1000 ms a quarter
    // and ends at 1500 ms. The tempo change comes after the last note, so an end worked out from
    // the events alone would miss it.
    QTest::newRow("format 1: the latest end, through a tempo change after the last event")
        << csvmidi(
               "0, 0, Header, 1, 2, 96\n1, 0, Start_track\n1, 0, Note_on_c, 0, 60, 100\n"
               "1, 96, Tempo, 1000000\n1, 192, End_track\n2, 0, Start_track\n2, 48, Note_on_c, 1, 64, 80\n"
               "2, 96, End_track\n0, 0, End_of_file\n")
        << quint64(1'500'000);
    // 25 frames of 40 ticks a second: a tick is 1 ms.
    QTest::newRow("a track without an End of Track ends at its last event")
        << QByteArray::fromHex("4d546864 00000006 0000 0001 e728 4d54726b 00000004 0a903c64")
        << quint64(10'000);
}

void TestMidiFileReader::theLastTrackEndIsTheFilesEnd() {
    QFETCH(QByteArray, file);
    QFETCH(quint64, endUs);
    QVERIFY(!file.isEmpty());
    const MidiFileContents contents = read(file);
    QVERIFY2(contents.problem.empty(), contents.problem.c_str());
    QCOMPARE(quint64(contents.endUs), endUs);
}

void TestMidiFileReader::badFiles_data() {
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QString>("problem");

    // A sound header for format 0, one track and 480 ticks a quarter, kept as hex text; fromHex
    // skips the spaces. Rows append a track to it, so the track is the only thing wrong there.
    const QByteArray header = "4d546864 00000006 0000 0001 01e0";
    QTest::newRow("wrong magic") << QByteArray("52494646 00000006 0000 0001 01e0")
                                 << "it is not a Standard MIDI File (it does not begin with \"MThd\")";
    QTest::newRow("empty") << QByteArray()
                           << "it is not a Standard MIDI File (it does not begin with \"MThd\")";
    QTest::newRow("truncated header")
        << QByteArray("4d546864 00000006 0000") << "the file's header is cut short";
    QTest::newRow("header length below six")
        << QByteArray("4d546864 00000004 0000 0001 01e0") << "the file's header is cut short";
    QTest::newRow("header length past the end") << QByteArray("4d546864 7fffffff 0000 0001 01e0")
                                                << "the file's header claims more bytes than the file holds";
    QTest::newRow("no track") << header << "the file ends before track 1 of 1";
    QTest::newRow("truncated track header") << header + "4d54726b 0000"
                                            << "track 1 is cut short";
    // 0x0fffffff is 268435455, far more than the four bytes that follow. The claimed length has to
    // be held against what is left of the file before it is used.
    QTest::newRow("a track length past the end")
        << header + "4d54726b 0fffffff 00903c64"
        << "track 1 claims 268435455 bytes, past the end of the file";
    // Here the length is true, but the three bytes stop before the note's velocity: the end of the
    // track cuts an event short just as the end of the file would.
    QTest::newRow("a track cut short in an event") << header + "4d54726b 00000003 00903c"
                                                   << "track 1 is cut short";
    // Four bytes with the top bit set call for a fifth, one more than a MIDI file allows.
    QTest::newRow("a variable-length quantity of five bytes")
        << header + "4d54726b 00000009 8181818101 903c64 00"
        << "track 1 has a variable-length quantity of more than four bytes";
    // 8f ff ff 7f is a well-formed quantity of four bytes, worth 33554431, with no byte of the
    // track left after it. The length passes the check on its form and must fail on its size.
    QTest::newRow("a meta length past the track") << header + "4d54726b 00000007 00ff01 8fffff7f"
                                                  << "track 1 is cut short";
    QTest::newRow("a data byte with no status before it")
        << header + "4d54726b 00000004 003c6400"
        << "track 1 has a data byte where a status byte belongs";
    QTest::newRow("a status byte in place of a data byte")
        << header + "4d54726b 00000004 00903c90"
        << "track 1 has a status byte where a data byte belongs";
    QTest::newRow("a system message in a track") << header + "4d54726b 00000002 00f8"
                                                 << "track 1 holds a system message, which a file cannot";
    QTest::newRow("fewer tracks than the header says")
        << QByteArray("4d546864 00000006 0001 0002 01e0 4d54726b 00000004 00ff2f00")
        << "the file ends before track 2 of 2";
    QTest::newRow("format 2")
        << QByteArray("4d546864 00000006 0002 0001 01e0 4d54726b 00000004 00ff2f00")
        << "it is a MIDI file of format 2, whose tracks are separate pieces; only formats 0 "
           "and 1 are played";
    QTest::newRow("time division 0") << QByteArray("4d546864 00000006 0000 0001 0000")
                                     << "its time division is 0";
}

// The problem has to match word for word, since it is text for the user. No events may come with
// it, not even those read before the fault.
void TestMidiFileReader::badFiles() {
    QFETCH(QByteArray, hex);
    QFETCH(QString, problem);
    const MidiFileContents contents = read(QByteArray::fromHex(hex));
    QCOMPARE(QString::fromStdString(contents.problem), problem);
    QVERIFY(contents.events.empty());
}

void TestMidiFileReader::foundCrashesStayRead() {
    // Every input the fuzzer ever found a fault with, and the seeds: read to an answer, whatever it is.
    int files = 0;
    for (const char* folder : {FUZZ_DIR "/crashes", FUZZ_DIR "/corpus"}) {
        for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files)) {
            QFile file(entry.filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const MidiFileContents contents = read(file.readAll());
            // The inputs may be good or bad, so only the rule that holds for both is checked: a
            // problem and events never come together.
            QVERIFY2(contents.problem.empty() || contents.events.empty(), qPrintable(entry.fileName()));
            ++files;
        }
    }
    // A folder that is missing lists no files and raises no error, so without this count a wrong
    // FUZZ_DIR would pass unnoticed.
    QVERIFY(files > 0);
}

void TestMidiFileReader::loadingNamesWhatIsWrong() {
    QTemporaryDir folder;
    QCOMPARE(QString::fromStdString(loadMidiFile(folder.filePath("none.mid").toStdString()).problem),
             QString("no such file"));
    QCOMPARE(QString::fromStdString(loadMidiFile(folder.path().toStdString()).problem),
             QString("it is a folder"));
    QFile large(folder.filePath("large.mid"));
    QVERIFY(large.open(QIODevice::WriteOnly));
    // One byte over the limit is the smallest size to be refused. resize() sets the size without
    // the test having to write that many bytes.
    QVERIFY(large.resize(qint64(largestMidiFile) + 1));
    large.close();
    QCOMPARE(QString::fromStdString(loadMidiFile(large.fileName().toStdString()).problem),
             QString("it is larger (%1 bytes) than a MIDI file to play can be (%2 bytes)")
                 .arg(largestMidiFile + 1)
                 .arg(largestMidiFile));
}

QTEST_GUILESS_MAIN(TestMidiFileReader)
#include "test_midi_file_reader.moc"
