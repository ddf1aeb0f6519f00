// The note transforms below the window: transpose, split, layer, chords and the arpeggiator on a test
// clock and a fake JACK transport, All Quiet, and the bytes at neutral values.
#include "midi/MidiStatus.h"
#include "perform/NoteTransforms.h"

#include <QTest>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <utility>

namespace {

// Allocations are counted while `counting` is set, to show what a JACK period's steps cost.
std::atomic<bool> counting = false;
std::atomic<int> allocations = 0;

} // namespace

void* operator new(std::size_t size) {
    if (counting)
        ++allocations;
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using Message = std::array<std::uint8_t, 3>;

Message on(int note, int velocity = 100, int channel = 0) {
    return {std::uint8_t(MidiStatus::NoteOn | channel), std::uint8_t(note), std::uint8_t(velocity)};
}
Message off(int note, int velocity = 64, int channel = 0) {
    return {std::uint8_t(MidiStatus::NoteOff | channel), std::uint8_t(note), std::uint8_t(velocity)};
}

QByteArray hex(std::span<const std::uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex(' ');
}

// Everything the transforms played, with its moment.
struct Played final : PerformSink {
    QList<std::uint64_t> times;
    QList<QByteArray> messages;
    QList<Message> raw;

    void play(std::uint64_t time, std::span<const std::uint8_t> message) override {
        times << time;
        messages << hex(message);
        Message copy{};
        std::copy_n(message.begin(), std::min<std::size_t>(message.size(), 3), copy.begin());
        raw << copy;
    }
    void clear() {
        times.clear();
        messages.clear();
        raw.clear();
    }

    static bool isOn(const Message& m) { return MidiStatus::kind(m[0]) == MidiStatus::NoteOn && m[2] > 0; }
    static bool isOff(const Message& m) {
        return MidiStatus::kind(m[0]) == MidiStatus::NoteOff ||
               (MidiStatus::kind(m[0]) == MidiStatus::NoteOn && m[2] == 0);
    }
    // The (channel, note) pairs a receiver still sounds: struck and not ended since.
    std::set<std::pair<int, int>> sounding() const {
        std::set<std::pair<int, int>> result;
        for (const Message& m : raw) {
            if (isOn(m))
                result.insert({MidiStatus::channel(m[0]), m[1]});
            else if (isOff(m))
                result.erase({MidiStatus::channel(m[0]), m[1]});
        }
        return result;
    }
    // The notes of the note-ons, in order, with their moments.
    QList<int> notesOn() const {
        QList<int> notes;
        for (const Message& m : raw)
            if (isOn(m))
                notes << m[1];
        return notes;
    }
    QList<std::uint64_t> onTimes() const {
        QList<std::uint64_t> result;
        for (qsizetype i = 0; i < raw.size(); ++i)
            if (isOn(raw[i]))
                result << times[i];
        return result;
    }
    QList<std::uint64_t> offTimes() const {
        QList<std::uint64_t> result;
        for (qsizetype i = 0; i < raw.size(); ++i)
            if (isOff(raw[i]))
                result << times[i];
        return result;
    }
};

// The transforms are large (a record for every key), so each test makes its own on the heap.
struct Fixture {
    std::unique_ptr<NoteTransforms> transforms = std::make_unique<NoteTransforms>();
    Played played;

    void take(std::uint64_t time, const Message& message) { transforms->take(time, message, played); }
    void arp(ArpOrder order, int division = 8) {
        transforms->setArpeggiating(true, 0, played);
        transforms->arpeggiator().setOrder(order);
        transforms->arpeggiator().setRate({division, false});
    }
};

std::set<std::pair<int, int>> notesOf(int channel, std::initializer_list<int> notes) {
    std::set<std::pair<int, int>> result;
    for (int note : notes)
        result.insert({channel, note});
    return result;
}

constexpr std::uint64_t Eighth120 = 250'000; // microseconds, at the default tempo

} // namespace

class TestPerform : public QObject {
    Q_OBJECT

private slots:
    void neutralPassesEveryMessageByteForByte();
    void transpose_data();
    void transpose();
    void noteOffEndsWhatWentOutWhenTransposeChanges_data();
    void noteOffEndsWhatWentOutWhenTransposeChanges();
    void split_data();
    void split();
    void splitAndLayerProgramsForTheOutput();
    void layer_data();
    void layer();
    void chords_data();
    void chords();
    void learnedChord_data();
    void learnedChord();
    void overlappingChordsKeepSharedNotes_data();
    void overlappingChordsKeepSharedNotes();
    void keyStruckAgainLeavesNothingStuck();
    void arpeggiatorOrder_data();
    void arpeggiatorOrder();
    void randomOrderIsSeededAndCoversEveryNote();
    void arpeggiatorRate_data();
    void arpeggiatorRate();
    void gate_data();
    void gate();
    void withoutLatchThePatternEndsOnRelease();
    void latchKeepsThePatternUntilAKeyIsPressedAnew();
    void ownTempoChangeTakesTheNextStep();
    void stepsCarryChordsSplitAndLayer();
    void transportStepsFallOnTheBarsGrid_data();
    void transportStepsFallOnTheBarsGrid();
    void transportTempoChangeAndStop();
    void periodStepsAllocateNothing();
    void allQuietEndsEverything_data();
    void allQuietEndsEverything();
    void arpeggiatorOffEndsItsStep();
};

