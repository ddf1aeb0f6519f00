// A file read for practising: its parts, bars and beats, the line for each part, and the learner's part
// as chords in the picture's keys.

#include "practice/Bars.h"
#include "practice/LearnerPart.h"
#include "practice/Loop.h"
#include "practice/PartList.h"
#include "practice/WaitMode.h"
#include "tests/Csvmidi.h"

#include <QTest>

namespace {

// Turns csvmidi text into MIDI bytes and reads them. The span passed to readMidiPiece() points
// into the local `file`, so the array has to live until the call returns.
MidiPiece piece(const QString& csv) {
    const QByteArray file = csvmidi(csv);
    return readMidiPiece({reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size())});
}

// A piano piece in format 1: the tempo and metre track, a right hand, a left hand, drums.
const QString twoHands = "0, 0, Header, 1, 4, 480\n"
                         "1, 0, Start_track\n"
                         "1, 0, Title_t, \"Etude\"\n"
                         "1, 0, Time_signature, 3, 2, 24, 8\n"
                         "1, 0, Tempo, 600000\n"
                         "1, 2880, Time_signature, 2, 2, 24, 8\n"
                         "1, 2880, End_track\n"
                         "2, 0, Start_track\n"
                         "2, 0, Title_t, \"Right\"\n"
                         "2, 0, Program_c, 0, 0\n"
                         "2, 0, Note_on_c, 0, 72, 90\n"
                         "2, 0, Note_on_c, 0, 76, 90\n"
                         "2, 480, Note_off_c, 0, 72, 0\n"
                         "2, 480, Note_off_c, 0, 76, 0\n"
                         "2, 480, Note_on_c, 0, 91, 90\n"
                         "2, 960, Note_off_c, 0, 91, 0\n"
                         "2, 960, End_track\n"
                         "3, 0, Start_track\n"
                         "3, 0, Title_t, \"Left\"\n"
                         "3, 0, Program_c, 1, 4\n"
                         "3, 0, Note_on_c, 1, 36, 80\n"
                         "3, 10, Note_on_c, 1, 43, 80\n"
                         "3, 480, Note_off_c, 1, 36, 0\n"
                         "3, 480, Note_off_c, 1, 43, 0\n"
                         "3, 480, Note_on_c, 1, 24, 80\n"
                         "3, 960, Note_on_c, 1, 24, 0\n"
                         "3, 960, End_track\n"
                         "4, 0, Start_track\n"
                         "4, 0, Note_on_c, 9, 42, 100\n"
                         "4, 240, Note_off_c, 9, 42, 0\n"
                         "4, 240, End_track\n"
                         "0, 0, End_of_file\n";

// One track of several channels, the name of the track for all; a program change on channel 3 that
// comes after its first note, and one on channel 2 that comes after a change of it.
const QString formatZero = "0, 0, Header, 0, 1, 96\n"
                           "1, 0, Start_track\n"
                           "1, 0, Title_t, \"Song\"\n"
                           "1, 0, Note_on_c, 2, 64, 100\n"
                           "1, 0, Note_on_c, 1, 40, 100\n"
                           "1, 24, Program_c, 2, 73\n"
                           "1, 48, Note_off_c, 2, 64, 0\n"
                           "1, 48, Note_on_c, 2, 67, 100\n"
                           "1, 60, Program_c, 1, 32\n"
                           "1, 72, Program_c, 1, 33\n"
                           "1, 96, Note_off_c, 2, 67, 0\n"
                           "1, 96, Note_off_c, 1, 40, 0\n"
                           "1, 96, End_track\n"
                           "0, 0, End_of_file\n";

} // namespace

