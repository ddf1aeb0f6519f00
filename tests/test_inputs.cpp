/*
 * Checks which MIDI sources are listened to and what becomes of the messages they send. The first
 * tests give made-up source lists to the choosing functions and compare positions in those lists.
 * The others feed a PassThrough through a Fixture, which writes messages as hex text and records
 * what is handed on and which keys change. PassThrough remembers the held notes by source, channel
 * and note, and much of the testing is about that book: what a release must end, which keys stay
 * lit and whether it survives several threads.
 */
#include "inputs/InputChoice.h"
#include "inputs/InputExpression.h"
#include "inputs/PassThrough.h"
#include "midi/MidiStatus.h"
#include "ports/AlsaSequencer.h"
#include "ports/alsa/AlsaInputClient.h"

#include <QTest>

#include <thread>

// Lets the enum be a column type for addColumn and QFETCH. The macro has to stand outside any
// namespace and before the first such use.
Q_DECLARE_METATYPE(InputChoice::Kind)

namespace {

// Sources as a desktop with two keyboards lists them. Midi Through is a kernel client too.
const std::vector<OutputPort> desktopSources{
    {PortService::Alsa, "Midi Through:Midi Through Port-0 14:0", false, true},
    {PortService::Alsa, "USB Keyboard:USB Keyboard MIDI 1 20:0", false, true},
    {PortService::Alsa, "Virtual Keys:out 128:0", false, false},
    {PortService::Alsa, "Digital Piano:Digital Piano MIDI 1 24:0", false, true},
    {PortService::Jack, "sender:out"},
};

// The ALSA sources, the first of them under another client number as well: a user client that
// started again.
const std::vector<OutputPort> alsaListing{{PortService::Alsa, "Virtual Keys:out 130:0", false, false},
                                          desktopSources[0],
                                          desktopSources[1],
                                          desktopSources[2],
                                          desktopSources[3]};

// What one look at the sources `present` (indices into alsaListing) subscribes to, as indices into
// alsaListing.
QList<int> chosenAmong(AlsaInput::Wanted& wanted, const QList<int>& present) {
    // chooseAlsaSources answers with positions in the shortened list, so they are translated back
    // through `present`. With {1, 2, 4} present, the positions 1 and 2 become 2 and 4. `wanted` is
    // passed by reference because the choice may change it for the next look.
    std::vector<OutputPort> listed;
    for (const int i : present)
        listed.push_back(alsaListing[static_cast<std::size_t>(i)]);
    QList<int> chosen;
    for (const std::size_t i : chooseAlsaSources(wanted, listed))
        chosen << present[static_cast<qsizetype>(i)];
    return chosen;
}

// Lower-case pairs with a space between them, such as "90 3c 64". Expected values in the tables
// must be written in just this form, since they are compared as text.
QByteArray hex(std::span<const std::uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toHex(' ');
}

// The reverse of hex: fromHex skips the spaces, so "90 3c 64" gives three bytes.
std::vector<std::uint8_t> bytesOf(const QByteArray& hexText) {
    const QByteArray raw = QByteArray::fromHex(hexText);
    return {raw.begin(), raw.end()};
}

// A pass-through that hands over into a list of hex strings and notes every key change.
struct Fixture {
    // The two lists are declared ahead of `through`, so they exist before its callbacks can run
    // and outlast it.
    QList<QByteArray> handedOver;
    QList<QPair<int, bool>> keys;
    // Both callbacks capture `this`, so a Fixture has to stay where it was made; a copy would
    // still write into the first one's lists.
    PassThrough through{[this](auto message) { handedOver << hex(message); },
                        [this](int note, bool held) { keys << qMakePair(note, held); }};

    // Lines "SOURCE HEX", e.g. "1 90 3c 64".
    void play(const QStringList& lines) {
        for (const QString& line : lines) {
            // The source is a single digit. The hex text starts after it and the space, at
            // position 2.
            const std::vector<std::uint8_t> bytes = bytesOf(line.mid(2).toLatin1());
            through.receive(line.left(1).toInt(), bytes);
        }
    }
};

} // namespace