// The neutral transforms are not there at all, as far as bytes and moments go: notes, a note-on at
// velocity 0, a note-off's own velocity, a key struck twice, a note-off for a key never struck,
// controllers, bend, pressure, program and a one-byte real-time message, on several channels.
void TestPerform::neutralPassesEveryMessageByteForByte() {
    const QList<QByteArray> stream{
        "90 3c 64", "91 40 7f", "b0 40 7f", "e0 00 50", "90 3c 00", "80 40 21", "81 40 21",
        "90 30 10", "90 30 20", "80 30 00", "80 30 00", "a0 30 05", "d2 11",    "c3 21",
        "f8",       "89 24 40", "99 24 7f", "99 24 00", "b0 40 00", "9f 7f 01", "8f 7f 7f",
    };
    Fixture f;
    std::uint64_t time = 1000;
    QList<std::uint64_t> times;
    for (const QByteArray& text : stream) {
        const QByteArray bytes = QByteArray::fromHex(text);
        f.transforms->take(
            time, {reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size())}, f.played);
        times << time;
        time += 1234;
    }
    QCOMPARE(f.played.messages, stream);
    QCOMPARE(f.played.times, times);
    // The arpeggiator, off, plays nothing on either clock.
    f.transforms->advance(10'000'000, f.played);
    f.transforms->advancePeriod({true, 120, 0, 48000}, 0, 48000, f.played);
    QCOMPARE(f.played.messages.size(), stream.size());
}

void TestPerform::transpose_data() {
    QTest::addColumn<int>("semitones");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("sounds"); // -1: nothing
    QTest::newRow("up an octave") << 12 << 60 << 72;
    QTest::newRow("down two octaves") << -24 << 60 << 36;
    QTest::newRow("to the top") << 24 << 103 << 127;
    QTest::newRow("to the bottom") << -24 << 24 << 0;
    QTest::newRow("past the top") << 24 << 104 << -1;
    QTest::newRow("past the bottom") << -1 << 0 << -1;
    QTest::newRow("beyond the range is the range") << 40 << 60 << 84;
}

void TestPerform::transpose() {
    QFETCH(int, semitones);
    QFETCH(int, key);
    QFETCH(int, sounds);
    Fixture f;
    f.transforms->setTranspose(semitones);
    f.take(10, on(key, 90));
    f.take(20, off(key, 30));
    if (sounds < 0) {
        QCOMPARE(f.played.messages, QList<QByteArray>{});
        return;
    }
    QCOMPARE(f.played.messages, (QList<QByteArray>{hex(on(sounds, 90)), hex(off(sounds, 30))}));
    QCOMPARE(f.played.times, (QList<std::uint64_t>{10, 20}));
}

void TestPerform::noteOffEndsWhatWentOutWhenTransposeChanges_data() {
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("0 to 12") << 0 << 12;
    QTest::newRow("12 to -12") << 12 << -12;
    QTest::newRow("-24 to 24: the later key sounds nothing") << -24 << 24;
}

// Key 100 is held through the change, key 110 pressed after it: each ends the note it started, and
// with a note-on at velocity 0 the note-off is one too.
void TestPerform::noteOffEndsWhatWentOutWhenTransposeChanges() {
    QFETCH(int, before);
    QFETCH(int, after);
    Fixture f;
    f.transforms->setTranspose(before);
    f.take(0, on(100, 80));
    f.transforms->setTranspose(after);
    const int later = 110;
    f.take(1, on(later, 80));
    f.take(2, on(100, 0));
    f.take(3, off(later));
    QList<QByteArray> expected{hex(on(100 + before, 80))};
    if (later + after <= 127)
        expected << hex(on(later + after, 80));
    expected << hex(on(100 + before, 0));
    if (later + after <= 127)
        expected << hex(off(later + after));
    QCOMPARE(f.played.messages, expected);
    QVERIFY(f.played.sounding().empty());
}

void TestPerform::split_data() {
    QTest::addColumn<int>("transpose");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("channel"); // from 0
    QTest::addColumn<int>("note");
    QTest::newRow("below the split") << 0 << 59 << 1 << 59;
    QTest::newRow("at the split") << 0 << 60 << 0 << 60;
    QTest::newRow("above the split") << 0 << 72 << 0 << 72;
    QTest::newRow("the key as played decides") << 12 << 59 << 1 << 71;
    QTest::newRow("transposed up to the split stays below") << 1 << 59 << 1 << 60;
}