// Most tests read one of the two fixtures above through piece() and check a layer built on it:
// parts, bars, text lines, then chords. QTest runs each private slot as a test, except that a slot
// ending in _data fills the table for the slot of the same name, which then runs once per row.
class TestPracticePiece : public QObject {
    Q_OBJECT

private slots:
    void parts_data();
    void parts();
    void partsLeaveWhatIsPlayedAsItWas();
    void aBadFileHasNoParts();
    void barsAndBeats_data();
    void barsAndBeats();
    void barStarts();
    void timeCodeCountsBeatsOfASecond_data();
    void timeCodeCountsBeatsOfASecond();
    void partLines();
    void chordsAndAccompaniment();
    void waitingThroughBarsOfAFile();
    void notesMovedIntoTheKeys_data();
    void notesMovedIntoTheKeys();
};

void TestPracticePiece::parts_data() {
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QStringList>("expected"); // track, channel, whole track, name, program, notes, range

    // Tracks count from 0 here, so the CSV's track 2 is track 1 and the tempo track, having no
    // notes, gives no part. The left hand has three notes although its last one ends with a
    // note-on of velocity 0. The drums have neither title nor program, hence the empty name and
    // -1.
    QTest::newRow("format 1: each track with notes")
        << twoHands
        << QStringList{"1 0 track Right 0 3 72-91", "2 1 track Left 4 3 24-43", "3 9 track  -1 1 42-42"};
    // Parts come in channel order, though channel 2's note is written first. The program is the
    // channel's first change even when it follows a note: channel 1 has 32 at tick 60 and 33 at
    // tick 72, and 32 is expected.
    QTest::newRow("format 0: each channel of the track")
        << formatZero << QStringList{"0 1 channel Song 32 1 40-40", "0 2 channel Song 73 2 64-67"};
    // Channel 0 has nothing but a note-on of velocity 0, so it makes no part at all; channel 5 has
    // one sounding note, of velocity 1.
    QTest::newRow("a note-on of velocity 0 ends a note and counts as none")
        << "0, 0, Header, 0, 1, 96\n"
           "1, 0, Start_track\n"
           "1, 0, Note_on_c, 0, 60, 0\n"
           "1, 10, Note_on_c, 5, 61, 1\n"
           "1, 20, Note_on_c, 5, 61, 0\n"
           "1, 20, End_track\n"
           "0, 0, End_of_file\n"
        << QStringList{"0 5 channel  -1 1 61-61"};
}

void TestPracticePiece::parts() {
    QFETCH(QString, csv);
    QFETCH(QStringList, expected);
    const MidiPiece read = piece(csv);
    // Checked first so that an unreadable file fails with the reader's own message instead of a
    // difference between lists.
    QVERIFY2(read.contents.problem.empty(), read.contents.problem.c_str());
    QStringList found;
    // Each part becomes one string in the layout of the `expected` column, so a single list
    // comparison covers the fields, the number of parts and their order.
    for (const MidiPart& part : read.parts)
        found << QString("%1 %2 %3 %4 %5 %6 %7-%8")
                     .arg(part.track)
                     .arg(part.channel)
                     .arg(part.wholeTrack ? "track" : "channel")
                     .arg(QString::fromStdString(part.name))
                     .arg(part.program)
                     .arg(part.notes)
                     .arg(part.lowest)
                     .arg(part.highest);
    QCOMPARE(found, expected);
}