// Each test of the pass-through makes its own Fixture, so no held note or channel setting is
// carried from one row to the next.
class TestInputs : public QObject {
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void listIsNumberedAsTheCommandLineTakesIt();
    void alsaSourcesSubscribed_data();
    void alsaSourcesSubscribed();
    void hardwareStandsInUntilTheNamedSourceFirstComes();
    void channelMessagesPassUnchanged_data();
    void channelMessagesPassUnchanged();
    void releaseGivesNoteOffsForHeldNotes_data();
    void releaseGivesNoteOffsForHeldNotes();
    void keysChangeWhileAnySourceHoldsThem();
    void movedToOneChannel_data();
    void movedToOneChannel();
    void pedalAndWheelsAreWatched();
    void expressionIsRead_data();
    void expressionIsRead();
    void sourcesOnManyThreadsKeepTheirOrder();
};

void TestInputs::choice_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<InputChoice::Kind>("kind");
    QTest::addColumn<QList<int>>("sources");

    using Kind = InputChoice::Kind;
    // An empty request takes the sources marked as hardware, which are 0, 1 and 3, and then leaves
    // out Midi Through at 0.
    QTest::newRow("automatic: hardware sources but Midi Through") << "" << Kind::Sources << QList<int>{1, 3};
    QTest::newRow("none") << "None" << Kind::None << QList<int>{};
    // A number is a position, not part of a name: "14:0" and "24:0" contain a 4 as well, yet
    // source 4 is chosen.
    QTest::newRow("by number") << "4" << Kind::Sources << QList<int>{4};
    QTest::newRow("Midi Through by number") << "0" << Kind::Sources << QList<int>{0};
    QTest::newRow("a user client by name") << "virtual" << Kind::Sources << QList<int>{2};
    // Two keyboards have "MIDI 1" in their names, and the earlier one in the list wins. "Midi
    // Through" doesn't match because no 1 follows its "Midi ".
    QTest::newRow("name case-blind, first match") << "MIDI 1" << Kind::Sources << QList<int>{1};
    // The list has the positions 0 to 4, so 5 is the first number beyond it.
    QTest::newRow("no such number") << "5" << Kind::Invalid << QList<int>{};
    QTest::newRow("no such name") << "organ" << Kind::Invalid << QList<int>{};
}

void TestInputs::choice() {
    QFETCH(QString, request);
    QFETCH(InputChoice::Kind, kind);
    QFETCH(QList<int>, sources);
    const InputChoice choice = chooseInputs(desktopSources, request.toStdString());
    QCOMPARE(choice.kind, kind);
    QCOMPARE(QList<int>(choice.sources.begin(), choice.sources.end()), sources);
    // An error text is present exactly when the request is invalid; a request for no input at all
    // is not an error.
    QCOMPARE(choice.error.empty(), kind != InputChoice::Kind::Invalid);
    // Only a number or a name can be wrong, and only the list tells.
    QCOMPARE(inputNeedsList(request.toStdString()), !request.isEmpty() && kind != InputChoice::Kind::None);
}

// The printed numbers are the positions that chooseInputs accepts, so a user can copy one from the
// list: 4 is the Jack sender here and in the choice test.
void TestInputs::listIsNumberedAsTheCommandLineTakesIt() {
    QCOMPARE(QString::fromStdString(formatInputList(desktopSources)),
             "0  ALSA  Midi Through:Midi Through Port-0 14:0\n"
             "1  ALSA  USB Keyboard:USB Keyboard MIDI 1 20:0\n"
             "2  ALSA  Virtual Keys:out 128:0\n"
             "3  ALSA  Digital Piano:Digital Piano MIDI 1 24:0\n"
             "4  Jack  sender:out\n");
    // Without hardware nothing is listened to by default, not even Midi Through.
    QVERIFY(chooseInputs({desktopSources[0], desktopSources[2], desktopSources[4]}, "").sources.empty());
}

