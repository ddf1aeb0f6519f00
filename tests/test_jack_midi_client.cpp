#include "ports/JackMidiClient.h"
#include "ports/PortAnnouncements.h"

#include <QProcess>
#include <QTest>

#include <jack/midiport.h>
#include <sys/prctl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>

namespace {

// A receiving client with one MIDI input port, "<name>:input", counting the messages it gets.
class Sink {
public:
    explicit Sink(const char* name)
        : client_(jack_client_open(name, JackNoStartServer, nullptr)) {
        if (!client_)
            return;
        port_ = jack_port_register(client_, "input", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &Sink::process, this);
        jack_activate(client_);
    }
    ~Sink() {
        if (client_)
            jack_client_close(client_);
    }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    bool ready() const { return client_ && port_; }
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

// Runs against a JACK server of its own with the dummy backend, named for this process so that
// nothing else on the machine is touched.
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
    void aRenamedDestinationKeepsTheConnection();

private:
    QProcess server_;
    QByteArray serverName_;
};

void TestJackMidiClient::initTestCase() {
    // libjack's own lines (no server yet, an unknown port) are expected here.
    const auto quiet = [](const char*) {};
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    serverName_ = "velorin-test-" + QByteArray::number(QCoreApplication::applicationPid());
    qputenv("JACK_DEFAULT_SERVER", serverName_);
    qputenv("JACK_NO_AUDIO_RESERVATION", "1");
    server_.setProcessChannelMode(QProcess::MergedChannels);
    // Should this test crash, the server goes with it instead of holding CTest's output open.
    server_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    server_.start("jackd", {"-S", "-n", serverName_, "-d", "dummy", "-r", "48000", "-p", "512"});
    QVERIFY2(server_.waitForStarted(5000), "jackd did not start (run ./dev test to install jackd2)");
    // The server takes a moment before it lets clients in.
    std::unique_ptr<JackMidiClient> probe;
    QTRY_VERIFY2_WITH_TIMEOUT((probe = JackMidiClient::connect("probe")) != nullptr,
                              qPrintable("jackd: " + QString::fromLocal8Bit(server_.readAll())), 10000);
}

void TestJackMidiClient::cleanupTestCase() {
    server_.terminate();
    if (!server_.waitForFinished(5000))
        server_.kill();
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
    qputenv("JACK_DEFAULT_SERVER", serverName_ + "-absent");
    const bool none = JackMidiClient::connect(ownClientName()) == nullptr;
    qputenv("JACK_DEFAULT_SERVER", serverName_);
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
