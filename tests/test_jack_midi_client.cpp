#include "ports/JackMidiClient.h"
#include "ports/PortAnnouncements.h"
#include "tests/JackTestServer.h"

#include <QTest>

#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A receiving client with one MIDI input port, "<name>:input", counting the messages it gets. It runs
// from the start, or from start() on.
class Sink {
public:
    explicit Sink(const char* name, bool running = true)
        : client_(jack_client_open(name, JackNoStartServer, nullptr)) {
        if (!client_)
            return;
        port_ = jack_port_register(client_, "input", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &Sink::process, this);
        if (running)
            start();
    }
    ~Sink() {
        if (client_)
            jack_client_close(client_);
    }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    bool ready() const { return client_ && port_; }
    bool start() { return jack_activate(client_) == 0; }
    int received() const { return received_.load(); }
    // Gives the port another short name, keeping its connections, as a patchbay does.
    bool rename(const char* name) { return jack_port_rename(client_, port_, name) == 0; }

private:
    static int process(jack_nframes_t frames, void* self) {
        auto& sink = *static_cast<Sink*>(self);
        void* buffer = jack_port_get_buffer(sink.port_, frames);
        sink.received_ += static_cast<int>(jack_midi_get_event_count(buffer));
        return 0;
    }

    jack_client_t* client_;
    jack_port_t* port_ = nullptr;
    std::atomic<int> received_{0};
};

// A receiving client that keeps, for each message it gets, the frame it was written at (the cycle's first
// frame and the offset in the period) and its first two bytes.
class FrameSink {
public:
    struct Event {
        jack_nframes_t frame;
        std::uint8_t status, data;
    };

    explicit FrameSink(const char* name)
        : client_(jack_client_open(name, JackNoStartServer, nullptr)) {
        if (!client_)
            return;
        port_ = jack_port_register(client_, "input", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &FrameSink::process, this);
        jack_activate(client_);
    }
    ~FrameSink() {
        if (client_)
            jack_client_close(client_);
    }
    FrameSink(const FrameSink&) = delete;
    FrameSink& operator=(const FrameSink&) = delete;

    bool ready() const { return client_ && port_; }
    int received() const { return count_.load(std::memory_order_acquire); }
    // The first received() events.
    const Event& operator[](int i) const { return events_[static_cast<std::size_t>(i)]; }

private:
    static int process(jack_nframes_t frames, void* self) {
        auto& sink = *static_cast<FrameSink*>(self);
        void* buffer = jack_port_get_buffer(sink.port_, frames);
        const jack_nframes_t first = jack_last_frame_time(sink.client_);
        int count = sink.count_.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < jack_midi_get_event_count(buffer); ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0 || event.size < 2 ||
                count == static_cast<int>(sink.events_.size()))
                continue;
            sink.events_[static_cast<std::size_t>(count++)] = {first + event.time, event.buffer[0],
                                                               event.buffer[1]};
        }
        sink.count_.store(count, std::memory_order_release);
        return 0;
    }

    jack_client_t* client_;
    jack_port_t* port_ = nullptr;
    std::array<Event, 256> events_{};
    std::atomic<int> count_{0};
};

// libjack names a client's notification socket after the client alone, not its server: a client
// named as the program's would take the socket of a Velorin running beside the test, on any server.
std::string ownClientName() {
    return "client-test-" + std::to_string(QCoreApplication::applicationPid());
}

void sendNotes(JackMidiClient& client, int count) {
    for (int i = 0; i < count; ++i) {
        const std::array<std::uint8_t, 3> noteOn{0x90, static_cast<std::uint8_t>(35 + i % 47), 100};
        QVERIFY(client.send(noteOn));
    }
}

} // namespace

// Runs against a JACK server of its own (JackTestServer).
class TestJackMidiClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyMessageSentBeforeClosingArrives();
    void connectingElsewhereMovesTheConnection();
    void aMissingDestinationIsAnError();
    void noServerNoClient();
    void portsThatComeAndGoAreAnnounced_data();
    void portsThatComeAndGoAreAnnounced();
    void timedMessagesLandAtTheirFrames();
    void whatWasSentBeforeThePortIsDropped();
    void aPortIsADestinationOnceItsProgramRuns();
    void aRenamedDestinationKeepsTheConnection();
    void aClientWhoseServerWentIsNotTouched_data();
    void aClientWhoseServerWentIsNotTouched();