void TestInputs::alsaSourcesSubscribed_data() {
    QTest::addColumn<bool>("hardware");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("present"); // indices into alsaListing
    QTest::addColumn<QList<int>>("chosen");
    QTest::addColumn<bool>("hardwareAfter");

    // Leaves out index 0, the same client under its newer number, so that every name is present
    // only once.
    const QList<int> all{1, 2, 3, 4};
    QTest::newRow("automatic: hardware but Midi Through") << true << "" << all << QList<int>{2, 4} << true;
    // While `hardware` is set and the named source is absent, the hardware sources are used and
    // the flag stays set.
    QTest::newRow("hardware stands in while the named source is away")
        << true << "Virtual Keys:out" << QList<int>{1, 2, 4} << QList<int>{2, 4} << true;
    // Once the named source is there it replaces the hardware, and the flag is cleared for good.
    QTest::newRow("the named source comes: it alone")
        << true << "Virtual Keys:out" << all << QList<int>{3} << false;
    // The name is compared without the trailing client and port numbers, so 130:0 is found just as
    // 128:0 would be.
    QTest::newRow("the named source under another client number")
        << true << "Virtual Keys:out" << QList<int>{0, 1, 2} << QList<int>{0} << false;
    QTest::newRow("a named hardware source stays, the other goes")
        << true << "Digital Piano:Digital Piano MIDI 1" << all << QList<int>{4} << false;
    QTest::newRow("Midi Through only by name")
        << true << "Midi Through:Midi Through Port-0" << all << QList<int>{1} << false;
    // The text lacks the final " 1" of the real name. A search for part of a name would have found
    // index 2 alone; here the hardware goes on standing in.
    QTest::newRow("a name is matched whole, not in part")
        << true << "USB Keyboard:USB Keyboard MIDI" << all << QList<int>{2, 4} << true;
    QTest::newRow("a chosen source away: nothing")
        << false << "Virtual Keys:out" << QList<int>{1, 2, 4} << QList<int>{} << false;
    // With neither hardware nor a name wanted, nothing from ALSA is subscribed to.
    QTest::newRow("a JACK source chosen: nothing") << false << "" << all << QList<int>{} << false;
}

void TestInputs::alsaSourcesSubscribed() {
    QFETCH(bool, hardware);
    QFETCH(QString, name);
    QFETCH(QList<int>, present);
    QFETCH(QList<int>, chosen);
    QFETCH(bool, hardwareAfter);
    AlsaInput::Wanted wanted{hardware, name.toStdString()};
    QCOMPARE(chosenAmong(wanted, present), chosen);
    QCOMPARE(wanted.hardware, hardwareAfter);
}

// The same `wanted` goes through four looks in a row, and their order is the point: the second
// clears `hardware`, so the third, with the same sources as the first, finds nothing. The fourth
// finds the client again under its new number.
void TestInputs::hardwareStandsInUntilTheNamedSourceFirstComes() {
    AlsaInput::Wanted wanted{true, "Virtual Keys:out"};
    QCOMPARE(chosenAmong(wanted, {1, 2, 4}), (QList<int>{2, 4}));
    QCOMPARE(chosenAmong(wanted, {1, 2, 3, 4}), QList<int>{3});
    // From then on it is followed as a chosen source: away, nothing stands in for it.
    QCOMPARE(chosenAmong(wanted, {1, 2, 4}), QList<int>{});
    QCOMPARE(chosenAmong(wanted, {0, 1, 2, 4}), QList<int>{0});
}

