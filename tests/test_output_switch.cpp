#include "outputs/OutputSwitch.h"
#include "ports/PortAnnouncements.h"
#include "tests/FakeListing.h"
#include "tests/Recording.h"

#include <QTest>

#include <condition_variable>
#include <future>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Every wait in these tests is bounded: a lane that never gets there fails the check instead of
// holding the test until CTest's timeout.
Clock::time_point soon() {
    return Clock::now() + 5s;
}

// An output whose destination comes and goes as the test says.
// What the lane's thread sent, under a lock, so the test can read it while the lane sends more.
struct LockedRecording {
    std::mutex mutex;
    RecordingOutput recording;

    bool send(std::span<const std::uint8_t> message) {
        const std::lock_guard lock(mutex);
        return recording.send(message);
    }
    QList<QByteArray> hex() {
        const std::lock_guard lock(mutex);
        return hexMessages(recording);
    }
};

class FlakyOutput final : public MidiOutput {
public:
    explicit FlakyOutput(std::shared_ptr<LockedRecording> recording,
                         std::shared_ptr<std::atomic<int>> presence)
        : recording_(std::move(recording))
        , presence_(std::move(presence)) {}
    bool send(std::span<const std::uint8_t> message) override { return recording_->send(message); }
    std::string name() const override { return "flaky"; }
    Presence watch() override { return static_cast<Presence>(presence_->exchange(0)); }

private:
    std::shared_ptr<LockedRecording> recording_;
    std::shared_ptr<std::atomic<int>> presence_;
};

// A destination the test takes away and brings back, as its service would. What it was sent and
// whether the lane is connected to it are kept under a lock, so the test can wait for them while the
// lane sends more.
class FollowedOutput final : public MidiOutput {
public:
    struct Destination {
        std::mutex mutex;
        std::condition_variable changed;
        bool there = true;
        bool connected = true;
        QList<QByteArray> received;

        void setThere(bool now) {
            const std::lock_guard lock(mutex);
            there = now;
        }
        QList<QByteArray> takeReceived() {
            const std::lock_guard lock(mutex);
            return std::exchange(received, {});
        }
        // Waits up to `time` until `done` holds (called under the lock).
        bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds time) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, time, done);
        }
    };

    explicit FollowedOutput(std::shared_ptr<Destination> destination)
        : destination_(std::move(destination)) {}
    bool send(std::span<const std::uint8_t> message) override {
        {
            const std::lock_guard lock(destination_->mutex);
            if (!destination_->connected)
                return false;
            destination_->received.push_back(
                QByteArray(reinterpret_cast<const char*>(message.data()), static_cast<int>(message.size()))
                    .toHex(' '));
        }
        destination_->changed.notify_all();
        return true;
    }
    std::string name() const override { return "followed"; }
    Presence watch() override {
        Presence presence = Presence::Unchanged;
        {
            const std::lock_guard lock(destination_->mutex);
            if (destination_->connected != destination_->there) {
                destination_->connected = destination_->there;
                presence = destination_->connected ? Presence::Regained : Presence::Lost;
            }
        }
        destination_->changed.notify_all();
        return presence;
    }

private:
    std::shared_ptr<Destination> destination_;
};

// A port that is not there until the test says so, and then connects as a port that came back does.
class ArrivingOutput final : public MidiOutput {
public:
    ArrivingOutput(std::shared_ptr<RecordingOutput> recording, std::shared_ptr<std::atomic<bool>> there,
                   std::function<void()> beforeConnecting)
        : recording_(std::move(recording))
        , there_(std::move(there))
        , beforeConnecting_(std::move(beforeConnecting)) {}
    bool send(std::span<const std::uint8_t> message) override {
        return connected_ && recording_->send(message);
    }
    std::string name() const override { return "arriving"; }
    Presence watch() override {
        if (connected_ || !there_->load())
            return Presence::Unchanged;
        beforeConnecting_();
        connected_ = true;
        return Presence::Regained;
    }

private:
    std::shared_ptr<RecordingOutput> recording_;
    std::shared_ptr<std::atomic<bool>> there_;
    std::function<void()> beforeConnecting_;
    bool connected_ = false;
};

