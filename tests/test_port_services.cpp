/*
 * Checks the text form of a port's service, the reading of ALSA announce events, the passing on of
 * port changes to listeners, and the report of dropped input. The announce events are built by
 * hand and the flood's times are passed in, so neither needs a live sequencer or a real wait. The
 * table-driven tests take their rows from the slot of the same name ending in _data, which Qt Test
 * runs first.
 */
#include "midi/MidiPort.h"
#include "ports/InputFlood.h"
#include "ports/PortAnnouncements.h"
#include "ports/alsa/AlsaAnnouncements.h"
#include "tests/CapturedStderr.h"

#include <QTest>

#include <atomic>
#include <optional>

// Lets values of these two types be held in a QVariant, which is how table columns and QFETCH
// carry them.
Q_DECLARE_METATYPE(PortService)
Q_DECLARE_METATYPE(AlsaAnnouncement::Kind)

namespace {

// An event as the sequencer's system client sends it from its announce port.
snd_seq_event_t announced(snd_seq_event_type_t type, int client, int port) {
    // Zeroed first, so the fields a test does not set hold no leftover stack bytes.
    snd_seq_event_t event{};
    event.type = type;
    event.source.client = SND_SEQ_CLIENT_SYSTEM;
    event.source.port = SND_SEQ_PORT_SYSTEM_ANNOUNCE;
    // The sequencer's address fields are single bytes, so only 0 to 255 survives the cast; a port
    // of -1 would arrive as 255.
    event.data.addr.client = static_cast<unsigned char>(client);
    event.data.addr.port = static_cast<unsigned char>(port);
    return event;
}

} // namespace

class TestPortServices : public QObject {
    Q_OBJECT

private slots:
    void storedServiceIsRead_data();
    void storedServiceIsRead();
    void everyServiceReadsBackAsItIsStored();
    void alsaAnnouncementsAreRead_data();
    void alsaAnnouncementsAreRead();
    void otherEventsAreNoAnnouncement();
    void aListenerLetGoOfHearsNoMore();
    void aFloodIsToldOnceItIsOver();
};

// The service as choices.conf files written so far hold it ("api=..."), and as tests and hand-edited
// files spell it.
void TestPortServices::storedServiceIsRead_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<PortService>("service");
    QTest::newRow("ALSA") << "ALSA" << PortService::Alsa;
    QTest::newRow("Jack, as the lists show it") << "Jack" << PortService::Jack;
    QTest::newRow("JACK") << "JACK" << PortService::Jack;
    QTest::newRow("alsa") << "alsa" << PortService::Alsa;
    QTest::newRow("built-in") << "built-in" << PortService::BuiltIn;
    // Unknown is the answer for whatever text matches no service, the empty text included; reading
    // has no separate error.
    QTest::newRow("empty, as stored beside kind=none") << "" << PortService::Unknown;
    QTest::newRow("a service this program does not know") << "CoreMidi" << PortService::Unknown;
    // The whole name has to match: "Ja" must not pass for Jack.
    QTest::newRow("a part of a name") << "Ja" << PortService::Unknown;
}

void TestPortServices::storedServiceIsRead() {
    QFETCH(QString, stored);
    QFETCH(PortService, service);
    QCOMPARE(serviceFromText(stored.toStdString()), service);
}

void TestPortServices::everyServiceReadsBackAsItIsStored() {
    for (const PortService service : {PortService::Alsa, PortService::Jack, PortService::BuiltIn}) {
        // An empty text reads back as Unknown, so a service stored that way would be lost.
        QVERIFY(!serviceText(service).empty());
        QCOMPARE(serviceFromText(serviceText(service)), service);
    }
    QCOMPARE(QString::fromStdString(std::string(serviceText(PortService::Unknown))), QString());
    // The lists show the service as they always have.
    QCOMPARE(QString::fromStdString(portLine(2, {PortService::Jack, "dump:input"})), "2  Jack  dump:input");
}

void TestPortServices::alsaAnnouncementsAreRead_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<AlsaAnnouncement::Kind>("kind");
    QTest::addColumn<int>("client");
    QTest::addColumn<int>("port");
    using Kind = AlsaAnnouncement::Kind;
    // A port of -1 stands for the client as a whole, which sets this row apart from the next,
    // where port 0 of client 128 starts.
    QTest::newRow("a client starts") << int(SND_SEQ_EVENT_CLIENT_START) << Kind::Started << 128 << -1;
    QTest::newRow("a port starts") << int(SND_SEQ_EVENT_PORT_START) << Kind::Started << 128 << 0;
    QTest::newRow("a port exits") << int(SND_SEQ_EVENT_PORT_EXIT) << Kind::Exited << 129 << 2;
    QTest::newRow("a client exits") << int(SND_SEQ_EVENT_CLIENT_EXIT) << Kind::Exited << 129 << -1;
    QTest::newRow("a port changes") << int(SND_SEQ_EVENT_PORT_CHANGE) << Kind::Changed << 130 << 1;
    QTest::newRow("a client changes") << int(SND_SEQ_EVENT_CLIENT_CHANGE) << Kind::Changed << 130 << -1;
}