void TestInputs::channelMessagesPassUnchanged_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("passes");

    QTest::newRow("note-on, channel 1") << QByteArray("90 3c 64") << true;
    // Though it means a release, this message is handed on as it came and not rewritten as a
    // note-off.
    QTest::newRow("note-on at velocity 0, channel 16") << QByteArray("9f 3c 00") << true;
    QTest::newRow("note-off, channel 10") << QByteArray("89 26 40") << true;
    QTest::newRow("key pressure") << QByteArray("a2 3c 20") << true;
    QTest::newRow("control change") << QByteArray("b3 07 7f") << true;
    // Program change and channel pressure have one data byte, the other channel messages two. The
    // length must fit the kind exactly, as the rows for short and long messages show.
    QTest::newRow("program change") << QByteArray("c4 0e") << true;
    QTest::newRow("channel pressure") << QByteArray("d5 33") << true;
    QTest::newRow("pitch bend") << QByteArray("e6 00 60") << true;
    QTest::newRow("system exclusive") << QByteArray("f0 7e 7f 09 01 f7") << false;
    QTest::newRow("song position") << QByteArray("f2 00 10") << false;
    QTest::newRow("clock") << QByteArray("f8") << false;
    QTest::newRow("active sensing") << QByteArray("fe") << false;
    QTest::newRow("reset") << QByteArray("ff") << false;
    QTest::newRow("note-on cut short") << QByteArray("90 3c") << false;
    QTest::newRow("program change too long") << QByteArray("c0 0e 01") << false;
    // The length is right here, but a data byte must be below 80 hex.
    QTest::newRow("status byte for data") << QByteArray("90 3c 90") << false;
    QTest::newRow("data without status") << QByteArray("3c 64") << false;
}

void TestInputs::channelMessagesPassUnchanged() {
    QFETCH(QByteArray, message);
    QFETCH(bool, passes);
    Fixture fixture;
    fixture.through.receive(1, bytesOf(message));
    // A refused message leaves the list empty; nothing is handed on in its place.
    QCOMPARE(fixture.handedOver, passes ? QList<QByteArray>{message} : QList<QByteArray>{});
}

void TestInputs::releaseGivesNoteOffsForHeldNotes_data() {
    QTest::addColumn<QStringList>("played");
    QTest::addColumn<int>("released"); // a source, or 0 for all of them (All Quiet, the end)
    QTest::addColumn<QList<QByteArray>>("noteOffs");

    QTest::newRow("note-off lets go") << QStringList{"1 90 3c 64", "1 80 3c 40"} << 1 << QList<QByteArray>{};
    QTest::newRow("note-on at velocity 0 lets go")
        << QStringList{"1 90 3c 64", "1 90 3c 00"} << 1 << QList<QByteArray>{};
    // The note-offs come sorted by channel and then by note, not in the order of playing: the drum
    // note 26 on channel 10 was played first and ends last. Each has the release velocity 40 hex.
    QTest::newRow("each note on its own channel")
        << QStringList{"1 99 26 7f", "1 90 3c 64", "1 90 40 64"} << 1
        << QList<QByteArray>{"80 3c 40", "80 40 40", "89 26 40"};
    // 81 is a note-off on the second channel, while the note is held on the first, so it is still
    // owed an end.
    QTest::newRow("a note-off on another channel holds on")
        << QStringList{"1 90 3c 64", "1 81 3c 40"} << 1 << QList<QByteArray>{"80 3c 40"};
    QTest::newRow("a note held twice ends once")
        << QStringList{"1 90 3c 64", "1 90 3c 50"} << 1 << QList<QByteArray>{"80 3c 40"};
    QTest::newRow("another source's notes stay")
        << QStringList{"1 90 3c 64", "2 90 3e 64"} << 1 << QList<QByteArray>{"80 3c 40"};
    // Sources are kept apart even on the same channel and note, so source 2 cannot end what source
    // 1 holds.
    QTest::newRow("another source's note-off does not let go")
        << QStringList{"1 90 3c 64", "2 80 3c 40"} << 1 << QList<QByteArray>{"80 3c 40"};
    // The pedal message of source 3 passes through, but it isn't a note, so the release sends
    // nothing for it.
    QTest::newRow("all sources") << QStringList{"1 90 3c 64", "2 92 3e 64", "3 b0 40 7f"} << 0
                                 << QList<QByteArray>{"80 3c 40", "82 3e 40"};
    QTest::newRow("a source that held nothing") << QStringList{"2 90 3e 64"} << 1 << QList<QByteArray>{};
}

void TestInputs::releaseGivesNoteOffsForHeldNotes() {
    QFETCH(QStringList, played);
    QFETCH(int, released);
    QFETCH(QList<QByteArray>, noteOffs);
    Fixture fixture;
    fixture.play(played);
    // Clears what playing itself handed over, so that only the release is compared.
    fixture.handedOver.clear();
    const auto release = [&] {
        // Source 0 in the table means releaseAll; other numbers name the one source to release.
        released == 0 ? fixture.through.releaseAll() : fixture.through.release(released);
    };
    release();
    QCOMPARE(fixture.handedOver, noteOffs);
    // Once released, nothing is held any more.
    fixture.handedOver.clear();
    release();
    QCOMPARE(fixture.handedOver, QList<QByteArray>{});
}