// The piece's events are the player's: the same as readMidiFile() gives, each with its track and tick.
void TestPracticePiece::partsLeaveWhatIsPlayedAsItWas() {
    const QByteArray file = csvmidi(twoHands);
    const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(file.constData()),
                                              std::size_t(file.size())};
    const MidiFileContents played = readMidiFile(bytes);
    const MidiPiece read = readMidiPiece(bytes);
    // A failed QCOMPARE leaves the test, so equal sizes here keep the indexing in the loop below
    // within both lists.
    QCOMPARE(read.contents.events.size(), played.events.size());
    for (std::size_t i = 0; i < played.events.size(); ++i) {
        QCOMPARE(read.contents.events[i].us, played.events[i].us);
        QCOMPARE(read.contents.events[i].bytes, played.events[i].bytes);
    }
    QCOMPARE(read.contents.endUs, played.endUs);
    // trackOf runs parallel to the events: one entry for each, under the same index.
    QCOMPARE(read.trackOf.size(), played.events.size());
    // The left hand's second note, 10 ticks in, is the third event after the two programs and a note.
    const auto second =
        std::ranges::find_if(read.contents.events, [](const MidiEvent& e) { return e.bytes[1] == 43; });
    // The search stops at the first event with 43 in its second byte, which is the note-on at tick
    // 10; the note-off at tick 480 carries the same key. Its index then serves for trackOf, tickOf
    // and partHolds() alike.
    const std::size_t at = std::size_t(second - read.contents.events.begin());
    QCOMPARE(read.trackOf[at], std::uint16_t(2));
    QCOMPARE(read.tickOf[at], std::uint64_t(10));
    QVERIFY(partHolds(read, read.parts[1], at));
    QVERIFY(!partHolds(read, read.parts[0], at));
}

void TestPracticePiece::aBadFileHasNoParts() {
    // Sixty bytes cannot hold the four tracks that the header announces, so the file breaks off
    // partway.
    const QByteArray file = csvmidi(twoHands).left(60);
    const MidiPiece read =
        readMidiPiece({reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size())});
    QVERIFY(!read.contents.problem.empty());
    // A file that fails yields no parts and no events, not those read before the break.
    QVERIFY(read.parts.empty());
    QVERIFY(read.contents.events.empty());
    QCOMPARE(QString::fromStdString(loadMidiPiece("/nonexistent/piece.mid").contents.problem),
             QString("no such file"));
}

