#include "inputs/FilePlayer.h"
#include "midi/MidiChannel.h"
#include "midi/MidiOutput.h"
#include "midi/MidiService.h"

#include <QDeadlineTimer>
#include <QTest>

#include <mutex>

using namespace std::chrono_literals;

namespace {

// Every message that reaches the output, as hex, with the moment it arrived; any thread may send.
struct Received {
    std::mutex mutex;
    QList<QByteArray> messages;
    QList<std::chrono::steady_clock::time_point> at;
    QList<DueTime> due; // each message's moment, when it came with one
    QList<QPair<int, bool>> keys;

    QList<QByteArray> snapshot() {
        const std::lock_guard lock(mutex);
        return messages;
    }
};

class SharedOutput final : public MidiOutput {
public:
    explicit SharedOutput(Received& received)
        : received_(received) {}
    bool send(std::span<const std::uint8_t> message) override { return take(message, std::nullopt); }
    bool sendAt(std::span<const std::uint8_t> message, std::chrono::steady_clock::time_point due) override {
        return take(message, due);
    }
    std::string name() const override { return "shared"; }

private:
    bool take(std::span<const std::uint8_t> message, DueTime due) {
        const std::lock_guard lock(received_.mutex);
        received_.messages << QByteArray(reinterpret_cast<const char*>(message.data()),
                                         qsizetype(message.size()))
                                  .toHex(' ');
        received_.at << std::chrono::steady_clock::now();
        received_.due << due;
        return true;
    }

    Received& received_;
};

MidiEvent at(std::uint64_t ms, std::initializer_list<std::uint8_t> bytes) {
    MidiEvent result{ms * 1000, {}, std::uint8_t(bytes.size())};
    std::copy(bytes.begin(), bytes.end(), result.bytes.begin());
    return result;
}

MidiEvent at(std::uint64_t ms, const QByteArray& hexBytes) {
    const QByteArray raw = QByteArray::fromHex(hexBytes);
    MidiEvent result{ms * 1000, {}, std::uint8_t(raw.size())};
    std::copy(raw.begin(), raw.end(), result.bytes.begin());
    return result;
}

// The window's own messages, into the same output as the file's, so that their order shows: the window's
// device plays into `received`, with the window's settings back at their start.
struct Fixture {
    Received received;
    FilePlayer player{std::make_unique<SharedOutput>(received), [this](int note, bool held) {
                          const std::lock_guard lock(received.mutex);
                          received.keys << qMakePair(note, held);
                      }};

    Fixture() {
        setMidiDevice(MidiDeviceId, [this] { return std::make_unique<SharedOutput>(received); });
        MidiMessage = {};
        Loudness = 100;
        OpenMidiOutput();
    }
    ~Fixture() {
        player.stop();
        setMidiDevice(MidiDeviceId, nullptr);
        MidiOut = nullptr;
    }

    // Waits until `count` messages have arrived, for at most 10 s.
    bool waitFor(qsizetype count) {
        const QDeadlineTimer deadline(10s);
        while (received.snapshot().size() < count) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(5);
        }
        return true;
    }
};

} // namespace

class TestFilePlayer : public QObject {
    Q_OBJECT

private slots:
    void playsInOrderAtTheirTimes();
    void stopEndsEveryNoteAndLiftsThePedal();
    void aSecondFileReplacesTheFirst();
    void theEndOfTheFileLeavesNoNoteSounding();
    void whatTheFileChangedIsPutBack_data();
    void whatTheFileChangedIsPutBack();
    void eachMessageCarriesItsMomentInTheFile();
};