// Ports that open into recordings; listing waits while `listGate` is closed, opening while `gate` is.
// The first service (ALSA) lists nothing unless a test says so.
class FakeBackends final : public OutputBackends {
public:
    std::vector<std::vector<OutputPort>> services{
        {}, {{PortService::Jack, "one:in"}, {PortService::Jack, "two:in"}}};
    std::atomic<int> servicesAsked{0};
    std::map<std::string, std::shared_ptr<RecordingOutput>> recordings;
    std::shared_future<void> gate;
    std::shared_future<void> listGate;
    std::atomic<int> opened{0};
    // Whether the ports that are waited for are there.
    std::shared_ptr<std::atomic<bool>> awaitedThere = std::make_shared<std::atomic<bool>>(false);

    FakeBackends() {
        std::promise<void> open;
        open.set_value();
        gate = open.get_future().share();
        listGate = gate;
    }
    RecordingOutput& recording(const std::string& name) {
        auto& slot = recordings[name];
        if (!slot)
            slot = std::make_shared<RecordingOutput>();
        return *slot;
    }
    std::unique_ptr<PortSession> listPorts() override {
        listGate.wait();
        return std::make_unique<FakeListing>(
            services, [this](const OutputPort& port) { return openPort(port); }, &servicesAsked);
    }
    std::unique_ptr<MidiOutput> openPort(const OutputPort& port) override {
        gate.wait();
        ++opened;
        if (port.name == "broken:in")
            return nullptr;
        return std::make_unique<RecordingForwarder>(recordings.at(port.name));
    }
    std::unique_ptr<MidiOutput> openSynth() override {
        ++opened;
        return std::make_unique<RecordingForwarder>(recordings.at("synth"));
    }
    std::unique_ptr<MidiOutput> awaitPort(const OutputPort& port,
                                          std::function<void()> beforeConnecting) override {
        return std::make_unique<ArrivingOutput>(recordings.at(port.name), awaitedThere,
                                                std::move(beforeConnecting));
    }
};

// Every port opens into one output named as a JACK port is, whose port a test can rename.
class RenamingBackends final : public OutputBackends {
public:
    std::atomic<int> opened{0};

    void rename(const std::string& now) {
        const std::lock_guard lock(port_->mutex);
        port_->name = now;
    }
    std::unique_ptr<PortSession> listPorts() override {
        return std::make_unique<FakeListing>(std::vector<std::vector<OutputPort>>{},
                                             [this](const OutputPort& port) { return openPort(port); });
    }
    std::unique_ptr<MidiOutput> openPort(const OutputPort& port) override {
        ++opened;
        rename(port.name);
        return std::make_unique<Output>(port_);
    }
    std::unique_ptr<MidiOutput> openSynth() override { return nullptr; }

private:
    struct Port {
        std::mutex mutex;
        std::string name;
    };
    class Output final : public MidiOutput {
    public:
        explicit Output(std::shared_ptr<Port> port)
            : port_(std::move(port)) {}
        bool send(std::span<const std::uint8_t>) override { return true; }
        std::string name() const override {
            const std::lock_guard lock(port_->mutex);
            return std::string(serviceText(PortService::Jack)) + " " + port_->name;
        }

    private:
        std::shared_ptr<Port> port_;
    };
    std::shared_ptr<Port> port_ = std::make_shared<Port>();
};

// An output that keeps each message with its moment, when it came with one, as JACK's places it.
class MomentOutput final : public MidiOutput {
public:
    struct Sent {
        std::mutex mutex;
        QList<QPair<QByteArray, DueTime>> messages;
    };
    explicit MomentOutput(std::shared_ptr<Sent> sent)
        : sent_(std::move(sent)) {}
    bool send(std::span<const std::uint8_t> message) override { return take(message, std::nullopt); }
    bool sendAt(std::span<const std::uint8_t> message, Clock::time_point due) override {
        return take(message, due);
    }
    std::string name() const override { return "moments"; }

private:
    bool take(std::span<const std::uint8_t> message, DueTime due) {
        const std::lock_guard lock(sent_->mutex);
        sent_->messages.append(
            {QByteArray(reinterpret_cast<const char*>(message.data()), qsizetype(message.size())).toHex(' '),
             due});
        return true;
    }
    std::shared_ptr<Sent> sent_;
};