void TestInputs::keysChangeWhileAnySourceHoldsThem() {
    Fixture fixture;
    // Key 60 is pressed by source 1, then by source 2 on another channel, and released by source
    // 1. Each of these reports the key as held, even though it was already. Only release(2) brings
    // the false at the end.
    fixture.play({"1 90 3c 64", "2 95 3c 64", "1 80 3c 40", "1 90 22 64", "1 90 52 64", "1 90 51 64"});
    fixture.through.release(2);
    using Key = QPair<int, bool>;
    // Notes 34 and 82 are off the keyboard; 60 stays lit until its second source lets go.
    QCOMPARE(fixture.keys, (QList<Key>{{60, true}, {60, true}, {60, true}, {81, true}, {60, false}}));
}

void TestInputs::movedToOneChannel_data() {
    QTest::addColumn<QStringList>("played");
    QTest::addColumn<QList<QByteArray>>("out");
    QTest::addColumn<QList<QByteArray>>("noteOffs"); // at release
    // The channel is set to 9, counted from 0, so 90 goes out as 99 and the release sends 89. The
    // note that was already let go gets no second note-off.
    QTest::newRow("notes") << QStringList{"1 90 3c 64", "1 80 3c 40", "1 90 40 64"}
                           << QList<QByteArray>{"99 3c 64", "89 3c 40", "99 40 64"}
                           << QList<QByteArray>{"89 40 40"};
    QTest::newRow("every kind") << QStringList{"1 b3 40 7f", "1 c4 0e", "1 e6 00 60", "1 d5 33"}
                                << QList<QByteArray>{"b9 40 7f", "c9 0e", "e9 00 60", "d9 33"}
                                << QList<QByteArray>{};
    QTest::newRow("already there") << QStringList{"1 99 26 7f"} << QList<QByteArray>{"99 26 7f"}
                                   << QList<QByteArray>{"89 26 40"};
}

// With the channel set, every message moves to it; a note held when the choice is undone still ends
// where it went out.
void TestInputs::movedToOneChannel() {
    QFETCH(QStringList, played);
    QFETCH(QList<QByteArray>, out);
    QFETCH(QList<QByteArray>, noteOffs);
    Fixture fixture;
    fixture.through.setChannel(9);
    fixture.play(played);
    QCOMPARE(fixture.handedOver, out);
    fixture.through.setChannel(std::nullopt);
    // A note from source 2 shows that messages keep their own channel again. It isn't among the
    // expected note-offs because only source 1 is released afterwards.
    fixture.play({"2 90 30 64"});
    QCOMPARE(fixture.handedOver.last(), QByteArray("90 30 64"));
    fixture.handedOver.clear();
    // The book must hold the channel a note was sent to, not the one it came in on; otherwise this
    // note-off would go to channel 0 and leave the note sounding on 9.
    fixture.through.release(1);
    QCOMPARE(fixture.handedOver, noteOffs);
}

void TestInputs::expressionIsRead_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("read"); // "kind channel value", or empty for none
    // The low seven bits come first: 7f is 127 and 40 is 64, so the value is 127 + 64 * 128 =
    // 8319. The range is 0 to 16383, with the centre at 8192.
    QTest::newRow("bend, 14 bits") << QByteArray("e3 7f 40") << "bend 3 8319";
    QTest::newRow("bend fully down") << QByteArray("e0 00 00") << "bend 0 0";
    QTest::newRow("bend fully up") << QByteArray("ef 7f 7f") << "bend 15 16383";
    // The pedal is read as down or up, not by degree: values from 64 count as 1 and those below as
    // 0.
    QTest::newRow("pedal down at 64") << QByteArray("b1 40 40") << "pedal 1 1";
    QTest::newRow("pedal up at 63") << QByteArray("b1 40 3f") << "pedal 1 0";
    QTest::newRow("modulation") << QByteArray("b9 01 22") << "modulation 9 34";
    QTest::newRow("volume is not expression") << QByteArray("b0 07 64") << "";
    QTest::newRow("note") << QByteArray("90 3c 64") << "";
    QTest::newRow("short") << QByteArray("e0 00") << "";
}