private:
    JackTestServer server_{"test", 512};
};

void TestJackMidiClient::initTestCase() {
    // libjack's own lines (no server yet, an unknown port) are expected here.
    const auto quiet = [](const char*) {};
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    server_.start(true);
}

void TestJackMidiClient::cleanupTestCase() {
    server_.stop();
}

// Many quick rounds of open, send, close, as switching outputs and quitting do: the messages of
// each round, the last ones (an All Quiet's note-offs) included, reach the destination, and closing
// while the server's cycle runs never touches freed memory.
void TestJackMidiClient::everyMessageSentBeforeClosingArrives() {
    Sink sink("sink");
    QVERIFY(sink.ready());
    constexpr int rounds = 100, perRound = 40;
    for (int round = 0; round < rounds; ++round) {
        std::unique_ptr<JackMidiClient> client = JackMidiClient::connect(ownClientName());
        QVERIFY(client);
        QCOMPARE(QString::fromStdString(client->connectTo("sink:input")), QString());
        sendNotes(*client, perRound);
    }
    QTRY_COMPARE_WITH_TIMEOUT(sink.received(), rounds * perRound, 2000);
}

void TestJackMidiClient::connectingElsewhereMovesTheConnection() {
    Sink first("first"), second("second");
    QVERIFY(first.ready() && second.ready());
    std::unique_ptr<JackMidiClient> client = JackMidiClient::connect(ownClientName());
    QVERIFY(client);
    const std::vector<std::string> listed = client->destinations();
    QVERIFY(std::find(listed.begin(), listed.end(), "first:input") != listed.end());
    QVERIFY(std::find(listed.begin(), listed.end(), "second:input") != listed.end());

    QCOMPARE(QString::fromStdString(client->connectTo("first:input")), QString());
    sendNotes(*client, 3);
    QTRY_COMPARE(first.received(), 3);
    QCOMPARE(QString::fromStdString(client->connectTo("second:input")), QString());
    sendNotes(*client, 5);
    QTRY_COMPARE(second.received(), 5);
    client.reset();
    QCOMPARE(first.received(), 3);
}

void TestJackMidiClient::aMissingDestinationIsAnError() {
    std::unique_ptr<JackMidiClient> client = JackMidiClient::connect(ownClientName());
    QVERIFY(client);
    QVERIFY(!client->connectTo("nobody:input").empty());
}

void TestJackMidiClient::noServerNoClient() {
    qputenv("JACK_DEFAULT_SERVER", server_.name() + "-absent");
    const bool none = JackMidiClient::connect(ownClientName()) == nullptr;
    qputenv("JACK_DEFAULT_SERVER", server_.name());
    QVERIFY(none);
}

void TestJackMidiClient::portsThatComeAndGoAreAnnounced_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("a peer comes") << "comes";
    QTest::newRow("a peer goes") << "goes";
    QTest::newRow("a peer's port is renamed") << "renamed";
}