void TestPerform::split() {
    QFETCH(int, transpose);
    QFETCH(int, key);
    QFETCH(int, channel);
    QFETCH(int, note);
    Fixture f;
    f.transforms->setTranspose(transpose);
    const auto program = f.transforms->setSplit(Split{60, 1, 33});
    QVERIFY(program);
    QCOMPARE(hex(*program), QByteArray("c1 21"));
    f.take(5, on(key, 70));
    // The split moves while the key is held: its note-off still goes where its note-on went.
    f.transforms->setSplit(Split{0, 5, 0});
    f.take(6, off(key));
    QCOMPARE(f.played.messages, (QList<QByteArray>{hex(on(note, 70, channel)), hex(off(note, 64, channel))}));
    f.played.clear();
    f.transforms->setSplit(std::nullopt);
    f.take(7, on(key, 70));
    QCOMPARE(f.played.messages, QList<QByteArray>{hex(on(key + transpose, 70, 0))});
}

void TestPerform::splitAndLayerProgramsForTheOutput() {
    Fixture f;
    QCOMPARE(f.transforms->setUpMessages().count, std::size_t(0));
    f.transforms->setSplit(Split{60, 1, 33});
    const auto layer = f.transforms->setLayer(Layer{2, 48, 1});
    QVERIFY(layer);
    QCOMPARE(hex(*layer), QByteArray("c2 30"));
    const SetUpMessages both = f.transforms->setUpMessages();
    QList<QByteArray> setUp;
    for (const ProgramMessage& message : both.all())
        setUp << hex(message);
    QCOMPARE(setUp, (QList<QByteArray>{"c1 21", "c2 30"}));
    QVERIFY(!f.transforms->setSplit(std::nullopt));
    const SetUpMessages layerOnly = f.transforms->setUpMessages();
    QCOMPARE(layerOnly.count, std::size_t(1));
    QCOMPARE(hex(layerOnly.all()[0]), QByteArray("c2 30"));
}

void TestPerform::layer_data() {
    QTest::addColumn<int>("octaves");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("layered"); // -1: the layer has no note for it
    QTest::newRow("same octave") << 0 << 60 << 60;
    QTest::newRow("an octave up") << 1 << 60 << 72;
    QTest::newRow("two octaves down") << -2 << 60 << 36;
    QTest::newRow("past the top") << 1 << 120 << -1;
}

// The layer's copy goes at the same moment and velocity, on its channel, and ends with the key even
// when the layer is taken away while the key is held.
void TestPerform::layer() {
    QFETCH(int, octaves);
    QFETCH(int, key);
    QFETCH(int, layered);
    Fixture f;
    f.transforms->setLayer(Layer{2, 48, octaves});
    f.take(100, on(key, 55));
    f.transforms->setLayer(std::nullopt);
    f.take(200, off(key, 10));
    QList<QByteArray> expected{hex(on(key, 55))};
    QList<std::uint64_t> times{100};
    if (layered >= 0) {
        expected << hex(on(layered, 55, 2));
        times << 100;
    }
    expected << hex(off(key, 10));
    times << 200;
    if (layered >= 0) {
        expected << hex(off(layered, 10, 2));
        times << 200;
    }
    QCOMPARE(f.played.messages, expected);
    QCOMPARE(f.played.times, times);
}

void TestPerform::chords_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key");
    QTest::addColumn<QList<int>>("notes");
    QTest::newRow("major") << "major" << 60 << QList<int>{60, 64, 67};
    QTest::newRow("minor") << "minor" << 60 << QList<int>{60, 63, 67};
    QTest::newRow("7") << "7" << 60 << QList<int>{60, 64, 67, 70};
    QTest::newRow("maj7") << "maj7" << 60 << QList<int>{60, 64, 67, 71};
    QTest::newRow("m7") << "m7" << 62 << QList<int>{62, 65, 69, 72};
    QTest::newRow("dim") << "dim" << 59 << QList<int>{59, 62, 65};
    QTest::newRow("sus4") << "sus4" << 60 << QList<int>{60, 65, 67};
    QTest::newRow("power") << "power" << 40 << QList<int>{40, 47};
    QTest::newRow("octave") << "octave" << 60 << QList<int>{60, 72};
    QTest::newRow("maj7 near the top") << "maj7" << 120 << QList<int>{120, 124, 127};
}

// Every note at the key's moment and velocity; the key's release ends each of them.
void TestPerform::chords() {
    QFETCH(QString, name);
    QFETCH(int, key);
    QFETCH(QList<int>, notes);
    const auto chord = chordNamed(name.toStdString());
    QVERIFY(chord);
    Fixture f;
    f.transforms->setChord(*chord);
    f.take(40, on(key, 77));
    QCOMPARE(f.played.notesOn(), notes);
    for (qsizetype i = 0; i < notes.size(); ++i) {
        QCOMPARE(f.played.times[i], std::uint64_t(40));
        QCOMPARE(f.played.raw[i][2], std::uint8_t(77));
    }
    f.played.clear();
    // A new chord while the key is held: the release still ends the old one.
    f.transforms->setChord({});
    f.take(50, off(key));
    QList<QByteArray> offs;
    for (int note : notes)
        offs << hex(off(note));
    QCOMPARE(f.played.messages, offs);
}