void TestFilePlayer::playsInOrderAtTheirTimes() {
    Fixture fixture;
    const auto start = std::chrono::steady_clock::now();
    fixture.player.play({at(0, {0xC1, 5}), at(30, {0x91, 60, 100}), at(30, {0x92, 64, 90}),
                         at(80, {0x81, 60, 0}), at(120, {0x82, 64, 0})});
    QVERIFY(fixture.waitFor(5));
    const QDeadlineTimer deadline(5s);
    while (fixture.player.playing() && !deadline.hasExpired())
        QTest::qWait(5);
    QVERIFY(!fixture.player.playing());
    const std::lock_guard lock(fixture.received.mutex);
    // The channels it used get the pedal lifted at the end, and channel 2 the window's program again; no
    // note was left held.
    QCOMPARE(fixture.received.messages, (QList<QByteArray>{"c1 05", "91 3c 64", "92 40 5a", "81 3c 00",
                                                           "82 40 00", "b1 40 00", "c1 00", "b2 40 00"}));
    // None early: the thread waits for each message's moment.
    const std::array<int, 5> due{0, 30, 30, 80, 120};
    for (std::size_t i = 0; i < due.size(); ++i)
        QVERIFY(fixture.received.at[qsizetype(i)] - start >= std::chrono::milliseconds(due[i]));
    QCOMPARE(fixture.received.keys,
             (QList<QPair<int, bool>>{{60, true}, {64, true}, {60, false}, {64, false}}));
}