// Every port opens into one MomentOutput, once `gate` opens.
class MomentBackends final : public OutputBackends {
public:
    std::shared_ptr<MomentOutput::Sent> sent = std::make_shared<MomentOutput::Sent>();
    std::shared_future<void> gate;

    std::unique_ptr<PortSession> listPorts() override {
        return std::make_unique<FakeListing>(std::vector<std::vector<OutputPort>>{},
                                             [this](const OutputPort& port) { return openPort(port); });
    }
    std::unique_ptr<MidiOutput> openPort(const OutputPort&) override {
        gate.wait();
        return std::make_unique<MomentOutput>(sent);
    }
    std::unique_ptr<MidiOutput> openSynth() override { return nullptr; }
};

OutputPlan portPlan(const std::string& name) {
    return planFor({PortService::Jack, name});
}

const std::uint8_t noteOn[] = {0x90, 0x3C, 0x64};
const std::uint8_t noteOff[] = {0x80, 0x3C, 0x64};
const std::uint8_t program[] = {0xC0, 0x28};

} // namespace

class TestOutputSwitch : public QObject {
    Q_OBJECT

private slots:
    void messagesSentWhileOpeningKeepTheirOrder();
    void automaticChoiceIsPlannedOnTheLane_data();
    void automaticChoiceIsPlannedOnTheLane();
    void switchingSendsLaterMessagesToTheNewOutput();
    void aPickWhileTheAutomaticChoiceListsStands();
    void choosingWhatPlaysDoesNothing();
    void anOutputThatFailsMeansNothingPlays();
    void aStuckOutputNeverHoldsUpTheSender();
    void aReturningDestinationGetsTheProgramAgain();
    void aDestinationIsFollowedWhileMessagesKeepComing_data();
    void aDestinationIsFollowedWhileMessagesKeepComing();
    void aRememberedPortIsAwaitedWhileTheAutomaticChoicePlays_data();
    void aRememberedPortIsAwaitedWhileTheAutomaticChoicePlays();
    void messagesKeepTheirMomentsThroughTheLane();
    void aHeldOpeningAsksNothingUntilLetGo_data();
    void aHeldOpeningAsksNothingUntilLetGo();
    void aRenamedPortIsTheCurrentOneUnderItsNewName();
};

void TestOutputSwitch::messagesSentWhileOpeningKeepTheirOrder() {
    auto backends = std::make_shared<FakeBackends>();
    RecordingOutput& one = backends->recording("one:in");
    std::promise<void> release;
    backends->gate = release.get_future().share();
    OutputSwitch outputs(backends);
    outputs.playThrough(portPlan("one:in"), 0);
    QVERIFY(outputs.send(program));
    QVERIFY(outputs.send(noteOn));
    QVERIFY(one.messages().empty());
    release.set_value();
    QVERIFY(outputs.send(noteOff));
    QVERIFY(outputs.waitUntilIdle(soon()));
    QCOMPARE(hexMessages(one), (QList<QByteArray>{"c0 28", "90 3c 64", "80 3c 64"}));
    QCOMPARE(outputs.name(), "recording");
    QVERIFY(outputs.close(soon()));
}

void TestOutputSwitch::automaticChoiceIsPlannedOnTheLane_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("alsaPorts");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("servicesAsked");
    const QStringList through{"Midi Through:Midi Through Port-0 14:0"};
    const QStringList withSynth = through + QStringList{"Piano:Piano MIDI 1 24:0"};
    // A port the first service lists settles the automatic choice and a name: JACK is not asked.
    QTest::newRow("automatic, ALSA port") << "" << withSynth << "Piano:Piano MIDI 1 24:0" << 1;
    QTest::newRow("automatic, only Midi Through") << "" << through << "one:in" << 2;
    QTest::newRow("name on ALSA") << "piano" << withSynth << "Piano:Piano MIDI 1 24:0" << 1;
    QTest::newRow("name on JACK") << "two" << withSynth << "two:in" << 2;
    // Numbers count through the whole list.
    QTest::newRow("number") << "2" << withSynth << "one:in" << 2;
    QTest::newRow("no match") << "absent" << withSynth << "" << 2;
}