void TestPerform::learnedChord_data() {
    QTest::addColumn<QList<int>>("held");  // (channel << 8) | key, in the order pressed
    QTest::addColumn<QList<int>>("plays"); // from key 50
    QTest::newRow("a triad") << QList<int>{60, 64, 67} << QList<int>{50, 54, 57};
    QTest::newRow("out of order, one key on two channels")
        << QList<int>{67, 1 << 8 | 60, 64, 60} << QList<int>{50, 54, 57};
    QTest::newRow("wide") << QList<int>{36, 60, 79} << QList<int>{50, 74, 93};
    QTest::newRow("one key") << QList<int>{70} << QList<int>{50};
    QTest::newRow("twelve keys: the ten lowest") << QList<int>{40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51}
                                                 << QList<int>{50, 51, 52, 53, 54, 55, 56, 57, 58, 59};
}

void TestPerform::learnedChord() {
    QFETCH(QList<int>, held);
    QFETCH(QList<int>, plays);
    Fixture f;
    f.transforms->setChord(*chordNamed("power"));
    QVERIFY(!f.transforms->learnChord()); // nothing held: the chord stays
    f.transforms->setTranspose(5);        // learning takes the keys as played
    for (int key : held)
        f.take(0, on(key & 0xFF, 100, key >> 8));
    QVERIFY(f.transforms->learnChord());
    f.transforms->setTranspose(0);
    for (int key : held)
        f.take(1, off(key & 0xFF, 64, key >> 8));
    QVERIFY(f.played.sounding().empty());
    f.played.clear();
    f.take(2, on(50));
    QCOMPARE(f.played.notesOn(), plays);
}

void TestPerform::overlappingChordsKeepSharedNotes_data() {
    QTest::addColumn<QString>("chord");
    QTest::addColumn<int>("transpose");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("C and E major share E") << "major" << 0 << 60 << 64;
    QTest::newRow("octaves of C and C an octave up") << "octave" << 0 << 48 << 60;
    QTest::newRow("A minor and C minor share C") << "minor" << 0 << 57 << 60;
    QTest::newRow("a single note two keys reach after a transpose") << "" << 12 << 72 << 60;
}

// Each key let go ends only what no other held key still sounds; both let go, nothing sounds.
void TestPerform::overlappingChordsKeepSharedNotes() {
    QFETCH(QString, chord);
    QFETCH(int, transpose);
    QFETCH(int, first);
    QFETCH(int, second);
    Fixture f;
    if (!chord.isEmpty())
        f.transforms->setChord(*chordNamed(chord.toStdString()));
    f.take(0, on(first));
    const auto firstSounds = f.played.sounding();
    f.transforms->setTranspose(transpose);
    f.played.clear();
    f.take(1, on(second));
    const auto secondSounds = f.played.sounding();
    f.played.clear();
    f.take(2, off(first));
    // What the first key ended: its notes the second does not sound.
    std::set<std::pair<int, int>> ended;
    for (const Message& m : f.played.raw) {
        QVERIFY(Played::isOff(m));
        ended.insert({MidiStatus::channel(m[0]), m[1]});
    }
    std::set<std::pair<int, int>> expected;
    for (const auto& note : firstSounds)
        if (!secondSounds.contains(note))
            expected.insert(note);
    QCOMPARE(ended, expected);
    QVERIFY(ended.size() < firstSounds.size()); // the rows do share a note
    f.played.clear();
    f.take(3, off(second));
    std::set<std::pair<int, int>> endedLast;
    for (const Message& m : f.played.raw)
        endedLast.insert({MidiStatus::channel(m[0]), m[1]});
    QCOMPARE(endedLast, secondSounds);
}

// A key struck again before its note-off (some sources do) with the chord changed in between: the
// old chord's notes end, the shared ones keep sounding, and one note-off ends all.
void TestPerform::keyStruckAgainLeavesNothingStuck() {
    Fixture f;
    f.transforms->setChord(*chordNamed("major"));
    f.take(0, on(60));
    f.transforms->setChord(*chordNamed("minor"));
    f.take(1, on(60));
    QCOMPARE(f.played.sounding(), notesOf(0, {60, 63, 67}));
    f.take(2, off(60));
    QVERIFY(f.played.sounding().empty());
    f.played.clear();
    f.take(3, off(60)); // a second note-off: not ours any more, so passed as it came
    QCOMPARE(f.played.messages, QList<QByteArray>{hex(off(60))});
}

