#include "synth/audio/JackAudioStream.h"
#include "tests/CapturedStderr.h"
#include "tests/JackTestServer.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

namespace {

constexpr char goneLine[] =
    "velorin: the JACK server has gone; the built-in synthesizer is silent until it is back\n";
constexpr char backLine[] =
    "velorin: the JACK server is back; the built-in synthesizer plays through it again\n";

// libjack names a client's notification socket after the client alone, not its server: a client named
// as the program's would take the socket of a Velorin running beside the test, on any server.
std::string ownClientName() {
    return "stream-test-" + std::to_string(QCoreApplication::applicationPid());
}

// What another part of the program does when the server has gone: it opens a client of its own (which
// fails while no server runs). libjack then closes and deletes every client of the process whose
// server went.
void openElsewhere() {
    if (jack_client_t* client = jack_client_open("elsewhere", JackNoStartServer, nullptr))
        jack_client_close(client);
}

// The names of the ports `port` is connected to, asked through a client of the test's own.
QStringList connectionsOf(const std::string& port) {
    QStringList names;
    jack_client_t* client = jack_client_open("probe", JackNoStartServer, nullptr);
    if (!client)
        return names;
    if (jack_port_t* own = jack_port_by_name(client, port.c_str())) {
        if (const char** connections = jack_port_get_all_connections(client, own)) {
            for (const char** name = connections; *name; ++name)
                names << *name;
            jack_free(connections);
        }
    }
    jack_client_close(client);
    return names;
}

} // namespace

// A JACK server of the test's own (JackTestServer), which the test stops and starts again.
class TestJackAudioStream : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void playsIntoThePlaybackPorts();
    void followsTheServerThroughRestarts_data();
    void followsTheServerThroughRestarts();
    void noServerNoStream();

private:
    JackTestServer server_{"stream", 256};
};

void TestJackAudioStream::initTestCase() {
    // libjack's own lines (no server, a client that lost it) are expected here.
    const auto quiet = [](const char*) {};
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    server_.start(true);
}

void TestJackAudioStream::cleanupTestCase() {
    server_.stop();
}

// The ports play what render() gives, left to the first playback port and right to the second.
void TestJackAudioStream::playsIntoThePlaybackPorts() {
    std::atomic<int> periods{0};
    {
        JackAudioStream stream(ownClientName(), [&](float* left, float* right, std::size_t frames) {
            std::fill_n(left, frames, 0.25f);
            std::fill_n(right, frames, -0.25f);
            ++periods;
        });
        QVERIFY(stream.isOpen());
        QCOMPARE(connectionsOf(ownClientName() + ":left"), QStringList{"system:playback_1"});
        QCOMPARE(connectionsOf(ownClientName() + ":right"), QStringList{"system:playback_2"});
        QTRY_VERIFY(periods.load() > 10);
    }
    // Closed: the ports are gone.
    QVERIFY(connectionsOf("system:playback_1").isEmpty());
}

// The server stops and starts again, once or twice. Meanwhile another client may open in the process
// (libjack then deletes the stream's old client), right after the server went or once the stream said
// so, and the stream may be left while the server is away. Whatever happens, the stream never touches
// its old client: leaving it does not crash, and it comes back with one line for each going and coming.
void TestJackAudioStream::followsTheServerThroughRestarts_data() {
    QTest::addColumn<int>("restarts");
    QTest::addColumn<bool>("openedAtOnce");
    QTest::addColumn<bool>("openedOnceSaid");
    QTest::addColumn<bool>("leftWhileAway");
    QTest::newRow("restarted") << 1 << false << false << false;
    QTest::newRow("restarted twice") << 2 << false << false << false;
    QTest::newRow("another client opens once the stream said so") << 1 << false << true << false;
    QTest::newRow("another client opens at once") << 1 << true << false << false;
    QTest::newRow("left while away") << 1 << false << false << true;
    QTest::newRow("left while away, another client opened") << 1 << false << true << true;
    QTest::newRow("left while away, another client opened at once") << 1 << true << false << true;
}

void TestJackAudioStream::followsTheServerThroughRestarts() {
    QFETCH(int, restarts);
    QFETCH(bool, openedAtOnce);
    QFETCH(bool, openedOnceSaid);
    QFETCH(bool, leftWhileAway);
    std::atomic<int> periods{0};
    const auto render = [&](float* left, float* right, std::size_t frames) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        ++periods;
    };
    CapturedStderr captured;
    auto stream = std::make_unique<JackAudioStream>(ownClientName(), render);
    QVERIFY(stream->isOpen());
    QString expected;
    for (int restart = 1; restart <= restarts; ++restart) {
        server_.stop();
        if (openedAtOnce)
            openElsewhere();
        expected += goneLine;
        QTRY_COMPARE(captured.soFar(), expected);
        if (openedOnceSaid)
            openElsewhere();
        if (leftWhileAway) {
            stream.reset();
            QCOMPARE(captured.text(), expected);
            server_.start(true);
            return;
        }
        server_.start(false);
        expected += backLine;
        QTRY_COMPARE(captured.soFar(), expected);
        QCOMPARE(connectionsOf(ownClientName() + ":left"), QStringList{"system:playback_1"});
        QCOMPARE(connectionsOf(ownClientName() + ":right"), QStringList{"system:playback_2"});
        const int backAt = periods.load();
        QTRY_VERIFY(periods.load() > backAt + 10);
    }
    stream.reset();
    QVERIFY(connectionsOf("system:playback_1").isEmpty());
    QCOMPARE(captured.text(), expected);
}

void TestJackAudioStream::noServerNoStream() {
    qputenv("JACK_DEFAULT_SERVER", server_.name() + "-absent");
    CapturedStderr captured;
    const bool open = JackAudioStream(ownClientName(), [](float*, float*, std::size_t) {}).isOpen();
    qputenv("JACK_DEFAULT_SERVER", server_.name());
    QVERIFY(!open);
    QCOMPARE(captured.text(), QString());
}

QTEST_GUILESS_MAIN(TestJackAudioStream)
#include "test_jack_audio_stream.moc"