void TestOutputSwitch::automaticChoiceIsPlannedOnTheLane() {
    QFETCH(QString, request);
    QFETCH(QStringList, alsaPorts);
    QFETCH(QString, chosen);
    QFETCH(int, servicesAsked);
    auto backends = std::make_shared<FakeBackends>();
    for (const QString& name : alsaPorts)
        backends->services[0].push_back({PortService::Alsa, name.toStdString()});
    RecordingOutput& destination = backends->recording(chosen.toStdString());
    OutputSwitch outputs(backends);
    outputs.playAutomatically({request.toStdString()}, 0);
    outputs.send(noteOn);
    QVERIFY(outputs.waitUntilIdle(soon()));
    const std::optional<OutputPlan> plan = outputs.waitForPlan(soon());
    QVERIFY(plan);
    QCOMPARE(backends->servicesAsked.load(), servicesAsked);
    if (chosen.isEmpty()) {
        QCOMPARE(plan->kind, OutputPlan::Kind::Invalid);
        QCOMPARE(plan->error, "no MIDI output matches \"absent\" (see --list-outputs)");
        QCOMPARE(outputs.current().kind, OutputPlan::Kind::None);
        QCOMPARE(backends->opened.load(), 0);
    } else {
        QCOMPARE(QString::fromStdString(plan->port.name), chosen);
        QVERIFY(outputs.current().sameAs(*plan));
        QCOMPARE(hexMessages(destination), QList<QByteArray>{"90 3c 64"});
    }
    QVERIFY(outputs.close(soon()));
}

void TestOutputSwitch::switchingSendsLaterMessagesToTheNewOutput() {
    auto backends = std::make_shared<FakeBackends>();
    RecordingOutput& one = backends->recording("one:in");
    RecordingOutput& two = backends->recording("two:in");
    OutputSwitch outputs(backends);
    outputs.playThrough(portPlan("one:in"), 0);
    outputs.send(noteOn);
    outputs.send(noteOff);
    outputs.playThrough(portPlan("two:in"), 0);
    outputs.send(program);
    QVERIFY(outputs.current().sameAs(portPlan("two:in")));
    QVERIFY(outputs.close(soon()));
    QCOMPARE(hexMessages(one), (QList<QByteArray>{"90 3c 64", "80 3c 64"}));
    QCOMPARE(hexMessages(two), QList<QByteArray>{"c0 28"});
}

// The automatic choice is still asking the services when the user picks an output in the menu: once
// the services answer, the pick is still what plays and what the menu checks, and a later pick of the
// output the automatic choice found opens that one.
void TestOutputSwitch::aPickWhileTheAutomaticChoiceListsStands() {
    auto backends = std::make_shared<FakeBackends>();
    RecordingOutput& one = backends->recording("one:in");
    RecordingOutput& two = backends->recording("two:in");
    std::promise<void> answer;
    backends->listGate = answer.get_future().share();
    OutputSwitch outputs(backends);
    outputs.playAutomatically({}, 0);
    outputs.playThrough(portPlan("two:in"), 0);
    answer.set_value();
    // The automatic lane, retired, planned "one:in" and opened it before ending.
    QVERIFY(outputs.waitUntilIdle(soon()));
    QCOMPARE(backends->opened.load(), 2);
    QVERIFY(outputs.current().sameAs(portPlan("two:in")));
    const std::optional<OutputPlan> plan = outputs.waitForPlan(soon());
    QVERIFY(plan && plan->sameAs(portPlan("two:in")));
    outputs.playThrough(portPlan("one:in"), 0);
    outputs.send(noteOn);
    QVERIFY(outputs.close(soon()));
    QCOMPARE(hexMessages(one), QList<QByteArray>{"90 3c 64"});
    QVERIFY(two.messages().empty());
}

