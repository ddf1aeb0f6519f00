#include "ports/JackServerSocket.h"
#include "ports/JackServerWatch.h"
#include "ports/PortAnnouncements.h"

#include <QProcess>
#include <QTest>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A socket file where a server of `name` would make its own, removed with the object.
class FakeServerSocket {
public:
    explicit FakeServerSocket(const std::string& name)
        : path_(jackServerSocketFolder() + "/" + name)
        , fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        unlink(path_.c_str());
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~FakeServerSocket() {
        if (fd_ >= 0)
            close(fd_);
        if (bound_)
            unlink(path_.c_str());
    }
    FakeServerSocket(const FakeServerSocket&) = delete;
    FakeServerSocket& operator=(const FakeServerSocket&) = delete;

    bool bound() const { return bound_; }

private:
    std::string path_;
    int fd_;
    bool bound_ = false;
};

// Counts what PortAnnouncements tells while it lives.
struct Heard {
    std::atomic<int> count{0};
    std::unique_ptr<PortAnnouncements::Listening> listening = PortAnnouncements::listen([this] { ++count; });
};

} // namespace

// Every server here is named for this process, so no other server or program on the machine is touched.
class TestJackServerWatch : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aServerThatStartsIsHeard_data();
    void aServerThatStartsIsHeard();
    void aServerAlreadyThereCountsAsCome();
    void otherFilesAreNotServers();
    void aWaitTriesAgainOnlyOnceAServerCame();

private:
    QByteArray serverName_;
};

void TestJackServerWatch::init() {
    serverName_ = "velorin-watch-" + QByteArray::number(QCoreApplication::applicationPid());
    qputenv("JACK_DEFAULT_SERVER", serverName_);
    qunsetenv("JACK_PROMISCUOUS_SERVER");
}

void TestJackServerWatch::cleanup() {
    qunsetenv("JACK_PROMISCUOUS_SERVER");
}

void TestJackServerWatch::aServerThatStartsIsHeard_data() {
    QTest::addColumn<bool>("promiscuous");
    QTest::newRow("a server of the user's own") << false;
    QTest::newRow("a server shared with a group (JACK_PROMISCUOUS_SERVER)") << true;
}

// A real jackd: the watch knows where the server puts its socket and what it calls it.
void TestJackServerWatch::aServerThatStartsIsHeard() {
    QFETCH(bool, promiscuous);
    if (promiscuous)
        qputenv("JACK_PROMISCUOUS_SERVER", QByteArray::number(getgid()));
    Heard heard;
    const std::shared_ptr<JackServerWatch> watch = JackServerWatch::hold();
    QVERIFY(watch->watching());
    QCOMPARE(watch->arrivals(), 0u);

    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    server.start("jackd", {"-S", "-n", serverName_, "-d", "dummy", "-r", "48000", "-p", "256"});
    QVERIFY2(server.waitForStarted(5000), "jackd did not start (run ./dev test to install jackd2)");
    QTRY_COMPARE_WITH_TIMEOUT(watch->arrivals(), 1u, 10000);
    QVERIFY(heard.count.load() > 0);
    server.terminate();
    QVERIFY(server.waitForFinished(5000));
    QCOMPARE(watch->arrivals(), 1u);
}

// A server that started while nothing watched, the output still opening, is looked for at once.
void TestJackServerWatch::aServerAlreadyThereCountsAsCome() {
    const FakeServerSocket socket(jackServerSocketName());
    QVERIFY(socket.bound());
    Heard heard;
    const std::shared_ptr<JackServerWatch> watch = JackServerWatch::hold();
    QCOMPARE(watch->arrivals(), 1u);
    QCOMPARE(heard.count.load(), 1);
}

// Other servers' sockets and libjack's other files in the folder are no server of ours; each socket
// of ours that appears is one.
void TestJackServerWatch::otherFilesAreNotServers() {
    Heard heard;
    const std::shared_ptr<JackServerWatch> watch = JackServerWatch::hold();
    const std::string own = jackServerSocketName();
    const std::string uid = std::to_string(getuid());
    const FakeServerSocket other("jack_" + serverName_.toStdString() + "-other_" + uid + "_0");
    const FakeServerSocket semaphore("jack_sem." + uid + "_" + serverName_.toStdString() + "_system");
    const FakeServerSocket longer(own + "1");
    QVERIFY(other.bound() && semaphore.bound() && longer.bound());
    {
        const FakeServerSocket first(own);
        QVERIFY(first.bound());
        QTRY_COMPARE_WITH_TIMEOUT(watch->arrivals(), 1u, 5000);
    }
    const FakeServerSocket second(own);
    QVERIFY(second.bound());
    QTRY_COMPARE_WITH_TIMEOUT(watch->arrivals(), 2u, 5000);
    // The watch counts an arrival before it announces it.
    QTRY_COMPARE_WITH_TIMEOUT(heard.count.load(), 2, 5000);
}

// A follower that sleeps between tries wakes at nextTry(): retryTime after the last try, or at once
// when a server came since.
void TestJackServerWatch::aWaitTriesAgainOnlyOnceAServerCame() {
    using Clock = JackServerWait::Clock;
    JackServerWait wait;
    const Clock::time_point before = Clock::now();
    QVERIFY(wait.worthTrying());
    const Clock::time_point after = Clock::now();
    QVERIFY(!wait.worthTrying());
    QVERIFY(!wait.worthTrying());
    QVERIFY(wait.nextTry() >= before + JackServerWait::retryTime);
    QVERIFY(wait.nextTry() <= after + JackServerWait::retryTime);
    const std::shared_ptr<JackServerWatch> watch = JackServerWatch::hold();
    const std::uint64_t arrivals = watch->arrivals();
    const FakeServerSocket socket(jackServerSocketName());
    QVERIFY(socket.bound());
    QTRY_VERIFY_WITH_TIMEOUT(watch->arrivals() > arrivals, 5000);
    const Clock::time_point next = wait.nextTry();
    QVERIFY(next <= Clock::now());
    QVERIFY(wait.worthTrying());
    QVERIFY(!wait.worthTrying());
    QVERIFY(wait.nextTry() > Clock::now());
}

QTEST_GUILESS_MAIN(TestJackServerWatch)
#include "test_jack_server_watch.moc"