// What the server says of other clients' ports reaches the program's followers through any client of
// ours. The peer that goes or is renamed was there before our client connected, so nothing of its
// coming is heard.
void TestJackMidiClient::portsThatComeAndGoAreAnnounced() {
    QFETCH(QString, change);
    std::unique_ptr<Sink> peer;
    if (change != "comes") {
        peer = std::make_unique<Sink>("announced-peer");
        QVERIFY(peer->ready());
    }
    std::unique_ptr<JackMidiClient> client = JackMidiClient::connect(ownClientName());
    QVERIFY(client);
    std::atomic<int> heard{0};
    const auto listening = PortAnnouncements::listen([&heard] { ++heard; });
    if (change == "comes") {
        peer = std::make_unique<Sink>("announced-peer");
        QVERIFY(peer->ready());
    } else if (change == "goes") {
        peer.reset();
    } else {
        QVERIFY(peer->rename("renamed"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(heard.load() > 0, 5000);
}

// Notes due 100 ms (4800 frames) apart, sent a little late, as a thread wakes, land 4800 frames apart
// rather than at the start of their periods (512 frames here); a message without a time sent just
// after one goes no earlier than it, and one due long ago goes at once.
void TestJackMidiClient::timedMessagesLandAtTheirFrames() {
    FrameSink sink("framesink");
    QVERIFY(sink.ready());
    std::unique_ptr<JackMidiClient> client = JackMidiClient::connect(ownClientName());
    QVERIFY(client);
    QCOMPARE(QString::fromStdString(client->connectTo("framesink:input")), QString());
    constexpr int notes = 20;
    const auto start = JackMidiClient::Clock::now() + 50ms;
    for (int i = 0; i < notes; ++i) {
        const auto due = start + i * 100ms;
        std::this_thread::sleep_until(due + std::chrono::milliseconds(i % 3));
        const std::array<std::uint8_t, 3> noteOn{0x90, static_cast<std::uint8_t>(40 + i), 100};
        const std::array<std::uint8_t, 3> control{0xB0, static_cast<std::uint8_t>(i), 0};
        QVERIFY(client->send(noteOn, due));
        QVERIFY(client->send(control));
    }
    const std::array<std::uint8_t, 3> late{0x80, 1, 0};
    QVERIFY(client->send(late, JackMidiClient::Clock::now() - 1s));
    // A moment still to come cannot be one a sender sent at: it is not waited for, nor what follows.
    const std::array<std::uint8_t, 3> ahead{0x80, 2, 0};
    QVERIFY(client->send(ahead, JackMidiClient::Clock::now() + 1h));
    QVERIFY(client->send(late));
    QTRY_COMPARE_WITH_TIMEOUT(sink.received(), 2 * notes + 3, 5000);
    std::vector<jack_nframes_t> gaps;
    for (int i = 0; i < notes; ++i) {
        QCOMPARE(sink[2 * i].status, 0x90);
        QCOMPARE(sink[2 * i].data, 40 + i);
        QCOMPARE(sink[2 * i + 1].status, 0xB0);
        QVERIFY(sink[2 * i + 1].frame >= sink[2 * i].frame);
        if (i > 0)
            gaps.push_back(sink[2 * i].frame - sink[2 * i - 2].frame);
    }
    QCOMPARE(sink[2 * notes].data, 1);
    QCOMPARE(sink[2 * notes + 1].data, 2);
    QCOMPARE(sink[2 * notes + 2].data, 1);
    // The dummy driver's frame count falls behind when it misses a cycle on a busy machine, and a sender
    // that wakes later than a period is late: a gap across either is off, so some may be. Rounded to
    // the period, none would be near 4800 (9.375 periods).
    const auto near = std::count_if(gaps.begin(), gaps.end(),
                                    [](jack_nframes_t gap) { return gap >= 4800 - 4 && gap <= 4800 + 4; });
    std::sort(gaps.begin(), gaps.end());
    const jack_nframes_t median = gaps[gaps.size() / 2];
    QVERIFY2(
        median >= 4800 - 2 && median <= 4800 + 2 && near * 2 > std::ssize(gaps),
        qPrintable(
            QString("median %1, %2 of %3 within 4 frames of 4800").arg(median).arg(near).arg(gaps.size())));
}

// A client kept while its destination is away has no port yet: what it was sent meanwhile reached
// nobody, and must not reach the destination once connected, ahead of the instrument it gets first.
void TestJackMidiClient::whatWasSentBeforeThePortIsDropped() {
    Sink sink("latesink");
    QVERIFY(sink.ready());
    std::unique_ptr<JackMidiClient> client = JackMidiClient::connect(ownClientName());
    QVERIFY(client);
    sendNotes(*client, 5);
    QCOMPARE(QString::fromStdString(client->connectTo("latesink:input")), QString());
    sendNotes(*client, 1);
    client.reset(); // closing waits until what was sent has gone out
    QCOMPARE(sink.received(), 1);
}

// A program registers its port before it runs, and what reaches the port meanwhile is lost (the
// instrument it is sent first, say): the port is a destination once its program runs.
void TestJackMidiClient::aPortIsADestinationOnceItsProgramRuns() {
    std::unique_ptr<JackMidiClient> client = JackMidiClient::connect(ownClientName());
    QVERIFY(client);
    const auto listed = [&client] {
        const std::vector<std::string> names = client->destinations();
        return std::find(names.begin(), names.end(), "starting:input") != names.end();
    };
    Sink peer("starting", false);
    QVERIFY(peer.ready());
    QVERIFY(!listed());
    QVERIFY(peer.start());
    QTRY_VERIFY(listed());
    QCOMPARE(QString::fromStdString(client->connectTo("starting:input")), QString());
    sendNotes(*client, 2);
    QTRY_COMPARE(peer.received(), 2);
}

void TestJackMidiClient::aClientWhoseServerWentIsNotTouched_data() {
    QTest::addColumn<bool>("killed");
    QTest::newRow("server killed") << true;
    QTest::newRow("server stopped") << false;
}

// A client whose server went is never touched again: once another client has opened in the process,
// libjack has deleted it. Asked for its ports, connected and destroyed after a client of the server
// that came back has opened, it reads nothing freed (the sanitizer build tells), and the new client
// goes on working.
void TestJackMidiClient::aClientWhoseServerWentIsNotTouched() {
    QFETCH(bool, killed);
    std::unique_ptr<JackMidiClient> first = JackMidiClient::connect(ownClientName());
    QVERIFY(first);
    {
        Sink sink("gone-sink");
        QVERIFY(sink.ready());
        QVERIFY(first->takeOutput());
        QCOMPARE(QString::fromStdString(first->connectTo("gone-sink:input")), QString());
        sendNotes(*first, 1);
        QTRY_COMPARE(sink.received(), 1);
    }
    if (killed)
        server_.kill();
    else
        server_.stop();
    // Another part of the program tries while the server is away, then opens on the new one.
    QVERIFY(!JackMidiClient::connect(ownClientName() + "-elsewhere"));
    server_.start(false);
    std::unique_ptr<JackMidiClient> second;
    QTRY_VERIFY_WITH_TIMEOUT((second = JackMidiClient::connect(ownClientName() + "-second")) != nullptr,
                             10000);
    QVERIFY(first->serverGone());
    QVERIFY(first->destinations().empty());
    QVERIFY(first->sources().empty());
    QVERIFY(!first->connectTo("gone-sink:input").empty());
    QVERIFY(!first->reachesConnected());
    first->releaseOutput();
    first.reset();

    Sink sink("back-sink");
    QVERIFY(sink.ready());
    const auto listed = [&second] {
        const std::vector<std::string> names = second->destinations();
        return std::find(names.begin(), names.end(), "back-sink:input") != names.end();
    };
    QTRY_VERIFY(listed());
    QVERIFY(second->takeOutput());
    QCOMPARE(QString::fromStdString(second->connectTo("back-sink:input")), QString());
    sendNotes(*second, 3);
    QTRY_COMPARE(sink.received(), 3);
    QVERIFY(!second->serverGone());
}

// A destination renamed while we are connected keeps our connection: it is what we are connected to,
// under its new name, it still gets what we send, and a connection elsewhere lets go of it.
void TestJackMidiClient::aRenamedDestinationKeepsTheConnection() {
    Sink sink("renamed-peer"), other("other-peer");
    QVERIFY(sink.ready() && other.ready());
    std::unique_ptr<JackMidiClient> client = JackMidiClient::connect(ownClientName());
    QVERIFY(client);
    QCOMPARE(QString::fromStdString(client->connectTo("renamed-peer:input")), QString());
    QCOMPARE(QString::fromStdString(client->connectedName()), QString("renamed-peer:input"));
    QVERIFY(sink.rename("notes"));
    QTRY_COMPARE(QString::fromStdString(client->connectedName()), QString("renamed-peer:notes"));
    QVERIFY(client->reachesConnected());
    sendNotes(*client, 3);
    QTRY_COMPARE(sink.received(), 3);
    QCOMPARE(QString::fromStdString(client->connectTo("other-peer:input")), QString());
    sendNotes(*client, 2);
    QTRY_COMPARE(other.received(), 2);
    QCOMPARE(sink.received(), 3);
}

QTEST_GUILESS_MAIN(TestJackMidiClient)
#include "test_jack_midi_client.moc"