void TestPerform::arpeggiatorOrder_data() {
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("octaves");
    QTest::addColumn<QList<int>>("pressed");
    QTest::addColumn<QList<int>>("steps");
    const QList<int> keys{64, 60, 67};
    QTest::newRow("up") << int(ArpOrder::Up) << 1 << keys << QList<int>{60, 64, 67, 60, 64, 67, 60};
    QTest::newRow("down") << int(ArpOrder::Down) << 1 << keys << QList<int>{67, 64, 60, 67, 64, 60, 67};
    QTest::newRow("up-down") << int(ArpOrder::UpDown) << 1 << keys
                             << QList<int>{60, 64, 67, 64, 60, 64, 67, 64, 60};
    QTest::newRow("as played") << int(ArpOrder::AsPlayed) << 1 << keys << QList<int>{64, 60, 67, 64, 60, 67};
    QTest::newRow("up, two octaves") << int(ArpOrder::Up) << 2 << keys
                                     << QList<int>{60, 64, 67, 72, 76, 79, 60, 64};
    QTest::newRow("down, three octaves")
        << int(ArpOrder::Down) << 3 << QList<int>{60, 67} << QList<int>{91, 84, 79, 72, 67, 60, 91};
    QTest::newRow("up-down, two octaves")
        << int(ArpOrder::UpDown) << 2 << QList<int>{62, 60} << QList<int>{60, 62, 72, 74, 72, 62, 60, 62};
    QTest::newRow("as played, four octaves") << int(ArpOrder::AsPlayed) << 4 << QList<int>{50, 40}
                                             << QList<int>{50, 40, 62, 52, 74, 64, 86, 76, 50};
    QTest::newRow("up-down, one note")
        << int(ArpOrder::UpDown) << 1 << QList<int>{60} << QList<int>{60, 60, 60};
    QTest::newRow("up past the top rests")
        << int(ArpOrder::Up) << 2 << QList<int>{120} << QList<int>{120, 120};
}

void TestPerform::arpeggiatorOrder() {
    QFETCH(int, order);
    QFETCH(int, octaves);
    QFETCH(QList<int>, pressed);
    QFETCH(QList<int>, steps);
    Fixture f;
    f.arp(ArpOrder(order));
    f.transforms->arpeggiator().setOctaves(octaves);
    for (int key : pressed)
        f.take(1000, on(key));
    const bool rests = QByteArray(QTest::currentDataTag()).contains("rests");
    const std::uint64_t stepsWanted = rests ? 2 * steps.size() : steps.size();
    f.transforms->advance(1000 + (stepsWanted - 1) * Eighth120, f.played);
    QCOMPARE(f.played.notesOn(), steps);
    // One note at a time: each ends before the next begins.
    int sounding = 0;
    for (const Message& m : f.played.raw) {
        sounding += Played::isOn(m) ? 1 : -1;
        QVERIFY(sounding == 0 || sounding == 1);
    }
    if (rests)
        QCOMPARE(f.played.onTimes(), (QList<std::uint64_t>{1000, 1000 + 2 * Eighth120}));
}

void TestPerform::randomOrderIsSeededAndCoversEveryNote() {
    const auto run = [](std::uint64_t seed) {
        Fixture f;
        f.arp(ArpOrder::Random);
        f.transforms->arpeggiator().setOctaves(2);
        f.transforms->arpeggiator().setRandomSeed(seed);
        for (int key : {60, 64, 67})
            f.take(0, on(key));
        f.transforms->advance(199 * Eighth120, f.played);
        return f.played.notesOn();
    };
    const QList<int> first = run(7);
    QCOMPARE(first.size(), 200);
    QCOMPARE(run(7), first);
    QVERIFY(run(8) != first);
    const std::set<int> played(first.begin(), first.end());
    QCOMPARE(played, (std::set<int>{60, 64, 67, 72, 76, 79}));
}

void TestPerform::arpeggiatorRate_data() {
    QTest::addColumn<int>("bpm");
    QTest::addColumn<int>("division");
    QTest::addColumn<bool>("triplet");
    QTest::addColumn<double>("step"); // microseconds
    QTest::newRow("1/4 at 120") << 120 << 4 << false << 500'000.0;
    QTest::newRow("1/8 at 120") << 120 << 8 << false << 250'000.0;
    QTest::newRow("1/16 at 120") << 120 << 16 << false << 125'000.0;
    QTest::newRow("1/32 at 120") << 120 << 32 << false << 62'500.0;
    QTest::newRow("1/8 triplet at 120") << 120 << 8 << true << 500'000.0 / 3;
    QTest::newRow("1/32 triplet at 300") << 300 << 32 << true << 200'000.0 / 12;
    QTest::newRow("1/4 at 40") << 40 << 4 << false << 1'500'000.0;
    QTest::newRow("below 40 is 40") << 10 << 4 << false << 1'500'000.0;
    QTest::newRow("1/16 at 300") << 300 << 16 << false << 50'000.0;
    QTest::newRow("above 300 is 300") << 999 << 16 << false << 50'000.0;
}