void TestOutputSwitch::choosingWhatPlaysDoesNothing() {
    auto backends = std::make_shared<FakeBackends>();
    backends->recording("one:in");
    OutputSwitch outputs(backends);
    outputs.playThrough(portPlan("one:in"), 0);
    QVERIFY(outputs.waitUntilIdle(soon()));
    outputs.playThrough(portPlan("one:in"), 0);
    QVERIFY(outputs.close(soon()));
    QCOMPARE(backends->opened.load(), 1);
}

void TestOutputSwitch::anOutputThatFailsMeansNothingPlays() {
    auto backends = std::make_shared<FakeBackends>();
    OutputSwitch outputs(backends);
    outputs.playThrough(portPlan("broken:in"), 0);
    outputs.send(noteOn);
    QVERIFY(outputs.waitUntilIdle(soon()));
    QCOMPARE(outputs.current().kind, OutputPlan::Kind::None);
    QVERIFY(outputs.close(soon()));
}

void TestOutputSwitch::aStuckOutputNeverHoldsUpTheSender() {
    auto backends = std::make_shared<FakeBackends>();
    RecordingOutput& one = backends->recording("one:in");
    std::promise<void> release;
    backends->gate = release.get_future().share();
    OutputSwitch outputs(backends);
    outputs.playThrough(portPlan("one:in"), 0);
    // The output never opens: sends only queue, up to the lane's limit, and close gives up at its
    // deadline instead of waiting for the service.
    for (std::size_t i = 0; i < 2 * OutputLane::queueLimit; ++i)
        outputs.send(noteOn);
    const auto deadline = Clock::now() + 100ms;
    QVERIFY(!outputs.close(deadline));
    QVERIFY(Clock::now() < deadline + 1s);
    // Released, the abandoned lane delivers what it kept and ends by itself.
    release.set_value();
    QTRY_COMPARE_WITH_TIMEOUT(one.messages().size(), OutputLane::queueLimit, 5000);
}

void TestOutputSwitch::aReturningDestinationGetsTheProgramAgain() {
    auto recording = std::make_shared<LockedRecording>();
    auto presence = std::make_shared<std::atomic<int>>(0);
    OutputLane lane([recording, presence] { return std::make_unique<FlakyOutput>(recording, presence); }, 5);
    QVERIFY(lane.waitUntilIdle(soon()));
    presence->store(static_cast<int>(MidiOutput::Presence::Lost));
    PortAnnouncements::announce();
    QTRY_COMPARE_WITH_TIMEOUT(presence->load(), 0, 5000);
    presence->store(static_cast<int>(MidiOutput::Presence::Regained));
    PortAnnouncements::announce();
    QTRY_COMPARE_WITH_TIMEOUT(recording->hex(), QList<QByteArray>{"c0 05"}, 5000);
    lane.post(program);
    lane.post(noteOn);
    presence->store(static_cast<int>(MidiOutput::Presence::Regained));
    PortAnnouncements::announce();
    QTRY_COMPARE_WITH_TIMEOUT(recording->hex().size(), 4, 5000);
    QCOMPARE(recording->hex().last(), "c0 28");
    // Another channel's bank and program come back too, after channel 1's, bank before program.
    for (const std::array<std::uint8_t, 3> bank : {std::array<std::uint8_t, 3>{0xB9, 0, 121}, {0xB9, 32, 1}})
        lane.post(bank);
    lane.post(std::array<std::uint8_t, 2>{0xC9, 16});
    presence->store(static_cast<int>(MidiOutput::Presence::Regained));
    PortAnnouncements::announce();
    QTRY_COMPARE_WITH_TIMEOUT(recording->hex().size(), 11, 5000);
    QCOMPARE(recording->hex().mid(7), (QList<QByteArray>{"c0 28", "b9 00 79", "b9 20 01", "c9 10"}));
    QVERIFY(lane.finish(soon()));
}

void TestOutputSwitch::aDestinationIsFollowedWhileMessagesKeepComing_data() {
    QTest::addColumn<bool>("announced");
    QTest::newRow("the service announces the change") << true;
    QTest::newRow("an announcement missed: the safety net") << false;
}