// The window shows the pedal, bend and wheel that the input plays; nothing else reads as them.
void TestInputs::expressionIsRead() {
    QFETCH(QByteArray, message);
    QFETCH(QString, read);
    const std::vector<std::uint8_t> bytes = bytesOf(message);
    const std::optional<ExpressionMessage> expression = readInputExpression(bytes);
    QString got;
    if (expression) {
        // Indexed by the enum's numeric value, so these names must stay in the order of the
        // enumerators.
        const char* kinds[] = {"bend", "pedal", "modulation"};
        got = QString("%1 %2 %3")
                  .arg(kinds[int(expression->kind)])
                  .arg(expression->channel)
                  .arg(expression->value);
    }
    // When nothing was read, `got` is still empty and matches the empty text in the table.
    QCOMPARE(got, read);
}

void TestInputs::pedalAndWheelsAreWatched() {
    Fixture fixture;
    QList<QByteArray> seen;
    fixture.through.watchExpression([&seen](auto message) { seen << hex(message); });
    fixture.play({"1 b0 40 7f", "1 b0 07 64", "1 b2 01 30", "1 90 3c 64", "1 e0 00 50", "1 b0 40 00"});
    // The volume change and the note are passed on but not shown to the watcher. The others arrive
    // in the order played.
    QCOMPARE(seen, (QList<QByteArray>{"b0 40 7f", "b2 01 30", "e0 00 50", "b0 40 00"}));
    seen.clear();
    fixture.through.setChannel(3);
    fixture.play({"1 b0 40 7f"});
    // The watcher sees the message after its move to the set channel, b3 and not b0.
    QCOMPARE(seen, QList<QByteArray>{"b3 40 7f"});
}

// Two threads send into one PassThrough at the same time. The Fixture's lists have no lock of
// their own, so the test relies on the messages being handed over one at a time.
void TestInputs::sourcesOnManyThreadsKeepTheirOrder() {
    Fixture fixture;
    constexpr int notes = 100;
    const auto play = [&](int source) {
        for (int note = 0; note < notes; ++note) {
            // The source number doubles as the channel, giving 91 or 92 as the status. That is how
            // each message is traced to its thread later.
            const std::array<std::uint8_t, 3> on{static_cast<std::uint8_t>(MidiStatus::NoteOn | source),
                                                 static_cast<std::uint8_t>(note), 100};
            fixture.through.receive(source, on);
        }
    };
    std::thread first(play, 1);
    std::thread second(play, 2);
    // Both threads must have ended before the lists are read, and before the fixture they refer to
    // goes away.
    first.join();
    second.join();
    for (const int channel : {1, 2}) {
        QList<QByteArray> fromSource;
        for (const QByteArray& message : std::as_const(fixture.handedOver)) {
            // The two threads' messages may be mixed in any way, so each source is picked out by
            // its status byte and its order checked alone.
            if (message.startsWith("9" + QByteArray::number(channel)))
                fromSource << message;
        }
        // Comes before the loop, which would otherwise read past the end of the list if a message
        // were lost.
        QCOMPARE(fromSource.size(), notes);
        // The note is the second pair of digits, at positions 3 and 4: "91 3c 64" gives 3c, which
        // is 60.
        for (int note = 0; note < notes; ++note)
            QCOMPARE(fromSource[note].mid(3, 2).toInt(nullptr, 16), note);
    }
    // The book saw all of them, whatever the threads' interleaving.
    fixture.handedOver.clear();
    fixture.through.releaseAll();
    // Both sources hold the notes 0 to 99 on different channels, so 200 separate note-offs are
    // due.
    QCOMPARE(fixture.handedOver.size(), 2 * notes);
}

QTEST_GUILESS_MAIN(TestInputs)
#include "test_inputs.moc"