// A minute of steps, asked for a little at a time as a thread would: each on its moment, none drifting.
void TestPerform::arpeggiatorRate() {
    QFETCH(int, bpm);
    QFETCH(int, division);
    QFETCH(bool, triplet);
    QFETCH(double, step);
    Fixture f;
    f.arp(ArpOrder::Up);
    f.transforms->arpeggiator().setBpm(bpm);
    f.transforms->arpeggiator().setRate({division, triplet});
    const std::uint64_t start = 3'000'001;
    f.take(start, on(60));
    f.take(start, on(62));
    for (std::uint64_t now = start; now < start + 60'000'000; now += 997)
        f.transforms->advance(now, f.played);
    const QList<std::uint64_t> times = f.played.onTimes();
    QCOMPARE(times.size(), qsizetype(std::ceil(60'000'000 / step - 1e-6)));
    for (qsizetype k = 0; k < times.size(); ++k)
        QCOMPARE(times[k], std::uint64_t(std::llround(start + k * step)));
}

void TestPerform::gate_data() {
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("length"); // of each note, microseconds, at 1/8 and 120
    QTest::newRow("10 %") << 10 << 25'000;
    QTest::newRow("50 %") << 50 << 125'000;
    QTest::newRow("100 %: to the next step") << 100 << 250'000;
    QTest::newRow("below 10 % is 10 %") << 1 << 25'000;
}

// Each note ends its gate after it starts; at 100 % the end comes at the next step, before its
// note-on, even for the same note again.
void TestPerform::gate() {
    QFETCH(int, percent);
    QFETCH(int, length);
    Fixture f;
    f.arp(ArpOrder::Up);
    f.transforms->arpeggiator().setGate(percent);
    f.take(0, on(60));
    f.transforms->advance(4 * Eighth120 - 1, f.played);
    const QList<std::uint64_t> ons = f.played.onTimes();
    const QList<std::uint64_t> offs = f.played.offTimes();
    QCOMPARE(ons, (QList<std::uint64_t>{0, Eighth120, 2 * Eighth120, 3 * Eighth120}));
    QCOMPARE(offs.size(), percent >= 100 ? 3 : 4);
    for (qsizetype i = 0; i < offs.size(); ++i)
        QCOMPARE(offs[i], ons[i] + length);
    for (qsizetype i = 1; i < f.played.raw.size(); ++i)
        QVERIFY(Played::isOn(f.played.raw[i]) != Played::isOn(f.played.raw[i - 1]));
}

void TestPerform::withoutLatchThePatternEndsOnRelease() {
    Fixture f;
    f.arp(ArpOrder::Up);
    f.take(0, on(60));
    f.take(0, on(64));
    f.transforms->advance(Eighth120, f.played); // 60, then 64
    f.take(Eighth120 + 10, off(60));
    f.take(Eighth120 + 20, off(64));
    // The arpeggiated keys' note-offs are the arpeggiator's to make.
    QCOMPARE(f.played.messages, (QList<QByteArray>{hex(on(60)), hex(off(60)), hex(on(64))}));
    f.transforms->advance(10 * Eighth120, f.played);
    QCOMPARE(f.played.notesOn(), (QList<int>{60, 64}));
    QVERIFY(f.played.sounding().empty());
    QVERIFY(!f.transforms->arpeggiator().active());
    // A new key starts the pattern anew, at its own moment.
    f.played.clear();
    f.take(20 * Eighth120 + 7, on(67));
    f.transforms->advance(21 * Eighth120 + 7, f.played);
    QCOMPARE(f.played.onTimes(), (QList<std::uint64_t>{20 * Eighth120 + 7, 21 * Eighth120 + 7}));
}

void TestPerform::latchKeepsThePatternUntilAKeyIsPressedAnew() {
    Fixture f;
    f.arp(ArpOrder::Up);
    f.transforms->arpeggiator().setLatch(true);
    f.take(0, on(64));
    f.take(0, on(60));
    f.take(1, off(60));
    f.take(2, off(64));
    f.transforms->advance(5 * Eighth120, f.played);
    QCOMPARE(f.played.notesOn(), (QList<int>{60, 64, 60, 64, 60, 64}));
    // Pressed anew: the pattern is the new keys alone, and keys added while one is held join it.
    f.played.clear();
    f.take(6 * Eighth120, on(72));
    f.take(6 * Eighth120, on(70));
    f.take(6 * Eighth120 + 1, off(72));
    f.transforms->advance(9 * Eighth120, f.played);
    QCOMPARE(f.played.notesOn(), (QList<int>{70, 72, 70, 72}));
    // The old pattern's last step ended at its gate, before the new one began.
    QCOMPARE(f.played.messages.first(), hex(off(64)));
    QCOMPARE(f.played.times.first(), 5 * Eighth120 + Eighth120 / 2);
    // Unlatched with no key down, the pattern ends after its step.
    f.take(9 * Eighth120 + 1, off(70));
    f.transforms->arpeggiator().setLatch(false);
    f.played.clear();
    f.transforms->advance(20 * Eighth120, f.played);
    QCOMPARE(f.played.notesOn(), QList<int>{});
    QCOMPARE(f.played.messages, QList<QByteArray>{hex(off(72))});
}

