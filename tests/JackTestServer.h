#pragma once

#include <QByteArray>
#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <jack/jack.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

// A JACK server of the test's own with the dummy driver, named after the test so that nothing else on
// the machine is touched; the test's clients reach it through JACK_DEFAULT_SERVER, which it sets. The
// test may stop it and start it again, or kill it.
// JACK keeps a few server slots on a machine, and only a server of the same name takes back the slot
// of one that was killed (a crashed test's, say): the name is the test's, not its process's, and a
// lock lets one run of the test at a time have it, across build folders and checkouts.
class JackTestServer {
public:
    JackTestServer(const char* role, int period)
        : name_("velorin-unit-" + QByteArray(role))
        , period_(QByteArray::number(period)) {
        qputenv("JACK_DEFAULT_SERVER", name_);
        qputenv("JACK_NO_AUDIO_RESERVATION", "1");
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // Should the test crash, the server goes with it instead of holding CTest's output open.
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }
    ~JackTestServer() {
        stop();
        if (lock_ >= 0)
            close(lock_);
    }
    JackTestServer(const JackTestServer&) = delete;
    JackTestServer& operator=(const JackTestServer&) = delete;

    const QByteArray& name() const { return name_; }

    // With `waitForClients`, until a client of the test's own is let in: the server takes a moment. A
    // client opened in the test's process makes libjack delete the clients whose server went, so a test
    // that keeps such clients may rather wait for its own to tell.
    void start(bool waitForClients) {
        takeName();
        if (QTest::currentTestFailed())
            return;
        process_.start("jackd", {"-S", "-n", name_, "-d", "dummy", "-r", "48000", "-p", period_});
        QVERIFY2(process_.waitForStarted(5000), "jackd did not start (run ./dev test to install jackd2)");
        if (!waitForClients)
            return;
        // libjack names a client's notification socket by the client's name alone: the name is the
        // server's too, so that tests of other servers running at the same time do not share it.
        const auto answers = [ready = "ready-" + name_] {
            jack_client_t* client = jack_client_open(ready.constData(), JackNoStartServer, nullptr);
            if (client)
                jack_client_close(client);
            return client != nullptr;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(answers(),
                                  qPrintable("jackd: " + QString::fromLocal8Bit(process_.readAll())), 10000);
    }

    // Ends the server at once, as a crash does: it tells its clients nothing, and its files stay.
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    void takeName() {
        if (lock_ >= 0)
            return;
        lock_ = open(("/tmp/" + name_ + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY2(lock_ >= 0, "the JACK server's lock file cannot be opened");
        QTRY_VERIFY2_WITH_TIMEOUT(flock(lock_, LOCK_EX | LOCK_NB) == 0,
                                  "another run of this test held its JACK server for 2 minutes", 120000);
    }

    QByteArray name_;
    QByteArray period_;
    QProcess process_;
    int lock_ = -1;
};
