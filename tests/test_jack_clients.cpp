#include "ports/JackMidiClient.h"
#include "synth/audio/JackAudioStream.h"
#include "tests/JackTestServer.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

// libjack names a client's notification socket after the client alone, not its server: a client named
// as the program's would take the socket of a Velorin running beside the test, on any server.
std::string ownClientName(const char* role) {
    return std::string("clients-") + role + "-" + std::to_string(QCoreApplication::applicationPid());
}

// The file the server makes for a client of its own: the client's wake-up word.
QString wakeUpWord(const QByteArray& server, const char* client) {
    return QString("/dev/shm/jack_sem.%1_%2_%3").arg(getuid()).arg(QString::fromLocal8Bit(server), client);
}

} // namespace

// The program's JACK clients together, the synthesizer's audio and a MIDI output, on a JACK server of the
// test's own (JackTestServer).
class TestJackClients : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clientsOpenedWhileOthersComeAndGoFeedTheirPeers();

private:
    JackTestServer server_{"clients", 128};
};

void TestJackClients::initTestCase() {
    const auto quiet = [](const char*) {};
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    server_.start(true);
}

void TestJackClients::cleanupTestCase() {
    server_.stop();
}

// A client of another program that goes while the process's first client opens (a port lister that
// polls a server just started, say) leaves its wake-up word behind in the process, unless that client
// is opened again: a peer given its number next never runs, and a MIDI output of ours feeds nobody. The
// synthesizer's audio opens first, as when the server comes while it plays, then a peer starts and
// then the MIDI output opens; round after round.
void TestJackClients::clientsOpenedWhileOthersComeAndGoFeedTheirPeers() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("JACK_NO_START_SERVER", "1");
    constexpr int rounds = 10;
    for (int round = 1; round <= rounds; ++round) {
        const QString which = QString("round %1 of %2").arg(round).arg(rounds);
        QProcess leaver;
        leaver.setProcessEnvironment(environment);
        leaver.start(JACK_LEAVER, {"clients-leaver", "clients-stream"});
        QVERIFY2(leaver.waitForReadyRead(5000), qPrintable(which + ": the leaving client did not open"));
        JackAudioStream stream(ownClientName("stream"), [](float* left, float* right, std::size_t frames) {
            std::fill_n(left, frames, 0.0f);
            std::fill_n(right, frames, 0.0f);
        });
        QVERIFY2(stream.isOpen(), qPrintable(which));
        QVERIFY2(leaver.waitForFinished(5000) && leaver.exitCode() == 0,
                 qPrintable(which + ": the leaving client did not go"));
        // It prints a line for each message it gets: "  5184: 90 3c 64 note on ...".
        QProcess peer;
        peer.setProcessEnvironment(environment);
        peer.start("jack_midi_dump", {"-a", "clients-peer"});
        QVERIFY2(peer.waitForStarted(5000),
                 "jack_midi_dump did not start (run ./dev test to install jackd2)");
        // Once the server has given the peer its number (and made its wake-up word).
        QTRY_VERIFY2(QFile::exists(wakeUpWord(server_.name(), "clients-peer")),
                     qPrintable(which + ": the peer did not open"));
        std::unique_ptr<JackMidiClient> client = JackMidiClient::connect(ownClientName("midi"));
        QVERIFY2(client, qPrintable(which));
        const auto listed = [&client] {
            const std::vector<std::string> names = client->destinations();
            return std::find(names.begin(), names.end(), "clients-peer:input") != names.end();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(listed(), qPrintable(which), 10000);
        QCOMPARE(QString::fromStdString(client->connectTo("clients-peer:input")), QString());
        const std::array<std::uint8_t, 3> noteOn{0x90, 60, 100};
        QVERIFY(client->send(noteOn));
        QByteArray printed;
        QTRY_VERIFY2_WITH_TIMEOUT((printed += peer.readAllStandardOutput()).contains(": 90 3c 64"),
                                  qPrintable(which + ": the peer got nothing"), 2000);
        peer.terminate();
        QVERIFY(peer.waitForFinished(5000));
    }
}

QTEST_GUILESS_MAIN(TestJackClients)
#include "test_jack_clients.moc"