// At a new tempo the step after the last comes the new step's length after it.
void TestPerform::ownTempoChangeTakesTheNextStep() {
    Fixture f;
    f.arp(ArpOrder::Up);
    f.take(0, on(60));
    f.transforms->advance(2 * Eighth120, f.played);
    f.transforms->arpeggiator().setBpm(60);
    f.transforms->advance(2 * Eighth120 + 3 * 500'000, f.played);
    f.transforms->arpeggiator().setRate({16, false});
    f.transforms->advance(2 * Eighth120 + 3 * 500'000 + 250'000, f.played);
    QCOMPARE(f.played.onTimes(), (QList<std::uint64_t>{0, Eighth120, 2 * Eighth120, 2 * Eighth120 + 500'000,
                                                       2 * Eighth120 + 1'000'000, 2 * Eighth120 + 1'500'000,
                                                       2 * Eighth120 + 1'750'000}));
}

// The arpeggiator plays the chord's notes; a step below the split goes on the split's channel, and
// each step's layer copy goes with it and ends with it.
void TestPerform::stepsCarryChordsSplitAndLayer() {
    Fixture f;
    f.arp(ArpOrder::Up);
    f.transforms->setChord(*chordNamed("major"));
    f.transforms->setSplit(Split{55, 1, 33});
    f.transforms->setLayer(Layer{3, 48, 1});
    f.take(0, on(48, 90)); // 48 52 55, below the split
    f.take(0, on(60, 70)); // 60 64 67
    f.transforms->advance(3 * Eighth120, f.played);
    QCOMPARE(f.played.messages.mid(0, 4), (QList<QByteArray>{hex(on(48, 90, 1)), hex(on(60, 90, 3)),
                                                             hex(off(48, 64, 1)), hex(off(60, 64, 3))}));
    QCOMPARE(f.played.notesOn(), (QList<int>{48, 60, 52, 64, 55, 67, 60, 72}));
    QCOMPARE(f.played.messages[12], hex(on(60, 70, 0)));
    QCOMPARE(f.played.messages[13], hex(on(72, 70, 3)));
    QCOMPARE(f.played.times[12], 3 * Eighth120);
    QCOMPARE(f.played.times[13], 3 * Eighth120);
}

void TestPerform::transportStepsFallOnTheBarsGrid_data() {
    QTest::addColumn<double>("bpm");
    QTest::addColumn<int>("division");
    QTest::addColumn<int>("barStart");
    QTest::addColumn<int>("firstPeriod");
    QTest::addColumn<int>("periodFrames");
    QTest::addColumn<QList<int>>("steps"); // frames, to frame 120000
    QTest::newRow("quarters at 120 from a bar at 10000")
        << 120.0 << 4 << 10000 << 20000 << 1024 << QList<int>{34000, 58000, 82000, 106000};
    QTest::newRow("eighths at 90, periods of 256")
        << 90.0 << 8 << 0 << 50000 << 256 << QList<int>{64000, 80000, 96000, 112000};
    QTest::newRow("a step on a period's first frame")
        << 120.0 << 4 << 0 << 23000 << 1000 << QList<int>{24000, 48000, 72000, 96000};
    QTest::newRow("fractional steps: 1/16 at 137")
        << 137.0 << 16 << 0 << 100000 << 64 << QList<int>{105109, 110365, 115620};
}

// Every step lands once, at its frame, on the grid that starts at the bar, however the periods cut it.
void TestPerform::transportStepsFallOnTheBarsGrid() {
    QFETCH(double, bpm);
    QFETCH(int, division);
    QFETCH(int, barStart);
    QFETCH(int, firstPeriod);
    QFETCH(int, periodFrames);
    QFETCH(QList<int>, steps);
    Fixture f;
    f.arp(ArpOrder::Up, division);
    f.take(0, on(60));
    const Transport transport{true, bpm, std::uint64_t(barStart), 48000};
    for (std::uint64_t frame = firstPeriod; frame + periodFrames <= 120000; frame += periodFrames) {
        const qsizetype before = f.played.times.size();
        f.transforms->advancePeriod(transport, frame, periodFrames, f.played);
        for (qsizetype i = before; i < f.played.times.size(); ++i)
            QVERIFY(f.played.times[i] >= frame && f.played.times[i] < frame + periodFrames);
    }
    QList<int> frames;
    for (std::uint64_t at : f.played.onTimes())
        frames << int(at);
    QCOMPARE(frames, steps);
}

// A new tempo and bar from the master: the steps follow its grid from that period. When it stops, the
// arpeggiator goes on at its own tempo from there.
void TestPerform::transportTempoChangeAndStop() {
    Fixture f;
    f.arp(ArpOrder::Up, 4);
    f.take(0, on(60));
    const std::uint32_t period = 500;
    std::uint64_t frame = 0;
    for (; frame < 48000; frame += period) // quarters at 120: 0 and 24000
        f.transforms->advancePeriod({true, 120, 0, 48000}, frame, period, f.played);
    for (; frame < 96000; frame += period) // a bar at 48250, quarters at 240: every 12000
        f.transforms->advancePeriod({true, 240, 48250, 48000}, frame, period, f.played);
    f.transforms->arpeggiator().setBpm(60);
    for (; frame < 192000; frame += period) // stopped: quarters at 60 from the first period stopped
        f.transforms->advancePeriod({false, 240, 48250, 48000}, frame, period, f.played);
    QList<int> frames;
    for (std::uint64_t at : f.played.onTimes())
        frames << int(at);
    QCOMPARE(frames, (QList<int>{0, 24000, 48250, 60250, 72250, 84250, 96000, 144000}));
    QCOMPARE(f.played.notesOn().size(), frames.size());
}

// What a JACK process callback asks for, a period's steps, takes no memory from the heap.
void TestPerform::periodStepsAllocateNothing() {
    Fixture f;
    f.arp(ArpOrder::Up, 32);
    f.transforms->setChord(*chordNamed("7"));
    f.transforms->setLayer(Layer{3, 0, 1});
    f.transforms->arpeggiator().setOctaves(4);
    f.take(0, on(48));
    f.take(0, on(60));
    struct Counting final : PerformSink {
        int messages = 0;
        void play(std::uint64_t, std::span<const std::uint8_t>) override { ++messages; }
    } sink;
    allocations = 0;
    counting = true;
    for (std::uint64_t frame = 0; frame < 480000; frame += 128)
        f.transforms->advancePeriod({true, 300, 0, 48000}, frame, 128, sink);
    counting = false;
    QCOMPARE(allocations.load(), 0);
    QVERIFY(sink.messages > 1000);
}

void TestPerform::allQuietEndsEverything_data() {
    QTest::addColumn<QString>("feature");
    QTest::newRow("neutral") << "neutral";
    QTest::newRow("transpose") << "transpose";
    QTest::newRow("split") << "split";
    QTest::newRow("layer") << "layer";
    QTest::newRow("chord") << "chord";
    QTest::newRow("arpeggiator") << "arpeggiator";
    QTest::newRow("latched arpeggiator, keys let go") << "latch";
    QTest::newRow("everything") << "everything";
}

// After All Quiet nothing sounds, on any channel; the keys still held end nothing when let go, and
// the arpeggiator plays no more until a key is pressed again.
void TestPerform::allQuietEndsEverything() {
    QFETCH(QString, feature);
    const bool all = feature == "everything";
    Fixture f;
    if (feature == "transpose" || all)
        f.transforms->setTranspose(7);
    if (feature == "split" || all)
        f.transforms->setSplit(Split{60, 1, 0});
    if (feature == "layer" || all)
        f.transforms->setLayer(Layer{2, 0, -1});
    if (feature == "chord" || all)
        f.transforms->setChord(*chordNamed("m7"));
    if (feature == "arpeggiator" || feature == "latch" || all)
        f.arp(ArpOrder::UpDown);
    if (feature == "latch")
        f.transforms->arpeggiator().setLatch(true);
    for (int key : {48, 60, 67})
        f.take(0, on(key));
    if (feature == "latch")
        for (int key : {48, 60, 67})
            f.take(1, off(key));
    f.transforms->advance(Eighth120 + 100, f.played);
    QVERIFY(!f.played.sounding().empty());
    f.transforms->allQuiet(Eighth120 + 200, f.played);
    QVERIFY(f.played.sounding().empty());
    const qsizetype afterQuiet = f.played.messages.size();
    if (feature != "latch")
        for (int key : {48, 60, 67})
            f.take(Eighth120 + 300, off(key));
    f.transforms->advance(100 * Eighth120, f.played);
    QCOMPARE(f.played.messages.size(), afterQuiet);
    QVERIFY(!f.transforms->arpeggiator().active());
    // Played again, the features are still there.
    f.take(101 * Eighth120, on(61));
    f.transforms->advance(101 * Eighth120, f.played);
    QVERIFY(f.played.messages.size() > afterQuiet);
}

void TestPerform::arpeggiatorOffEndsItsStep() {
    Fixture f;
    f.arp(ArpOrder::Up);
    f.transforms->arpeggiator().setGate(100);
    f.take(0, on(60));
    f.transforms->advance(10, f.played);
    f.transforms->setArpeggiating(false, 20, f.played);
    QCOMPARE(f.played.messages, (QList<QByteArray>{hex(on(60)), hex(off(60))}));
    QCOMPARE(f.played.times, (QList<std::uint64_t>{0, 20}));
    f.transforms->advance(10 * Eighth120, f.played);
    QCOMPARE(f.played.messages.size(), 2);
    // The key arpeggiated, let go now, passes no stray note-off; a new key plays as it is.
    f.take(30, off(60));
    f.take(40, on(62));
    QCOMPARE(f.played.messages.last(), hex(on(62)));
    QCOMPARE(f.played.messages.size(), 3);
}

QTEST_GUILESS_MAIN(TestPerform)
#include "test_perform.moc"
