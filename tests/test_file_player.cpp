#include "inputs/FilePlayer.h"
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

struct Fixture {
    Received received;
    FilePlayer player{std::make_unique<SharedOutput>(received), [this](int note, bool held) {
                          const std::lock_guard lock(received.mutex);
                          received.keys << qMakePair(note, held);
                      }};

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
    // The channels it used get the pedal lifted at the end; no note was left held.
    QCOMPARE(fixture.received.messages, (QList<QByteArray>{"c1 05", "91 3c 64", "92 40 5a", "81 3c 00",
                                                           "82 40 00", "b1 40 00", "b2 40 00"}));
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