void TestFilePlayer::stopEndsEveryNoteAndLiftsThePedal() {
    Fixture fixture;
    fixture.player.play({at(0, {0x90, 60, 100}), at(0, {0xB3, 64, 127}), at(0, {0x93, 40, 80}),
                         at(0, {0x90, 62, 100}), at(0, {0x80, 62, 0}), at(60'000, {0x80, 60, 0})});
    QVERIFY(fixture.waitFor(5));
    QVERIFY(fixture.player.playing());
    fixture.player.stop();
    QVERIFY(!fixture.player.playing());
    const std::lock_guard lock(fixture.received.mutex);
    QCOMPARE(fixture.received.messages.mid(5),
             (QList<QByteArray>{"80 3c 40", "83 28 40", "b0 40 00", "b3 40 00"}));
    QCOMPARE(fixture.received.keys.mid(4), (QList<QPair<int, bool>>{{60, false}, {40, false}}));
}

void TestFilePlayer::aSecondFileReplacesTheFirst() {
    Fixture fixture;
    fixture.player.play({at(0, {0x90, 60, 100}), at(60'000, {0x80, 60, 0})});
    QVERIFY(fixture.waitFor(1));
    fixture.player.play({at(0, {0x95, 70, 100}), at(10, {0x85, 70, 0})});
    QVERIFY(fixture.waitFor(5));
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.player.playing(), 5000);
    QCOMPARE(fixture.received.snapshot(),
             (QList<QByteArray>{"90 3c 64", "80 3c 40", "b0 40 00", "95 46 64", "85 46 00", "b5 40 00"}));
}

void TestFilePlayer::theEndOfTheFileLeavesNoNoteSounding() {
    // A file that ends with a note on: it is ended with the file.
    Fixture fixture;
    fixture.player.play({at(0, {0x90, 60, 100}), at(5, {0x90, 62, 100})});
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.player.playing(), 5000);
    QCOMPARE(fixture.received.snapshot(),
             (QList<QByteArray>{"90 3c 64", "90 3e 64", "80 3c 40", "80 3e 40", "b0 40 00"}));
}

namespace {

enum class Ending { AtItsEnd, Stopped, AllQuiet };

// The window sends `message` (hex) as its own controls would, on the message's channel.
void sendFromWindow(const QByteArray& message) {
    const QByteArray raw = QByteArray::fromHex(message);
    const auto status = std::uint8_t(raw[0]);
    const int data1 = std::uint8_t(raw[1]);
    const int data2 = raw.size() > 2 ? std::uint8_t(raw[2]) : 0;
    SetChannel(MidiStatus::channel(status));
    switch (MidiStatus::kind(status)) {
    case MidiStatus::ProgramChange:
        SendProgramChange(data1);
        break;
    case MidiStatus::ControlChange:
        SendControlChange(data1, data2);
        break;
    case MidiStatus::PitchBend:
        SendPitchBend(bendValue(data1, data2));
        break;
    default:
        QFAIL("the window sends no such message");
    }
}

const QList<QByteArray> theIssuesFile{"c0 13", "b0 07 20", "e0 00 00", "90 3c 64"};

} // namespace

void TestFilePlayer::whatTheFileChangedIsPutBack_data() {
    QTest::addColumn<QList<QByteArray>>("window"); // what the window sent before the file
    QTest::addColumn<QList<QByteArray>>("file");   // all at the file's start
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QList<QByteArray>>("after"); // what follows the file's messages

    QList<QByteArray> quiet;
    for (int note = 35; note <= 81; ++note)
        quiet << "80 " + QByteArray::number(note, 16) + " 64";
    const QList<QByteArray> putBack{"b0 40 00", "c0 00", "b0 07 64", "e0 00 40"};

    QTest::newRow("program, volume, bend: at its end")
        << QList<QByteArray>{} << theIssuesFile << Ending::AtItsEnd
        << QList<QByteArray>{"80 3c 40"} + putBack;
    QTest::newRow("program, volume, bend: stopped")
        << QList<QByteArray>{} << theIssuesFile << Ending::Stopped << QList<QByteArray>{"80 3c 40"} + putBack;
    // The window's 47 note-offs first; the file's bend is put back, so All Quiet centres nothing more.
    QTest::newRow("program, volume, bend: All Quiet")
        << QList<QByteArray>{} << theIssuesFile << Ending::AllQuiet
        << quiet + QList<QByteArray>{"80 3c 40"} + putBack;
    QTest::newRow("the row's bank and program")
        << QList<QByteArray>{"b0 00 08", "b0 20 01", "c0 28"} << QList<QByteArray>{"c0 13"} << Ending::Stopped
        << QList<QByteArray>{"b0 40 00", "b0 00 08", "b0 20 01", "c0 28"};
    QTest::newRow("the file's bank, none in the row")
        << QList<QByteArray>{"c0 28"} << QList<QByteArray>{"b0 00 05", "c0 13"} << Ending::AtItsEnd
        << QList<QByteArray>{"b0 40 00", "b0 00 00", "b0 20 00", "c0 28"};
    QTest::newRow("the bank alone") << QList<QByteArray>{} << QList<QByteArray>{"b0 20 02"}
                                    << Ending::AtItsEnd
                                    << QList<QByteArray>{"b0 40 00", "b0 00 00", "b0 20 00", "c0 00"};
    QTest::newRow("pedal down, the window's up") << QList<QByteArray>{} << QList<QByteArray>{"b0 40 7f"}
                                                 << Ending::Stopped << QList<QByteArray>{"b0 40 00"};
    QTest::newRow("pedal up, the window's down")
        << QList<QByteArray>{"b0 40 7f"} << QList<QByteArray>{"b0 40 00"} << Ending::AtItsEnd
        << QList<QByteArray>{"b0 40 7f"};
    QTest::newRow("the window's pedal down, the file's notes alone")
        << QList<QByteArray>{"b0 40 7f"} << QList<QByteArray>{"90 3c 64", "80 3c 40"} << Ending::AtItsEnd
        << QList<QByteArray>{};
    QTest::newRow("modulation") << QList<QByteArray>{"b0 01 2a"} << QList<QByteArray>{"b0 01 7f"}
                                << Ending::AtItsEnd << QList<QByteArray>{"b0 40 00", "b0 01 2a"};
    QTest::newRow("the bend the window holds")
        << QList<QByteArray>{"e0 10 4e"} << QList<QByteArray>{"e0 00 00"} << Ending::Stopped
        << QList<QByteArray>{"b0 40 00", "e0 10 4e"};
    // Nothing for what the file set as the window has it, set back itself or reset.
    QTest::newRow("as the window has it") << QList<QByteArray>{"c0 28", "b0 01 2a"}
                                          << QList<QByteArray>{"c0 28", "b0 01 2a", "b0 07 64", "e0 00 40"}
                                          << Ending::AtItsEnd << QList<QByteArray>{"b0 40 00"};
    QTest::newRow("set back by the file")
        << QList<QByteArray>{}
        << QList<QByteArray>{"c0 13", "c0 00", "e0 00 00", "e0 00 40", "b0 07 20", "b0 07 64"}
        << Ending::AtItsEnd << QList<QByteArray>{"b0 40 00"};
    QTest::newRow("reset all controllers")
        << QList<QByteArray>{} << QList<QByteArray>{"e0 00 00", "b0 01 7f", "b0 79 00"} << Ending::AllQuiet
        << quiet + QList<QByteArray>{"b0 40 00"};
    // Each channel on its own, in order, the window's bank and program on every one.
    QTest::newRow("channels 3 and 16")
        << QList<QByteArray>{"c0 28"} << QList<QByteArray>{"c2 13", "bf 07 20", "ef 7f 7f", "92 40 64"}
        << Ending::Stopped
        << QList<QByteArray>{"82 40 40", "b2 40 00", "c2 28", "bf 40 00", "bf 07 64", "ef 00 40"};
}

// When a file ends, is stopped or All Quiet stops it, every channel it used gets the pedal up (unless the
// window holds it down) and what the file changed back as the window has it, in one order.
void TestFilePlayer::whatTheFileChangedIsPutBack() {
    QFETCH(QList<QByteArray>, window);
    QFETCH(QList<QByteArray>, file);
    QFETCH(Ending, ending);
    QFETCH(QList<QByteArray>, after);

    Fixture fixture;
    for (const QByteArray& message : window)
        sendFromWindow(message);
    SetChannel(0);
    QCOMPARE(fixture.received.snapshot(), window);
    MidiEvents events;
    for (const QByteArray& message : file)
        events.push_back(at(0, message));
    // Stopped before its end: a last message far off.
    if (ending != Ending::AtItsEnd)
        events.push_back(at(60'000, "80 3c 40"));
    fixture.player.play(std::move(events));
    QVERIFY(fixture.waitFor(window.size() + file.size()));
    switch (ending) {
    case Ending::AtItsEnd:
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.player.playing(), 5000);
        break;
    case Ending::Stopped:
        fixture.player.stop();
        break;
    case Ending::AllQuiet:
        // As the window's button: its own note-offs, the file stopped, then the bends left off centre.
        SendAllQuiet();
        fixture.player.stop();
        CentreBendsLeftOffCentre();
        break;
    }
    QVERIFY(!fixture.player.playing());
    QCOMPARE(fixture.received.snapshot(), window + file + after);
}

// An output that places messages in time gets each file message's moment: the file's own spacing to the
// microsecond, however late the thread woke, and never a moment still to come. The notes and pedals
// it ends on its way out go at once.
void TestFilePlayer::eachMessageCarriesItsMomentInTheFile() {
    Fixture fixture;
    fixture.player.play({at(0, {0x90, 60, 100}), at(30, {0x90, 64, 90}), at(30, {0x80, 60, 0}),
                         at(95, {0x80, 64, 0}), at(97, {0x90, 67, 80}), at(60'000, {0x80, 67, 0})});
    QVERIFY(fixture.waitFor(5));
    fixture.player.stop();
    const std::lock_guard lock(fixture.received.mutex);
    QCOMPARE(fixture.received.messages.size(), 7); // the held note ended, the pedal lifted
    for (qsizetype i = 0; i < 5; ++i) {
        QVERIFY2(fixture.received.due[i].has_value(), qPrintable(QString::number(i)));
        QVERIFY(*fixture.received.due[i] <= fixture.received.at[i]);
    }
    const auto first = *fixture.received.due[0];
    const std::array<std::chrono::microseconds, 5> moments{0us, 30ms, 30ms, 95ms, 97ms};
    for (std::size_t i = 0; i < moments.size(); ++i)
        QCOMPARE(*fixture.received.due[qsizetype(i)] - first, moments[i]);
    QVERIFY(!fixture.received.due[5].has_value());
    QVERIFY(!fixture.received.due[6].has_value());
}

QTEST_GUILESS_MAIN(TestFilePlayer)
#include "test_file_player.moc"