// A note every 10 ms never leaves the lane idle: its destination goes and comes back all the same,
// and the first message it gets back is the program.
void TestOutputSwitch::aDestinationIsFollowedWhileMessagesKeepComing() {
    QFETCH(bool, announced);
    auto destination = std::make_shared<FollowedOutput::Destination>();
    OutputLane lane([destination] { return std::make_unique<FollowedOutput>(destination); }, 5);
    QVERIFY(lane.waitUntilIdle(soon()));
    // Plays a note every 10 ms until `done` holds, or longer than the safety net takes has passed.
    const auto playUntil = [&](const std::function<bool()>& done) {
        const auto deadline = Clock::now() + 2 * OutputLane::watchInterval;
        while (Clock::now() < deadline) {
            lane.post(noteOn);
            if (destination->waitUntil(done, 10ms))
                return true;
        }
        return false;
    };
    destination->setThere(false);
    if (announced)
        PortAnnouncements::announce();
    QVERIFY(playUntil([&] { return !destination->connected; }));
    destination->takeReceived();
    destination->setThere(true);
    if (announced)
        PortAnnouncements::announce();
    QVERIFY(playUntil([&] { return !destination->received.isEmpty(); }));
    QCOMPARE(destination->takeReceived().first(), "c0 05");
    QVERIFY(lane.finish(soon()));
}

void TestOutputSwitch::aRememberedPortIsAwaitedWhileTheAutomaticChoicePlays_data() {
    QTest::addColumn<bool>("portsListed");
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("a port meanwhile") << true << "one:in";
    QTest::newRow("the synthesizer meanwhile") << false << "synth";
}

// The port picked last time is not there at start: the automatic choice plays; when the port comes,
// the automatic one gets All Notes Off on every channel before the port connects, the port gets the
// instrument and every later message, and the plan (what the menu checks) becomes the port.
void TestOutputSwitch::aRememberedPortIsAwaitedWhileTheAutomaticChoicePlays() {
    QFETCH(bool, portsListed);
    QFETCH(QString, meanwhile);
    auto backends = std::make_shared<FakeBackends>();
    if (!portsListed)
        backends->services = {{}};
    RecordingOutput& automatic = backends->recording(meanwhile.toStdString());
    RecordingOutput& remembered = backends->recording("three:in");
    OutputSwitch outputs(backends);
    const OutputPort three{PortService::Jack, "three:in"};
    outputs.playAutomatically({"three:in", false, three}, 5);
    outputs.send(noteOn);
    QVERIFY(outputs.waitUntilIdle(soon()));
    const std::optional<OutputPlan> plan = outputs.waitForPlan(soon());
    QVERIFY(plan);
    QCOMPARE(plan->kind, portsListed ? OutputPlan::Kind::Port : OutputPlan::Kind::Synth);
    QVERIFY(outputs.current().sameAs(*plan));

    backends->awaitedThere->store(true);
    QTRY_VERIFY_WITH_TIMEOUT(outputs.current().sameAs(planFor(three)), 5000);
    outputs.send(noteOff);
    QVERIFY(outputs.waitUntilIdle(soon()));
    QCOMPARE(outputs.name(), "arriving");
    QList<QByteArray> endedNotes{"90 3c 64"};
    for (int channel = 0; channel < 16; ++channel)
        endedNotes.append("b" + QByteArray::number(channel, 16) + " 7b 00");
    QCOMPARE(hexMessages(automatic), endedNotes);
    QCOMPARE(hexMessages(remembered), (QList<QByteArray>{"c0 05", "80 3c 64"}));
    QVERIFY(outputs.close(soon()));
}