void TestPracticePiece::barsAndBeats_data() {
    QTest::addColumn<QString>("csv");
    // quint64 here and in QFETCH, because QTest wants the column's type and the fetched type to be
    // the same, and std::uint64_t can be a different type of the same size.
    QTest::addColumn<quint64>("us");
    QTest::addColumn<int>("bar");
    QTest::addColumn<int>("beat");

    // 3/4 at 600 ms a quarter for two bars (1.8 s each), then 2/4.
    QTest::newRow("the start") << twoHands << quint64(0) << 1 << 1;
    // One microsecond before beat 2 at 600,000: a beat begins exactly on its time and not earlier.
    QTest::newRow("just before the second beat") << twoHands << quint64(599'999) << 1 << 1;
    QTest::newRow("the third beat") << twoHands << quint64(1'200'000) << 1 << 3;
    QTest::newRow("the second bar") << twoHands << quint64(1'800'000) << 2 << 1;
    // The metre changes at tick 2,880, which is six quarters of 600 ms, or 3.6 s; bar numbers
    // carry on across the change.
    QTest::newRow("the first bar of 2/4") << twoHands << quint64(3'600'000) << 3 << 1;
    QTest::newRow("its second beat") << twoHands << quint64(4'200'000) << 3 << 2;
    // A 2/4 bar lasts 1.2 s, so bar 4 begins at 3.6 + 1.2 = 4.8 s. The file has ended by then:
    // positions go on counting in the last metre.
    QTest::newRow("the next bar of 2/4") << twoHands << quint64(4'800'000) << 4 << 1;
    // 6/8 at 120 beats a minute: a beat of an eighth, 250 ms; a tempo change after the first bar.
    const QString sixEight = "0, 0, Header, 1, 1, 96\n"
                             "1, 0, Start_track\n"
                             "1, 0, Time_signature, 6, 3, 24, 8\n"
                             "1, 288, Tempo, 250000\n"
                             "1, 960, End_track\n"
                             "0, 0, End_of_file\n";
    QTest::newRow("6/8, the sixth beat") << sixEight << quint64(1'250'000) << 1 << 6;
    // The first bar is 288 ticks, three quarters of 500 ms, or 1.5 s. At the new tempo an eighth
    // lasts 125 ms, so seven of them are bar 2's six beats and one beat of bar 3, which leaves the
    // position at beat 2.
    QTest::newRow("6/8, after the tempo doubles") << sixEight << quint64(1'500'000 + 125'000 * 7) << 3 << 2;
    // No time signature: 4/4.
    QTest::newRow("no time signature") << formatZero << quint64(2'100'000) << 2 << 1;
}

void TestPracticePiece::barsAndBeats() {
    QFETCH(QString, csv);
    QFETCH(quint64, us);
    QFETCH(int, bar);
    QFETCH(int, beat);
    const Bars bars(piece(csv));
    // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
    QCOMPARE(bars.at(us), (Bars::Position{bar, beat}));
}

void TestPracticePiece::barStarts() {
    const Bars bars(piece(twoHands));
    // 2,880 ticks of 3/4 (two bars) and 0 after: the piece ends where the 2/4 begins.
    QCOMPARE(bars.count(), 2);
    QCOMPARE(bars.barStartUs(1), std::uint64_t(0));
    QCOMPARE(bars.barStartUs(2), std::uint64_t(1'800'000));
    // Bar 3 is one past the last, and its start is the piece's end. Any later number gives the
    // same time, as bar 9 shows, so a range's end can be asked for without going beyond the piece.
    QCOMPARE(bars.barStartUs(3), std::uint64_t(3'600'000));
    QCOMPARE(bars.barStartUs(9), std::uint64_t(3'600'000));
    QCOMPARE(bars.beatsIn(1), 3);
    QCOMPARE(bars.beatUs(2), std::uint64_t(600'000));
    // At 480 ticks a quarter, tick 480 is one beat of 600 ms; usAt() and tickAt() are each other's
    // inverse here.
    QCOMPARE(bars.usAt(480), std::uint64_t(600'000));
    QCOMPARE(bars.tickAt(600'000), std::uint64_t(480));
}

void TestPracticePiece::timeCodeCountsBeatsOfASecond_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<quint64>("barUs"); // four beats
    // The ticks count time and not quarters, so a beat is taken as one second's worth of frames
    // and a bar as four such beats.
    QTest::newRow("25 frames") << 25 << quint64(4'000'000);
    // The value 29 stands for 30 frames counted at 29.97 a second, so 30 frames last 1.001 s and
    // four beats 4.004 s.
    QTest::newRow("29.97 frames") << 29 << quint64(4'004'000);
}

void TestPracticePiece::timeCodeCountsBeatsOfASecond() {
    QFETCH(int, frames);
    QFETCH(quint64, barUs);
    // 40 ticks a frame; one note of 8,000 ticks: 8 s at 25 frames, 6.67 s at 29.97.
    QByteArray file = QByteArray::fromHex("4d546864 00000006 0000 0001 0028"
                                          "4d54726b 0000000d 00 903c64 be40 803c00 00 ff2f00");
    // Byte 12 is the high byte of the header's division field. A negative value there marks time
    // code, with the frame rate negated, and the low byte gives the ticks in a frame.
    file[12] = char(-frames);
    const MidiPiece read =
        readMidiPiece({reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size())});
    QVERIFY2(read.contents.problem.empty(), read.contents.problem.c_str());
    const Bars bars(read);
    QCOMPARE(bars.barStartUs(2), std::uint64_t(barUs));
    QCOMPARE(bars.at(barUs / 4), (Bars::Position{1, 2}));
    QCOMPARE(bars.at(barUs), (Bars::Position{2, 1}));
    // At 25 frames a beat is 25 * 40 = 1,000 ticks, so 8,000 ticks fill two bars exactly. At 29.97
    // it is 30 * 40 = 1,200 ticks, so the note covers 6.67 beats, and the second bar counts
    // although it is not full.
    QCOMPARE(bars.count(), 2);
}

void TestPracticePiece::partLines() {
    const MidiPiece read = piece(twoHands);
    // Line numbers, tracks and channels are shown from 1 though stored from 0. A part without a
    // name shows its track instead, one note takes the singular, and key 72 is written C5, which
    // makes key 60 C4.
    QCOMPARE(describeParts(read), QString("1  Right  channel 1  Acoustic Grand Piano  3 notes  C5-G6\n"
                                          "2  Left  channel 2  Electric Piano 1  3 notes  C1-G2\n"
                                          "3  (track 4)  channel 10  no program change  1 note  F#2-F#2\n"));
    // A name is the file's bytes: a tab or a line end in it would break the line, a "%1" the filling in.
    MidiPart odd = read.parts[0];
    // The "%1" would be taken for a placeholder if the line were filled in by chained arg() calls
    // after the name had gone in.
    odd.name = "Tab\there %1\nnext";
    QCOMPARE(describePart(7, odd),
             QString("7  Tab here %1 next  channel 1  Acoustic Grand Piano  3 notes  C5-G6"));
}

void TestPracticePiece::chordsAndAccompaniment() {
    const MidiPiece read = piece(twoHands);
    // Indexes into read.parts, not track numbers: 1 is the left hand, which sits on track 2.
    const std::array<std::size_t, 1> left{1};
    const SplitPiece split = splitPiece(read, left);
    // 36 and 43, 10 ticks (12.5 ms) apart, are one chord; 24 moves up an octave.
    QCOMPARE(split.chords.size(), std::size_t(2));
    // A chord takes the time of its earliest note, 0, and not that of the 43 arriving 12.5 ms
    // later.
    QCOMPARE(split.chords[0].us, std::uint64_t(0));
    QCOMPARE(split.chords[0].keys, (std::vector<std::uint8_t>{36, 43}));
    QCOMPARE(split.chords[1].us, std::uint64_t(600'000));
    QCOMPARE(split.chords[1].keys, (std::vector<std::uint8_t>{36}));
    // Counts the notes that were shifted: here only 24, which becomes 36.
    QCOMPARE(split.moved, std::size_t(1));
    QCOMPARE(noteCount(split.chords), std::size_t(3));
    // The rest plays as written, the right hand's 91 too; the left hand keeps its program change.
    std::size_t rightHand = 0;
    // The learner plays channel 1's notes, so none of its note events may remain, or they would
    // sound twice. Its program change has to stay so that the channel keeps its instrument.
    for (const MidiEvent& event : split.accompaniment) {
        QVERIFY(MidiStatus::channel(event.bytes[0]) != 1 ||
                MidiStatus::kind(event.bytes[0]) == MidiStatus::ProgramChange);
        rightHand += MidiStatus::channel(event.bytes[0]) == 0;
    }
    // One program change, three note-ons and three note-offs.
    QCOMPARE(rightHand, std::size_t(7));
    // The six events taken out are the left hand's three note starts and three note ends.
    QCOMPARE(split.accompaniment.size(), read.contents.events.size() - 6);
    QVERIFY(std::ranges::is_sorted(split.accompaniment, {}, &MidiEvent::us));

    // Both hands: the chord of the right hand at 0 and the left's 12.5 ms later are one.
    const std::array<std::size_t, 2> both{0, 1};
    const SplitPiece hands = splitPiece(read, both);
    // Notes of both parts merge into one chord, its keys in rising order whichever part they came
    // from.
    QCOMPARE(hands.chords[0].keys, (std::vector<std::uint8_t>{36, 43, 72, 76}));
    // At tick 480 the right hand's 91 comes down an octave to 79 and the left hand's 24 goes up to
    // 36, which makes the two moves counted below.
    QCOMPARE(hands.chords[1].keys, (std::vector<std::uint8_t>{36, 79}));
    QCOMPARE(hands.moved, std::size_t(2));
}

// From the file to the music waiting: bars 2-3 of a melody over a bass, the melody the learner's.
void TestPracticePiece::waitingThroughBarsOfAFile() {
    // With no tempo or metre given, a quarter is 500 ms and a bar 1,920 ticks, or 2 s. Bars 2-3
    // thus run from 2 s to 6 s, which leaves out the melody's 59 at 0 and its 65 at exactly 6 s.
    const MidiPiece read = piece("0, 0, Header, 1, 2, 480\n"
                                 "1, 0, Start_track\n"
                                 "1, 0, Note_on_c, 0, 59, 90\n"
                                 "1, 1920, Note_on_c, 0, 60, 90\n"
                                 "1, 2400, Note_on_c, 0, 62, 90\n"
                                 "1, 3840, Note_on_c, 0, 64, 90\n"
                                 "1, 5760, Note_on_c, 0, 65, 90\n"
                                 "1, 7680, End_track\n"
                                 "2, 0, Start_track\n"
                                 "2, 1920, Note_on_c, 1, 48, 80\n"
                                 "2, 2160, Note_on_c, 1, 43, 80\n"
                                 "2, 3840, Note_on_c, 1, 41, 80\n"
                                 "2, 7680, End_track\n"
                                 "0, 0, End_of_file\n");
    const Bars bars(read);
    QCOMPARE(wholePiece(bars), (BarRange{1, 4}));
    const std::array<std::size_t, 1> melody{0};
    const SplitPiece split = splitPiece(read, melody);
    const BarRange range{2, 3};
    WaitMode wait(chordsWithin(split.chords, bars, range), rangeEndUs(bars, range));
    // The bass notes the player may have sent from bar 2 on.
    const auto bassPlayed = [&] {
        // `wait` is captured by reference, so every call sees the current playUntil(). Taking the
        // second byte as the note works because the bass track holds nothing but note-ons.
        QList<int> notes;
        for (const MidiEvent& event : split.accompaniment)
            if (event.us >= rangeStartUs(bars, range) && event.us < wait.playUntil())
                notes << event.bytes[1];
        return notes;
    };
    // The music stops just short of the chord at 2 s, so the bass note at that same moment is held
    // back too.
    QCOMPARE(bassPlayed(), QList<int>{});
    wait.noteOn(60);
    // The next chord is at 2.5 s, which frees the bass at 2 s and at 2.25 s.
    QCOMPARE(bassPlayed(), (QList<int>{48, 43}));
    wait.noteOn(62);
    // Now waiting for 64 at 4 s: the bass 41 falls together with it, so nothing new may sound yet.
    QCOMPARE(bassPlayed(), (QList<int>{48, 43}));
    wait.noteOn(64);
    QVERIFY(wait.passDone());
    QCOMPARE(bassPlayed(), (QList<int>{48, 43, 41}));
    // With no chord left to wait for, the limit is the end of bar 3 itself, with no tolerance
    // taken off.
    QCOMPARE(wait.playUntil(), std::uint64_t(6'000'000));
    QCOMPARE(wait.result().notes, std::size_t(3));
    QCOMPARE(wait.result().right, std::size_t(3));
}

// The keys go from 35 to 81. A note outside moves by whole octaves, and by as few as bring it
// inside: 34 goes up one to 46, 0 goes up three to 36, and 127 comes down four to 79.
void TestPracticePiece::notesMovedIntoTheKeys_data() {
    QTest::addColumn<int>("note");
    QTest::addColumn<int>("key");
    QTest::newRow("lowest key stays") << 35 << 35;
    QTest::newRow("highest key stays") << 81 << 81;
    QTest::newRow("one below") << 34 << 46;
    QTest::newRow("one above") << 82 << 70;
    QTest::newRow("lowest note") << 0 << 36;
    QTest::newRow("highest note") << 127 << 79;
}

void TestPracticePiece::notesMovedIntoTheKeys() {
    QFETCH(int, note);
    QFETCH(int, key);
    // Converted to int because QCOMPARE needs both sides of one type, and so that a failure prints
    // numbers and not characters.
    QCOMPARE(int(intoPracticeKeys(std::uint8_t(note))), key);
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPracticePiece)
#include "test_practice_piece.moc"