void TestPortServices::alsaAnnouncementsAreRead() {
    QFETCH(int, type);
    QFETCH(AlsaAnnouncement::Kind, kind);
    QFETCH(int, client);
    QFETCH(int, port);
    // A client's announcement names a port 0, which means nothing.
    const std::optional<AlsaAnnouncement> heard =
        readAnnouncement(announced(static_cast<snd_seq_event_type_t>(type), client, port < 0 ? 0 : port));
    // QVERIFY leaves the function when it fails, so the reads through the optional below happen
    // only when it holds a value.
    QVERIFY(heard);
    QCOMPARE(heard->kind, kind);
    QCOMPARE(heard->client, client);
    QCOMPARE(heard->port, port);
}

void TestPortServices::otherEventsAreNoAnnouncement() {
    // A subscription notice from the announce port, and a port start sent by another client.
    QVERIFY(!readAnnouncement(announced(SND_SEQ_EVENT_PORT_SUBSCRIBED, 128, 0)));
    // Same type and address as the accepted "a port starts" row; only the sender differs, so the
    // source alone must get it turned down.
    snd_seq_event_t forged = announced(SND_SEQ_EVENT_PORT_START, 128, 0);
    forged.source.client = 128;
    QVERIFY(!readAnnouncement(forged));
    snd_seq_event_t note{};
    note.type = SND_SEQ_EVENT_NOTEON;
    note.source.client = 128;
    QVERIFY(!readAnnouncement(note));
}

void TestPortServices::aListenerLetGoOfHearsNoMore() {
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    auto listeningFirst = PortAnnouncements::listen([&first] { ++first; });
    auto listeningSecond = PortAnnouncements::listen([&second] { ++second; });
    PortAnnouncements::announce();
    QCOMPARE(first.load(), 1);
    QCOMPARE(second.load(), 1);
    // The handle returned by listen() keeps the callback registered; resetting it ends that, so
    // the next announcement reaches only the second listener: 1 and 2.
    listeningFirst.reset();
    PortAnnouncements::announce();
    QCOMPARE(first.load(), 1);
    QCOMPARE(second.load(), 2);
}

// What an input drops is told once the flood has been calm for a while: one line with how many and
// why, not one a drop; more drops put the line off, a later flood gets a line of its own, and what is
// left at the end is told then.
void TestPortServices::aFloodIsToldOnceItIsOver() {
    using namespace std::chrono_literals;
    using Time = std::optional<InputFlood::Clock::time_point>;
    // In place before the flood exists, so what it prints is caught from the start.
    CapturedStderr captured;
    InputFlood flood("velorin:in");
    // An arbitrary moment on the flood's clock; the steps below are offsets from it.
    const InputFlood::Clock::time_point start{1h};
    // look() returns when it next needs calling, or nothing when no report is pending.
    QCOMPARE(flood.look(start), Time());
    for (int i = 0; i < 5000; ++i)
        flood.dropped();
    // The wait counts from the look that finds new drops, as dropped() is given no time.
    QCOMPARE(flood.look(start), Time(start + InputFlood::calm));
    flood.dropped();
    QCOMPARE(flood.look(start + 500ms), Time(start + 500ms + InputFlood::calm));
    // No drop since the last look, so the deadline stays where it was. This holds only while calm
    // is longer than 900 ms; otherwise the line would be due here already.
    QCOMPARE(flood.look(start + 1400ms), Time(start + 500ms + InputFlood::calm));
    // Exactly at the deadline the line is told and nothing stays pending.
    QCOMPARE(flood.look(start + 500ms + InputFlood::calm), Time());
    QCOMPARE(flood.look(start + 10s), Time());
    for (int i = 0; i < 7; ++i)
        flood.dropped();
    QVERIFY(flood.look(start + 11s));
    // The seven drops are still waiting for calm, so finish() tells them at once; the second call
    // finds nothing left and must add no line.
    flood.finish();
    flood.finish();
    const QString why = ": they came faster than it could pass them on, far faster than a MIDI cable "
                        "carries them (about 1,000 a second)\n";
    // The first count is 5000 + 1, as the late drop joined the flood still pending; the second
    // starts again from zero.
    QCOMPARE(captured.text(), "velorin: the MIDI input velorin:in dropped 5001 messages" + why +
                                  "velorin: the MIDI input velorin:in dropped 7 messages" + why);
}

QTEST_GUILESS_MAIN(TestPortServices)
#include "test_port_services.moc"