// The lane hands each message on with its moment, or with none, in order, whether the output was still
// opening when the message came or not.
void TestOutputSwitch::messagesKeepTheirMomentsThroughTheLane() {
    auto backends = std::make_shared<MomentBackends>();
    std::promise<void> release;
    backends->gate = release.get_future().share();
    OutputSwitch outputs(backends);
    const std::unique_ptr<MidiOutput> handle = outputs.handle();
    outputs.playThrough(portPlan("one:in"), 0);
    const Clock::time_point moment = Clock::now() - 3ms;
    QVERIFY(handle->sendAt(noteOn, moment));
    QVERIFY(handle->send(program));
    release.set_value();
    QVERIFY(outputs.waitUntilIdle(soon()));
    QVERIFY(handle->sendAt(noteOff, moment + 100ms));
    QVERIFY(outputs.waitUntilIdle(soon()));
    const std::lock_guard lock(backends->sent->mutex);
    QCOMPARE(backends->sent->messages,
             (QList<QPair<QByteArray, DueTime>>{
                 {"90 3c 64", moment}, {"c0 28", std::nullopt}, {"80 3c 64", moment + 100ms}}));
    QVERIFY(outputs.close(soon()));
}

void TestOutputSwitch::aHeldOpeningAsksNothingUntilLetGo_data() {
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("closedWhileHeld");
    QTest::newRow("port") << false << false;
    QTest::newRow("automatic choice") << true << false;
    QTest::newRow("port, closed while held") << false << true;
    QTest::newRow("automatic choice, closed while held") << true << true;
}

// While the window starts, an output is planned and takes messages but no service is asked: let go,
// it opens and plays what was sent meanwhile, in order; a close while held lets go as well. Whoever
// waits for it to open meanwhile holds up no sender.
void TestOutputSwitch::aHeldOpeningAsksNothingUntilLetGo() {
    QFETCH(bool, automatic);
    QFETCH(bool, closedWhileHeld);
    auto backends = std::make_shared<FakeBackends>();
    RecordingOutput& one = backends->recording("one:in");
    OutputSwitch outputs(backends);
    outputs.holdOpening();
    if (automatic)
        outputs.playAutomatically({}, 0);
    else
        outputs.playThrough(portPlan("one:in"), 0);
    QVERIFY(outputs.send(program));
    std::future<bool> opened =
        std::async(std::launch::async, [&outputs] { return outputs.waitUntilOpen(soon()); });
    // A thread waiting for the output holds up no sender.
    QVERIFY(outputs.send(noteOn));
    // Still opening long after an output that is not held has opened.
    QCOMPARE(opened.wait_for(100ms), std::future_status::timeout);
    QCOMPARE(backends->servicesAsked.load(), 0);
    QCOMPARE(backends->opened.load(), 0);
    QCOMPARE(outputs.waitForPlan(Clock::now()).has_value(), !automatic);
    QList<QByteArray> expected{"c0 28", "90 3c 64"};
    if (!closedWhileHeld) {
        outputs.openHeld();
        QVERIFY(opened.get());
        QVERIFY(outputs.waitUntilIdle(soon()));
        QVERIFY(outputs.current().sameAs(portPlan("one:in")));
        QVERIFY(outputs.send(noteOff));
        expected.push_back("80 3c 64");
    }
    QVERIFY(outputs.close(soon()));
    if (closedWhileHeld)
        QVERIFY(opened.get());
    QCOMPARE(backends->opened.load(), 1);
    QCOMPARE(hexMessages(one), expected);
}

// A port renamed while it plays is the output in use under its new name: the menu marks it, and
// choosing it there opens nothing new.
void TestOutputSwitch::aRenamedPortIsTheCurrentOneUnderItsNewName() {
    auto backends = std::make_shared<RenamingBackends>();
    OutputSwitch outputs(backends);
    outputs.playThrough(portPlan("peer:in"), 0);
    QVERIFY(outputs.waitUntilIdle(soon()));
    QCOMPARE(outputs.current().port.name, "peer:in");
    backends->rename("peer:renamed");
    PortAnnouncements::announce();
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(outputs.current().port.name), "peer:renamed", 5000);
    QCOMPARE(outputs.current().port.service, PortService::Jack);
    outputs.playThrough(portPlan("peer:renamed"), 0);
    QVERIFY(outputs.waitUntilIdle(soon()));
    QCOMPARE(backends->opened.load(), 1);
    QVERIFY(outputs.close(soon()));
}

QTEST_GUILESS_MAIN(TestOutputSwitch)
#include "test_output_switch.moc"
