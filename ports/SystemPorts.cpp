#include "SystemPorts.h"

#include "AlsaAnnouncements.h"
#include "AlsaSequencer.h"
#include "DeadlineWorker.h"
#include "JackMidiClient.h"
#include "MidiOutput.h"
#include "Report.h"
#include "SoundLibraries.h"

#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <iostream>
#include <span>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Errors reach this callback instead of being thrown; the last one is kept for the caller.
void keepError(RtMidiError::Type type, const std::string& text, void* lastError) {
    if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
        *static_cast<std::string*>(lastError) = text;
}

// RtMidi reports some failures of its constructors on std::cerr before an error callback can be
// installed; this keeps them off the terminal for the scope of one call.
class SilencedCerr {
public:
    SilencedCerr()
        : saved_(std::cerr.rdbuf(sink_.rdbuf())) {}
    ~SilencedCerr() { std::cerr.rdbuf(saved_); }
    SilencedCerr(const SilencedCerr&) = delete;
    SilencedCerr& operator=(const SilencedCerr&) = delete;

private:
    std::ostringstream sink_;
    std::streambuf* saved_;
};

constexpr RtMidi::Api probedApis[] = {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK};

std::string apiName(RtMidi::Api api) {
    return RtMidi::getApiDisplayName(api);
}

// A client of one MIDI service with one port of ours, which it connects to one destination at a time.
class Client {
public:
    virtual ~Client() = default;
    // The destinations listed now; none once the service has gone.
    virtual std::vector<std::string> names() const = 0;
    // Connects our port to the destination called `name` in place of the one before; empty when that
    // worked, else why not.
    virtual std::string connectTo(const std::string& name) = 0;
    virtual bool send(std::span<const std::uint8_t> message) = 0;
    // True while our connection to `name`, the destination connected last, still stands.
    virtual bool reaches(const std::string& name) const { return lists(name); }
    // True once the service has shut the client down; it lists nothing from then on.
    virtual bool dead() const { return false; }

    bool lists(const std::string& name) const {
        const std::vector<std::string> listed = names();
        return std::find(listed.begin(), listed.end(), name) != listed.end();
    }
};

// The client and port numbers at the end of an ALSA port's name ("aseqdump:aseqdump 128:0").
std::optional<std::pair<int, int>> alsaAddress(std::string_view name) {
    const std::size_t space = name.rfind(' ');
    const std::size_t colon = name.rfind(':');
    if (space == std::string_view::npos || colon == std::string_view::npos || colon < space)
        return std::nullopt;
    int client = -1;
    int port = -1;
    const char* end = name.data() + name.size();
    if (std::from_chars(name.data() + space + 1, name.data() + colon, client).ec != std::errc{} ||
        std::from_chars(name.data() + colon + 1, end, port).ec != std::errc{})
        return std::nullopt;
    return std::pair{client, port};
}

// The ALSA sequencer through RtMidi, whose errors land in lastError_ instead of being thrown. Once it
// connects, the sequencer's announcements tell it when the connected client or port exits: one that
// starts again at once under the same numbers lists the same name, but our subscription went with it.
class AlsaClient final : public Client {
public:
    explicit AlsaClient(std::unique_ptr<RtMidiOut> out)
        : out_(std::move(out)) {
        out_->setErrorCallback(keepError, &lastError_);
    }

    // The program's own input port ("velorin:in ...") is writable too, and playing into it would send
    // every message round again: the program's own clients are left out.
    std::vector<std::string> names() const override {
        std::vector<std::string> listed = rtMidiNames();
        std::erase_if(listed, [](const std::string& name) { return name.starts_with("velorin:"); });
        return listed;
    }

    std::string connectTo(const std::string& name) override {
        if (!announcements_)
            announcements_ = std::make_unique<AlsaAnnouncements>([this](const AlsaAnnouncement& heard) {
                if (heard.kind == AlsaAnnouncement::Kind::Exited && heard.client == connectedClient_.load() &&
                    (heard.port < 0 || heard.port == connectedPort_.load()))
                    exited_.store(true);
            });
        const std::vector<std::string> listed = rtMidiNames();
        const auto found = std::find(listed.begin(), listed.end(), name);
        if (found == listed.end())
            return "the port has gone";
        if (out_->isPortOpen())
            out_->closePort();
        lastError_.clear();
        const std::pair<int, int> address = alsaAddress(name).value_or(std::pair{-1, -1});
        connectedClient_.store(address.first);
        connectedPort_.store(address.second);
        exited_.store(false);
        out_->openPort(static_cast<unsigned int>(found - listed.begin()), "out");
        if (lastError_.empty() && out_->isPortOpen())
            return {};
        return lastError_.empty() ? "the port did not open" : lastError_;
    }

    bool send(std::span<const std::uint8_t> message) override {
        lastError_.clear();
        out_->sendMessage(message.data(), message.size());
        return lastError_.empty();
    }

    bool reaches(const std::string& name) const override { return !exited_.load() && lists(name); }

private:
    // Every port RtMidi lists, by its port numbers.
    std::vector<std::string> rtMidiNames() const {
        std::vector<std::string> listed;
        const unsigned int count = out_->getPortCount();
        for (unsigned int number = 0; number < count; ++number)
            listed.push_back(out_->getPortName(number));
        return listed;
    }

    std::unique_ptr<RtMidiOut> out_;
    std::string lastError_;
    std::atomic<int> connectedClient_{-1};
    std::atomic<int> connectedPort_{-1};
    std::atomic<bool> exited_{false};
    // Last, so that its thread ends before what it touches goes.
    std::unique_ptr<AlsaAnnouncements> announcements_;
};

// A JACK server through a client of our own: RtMidi's JACK output frees its message buffer while
// its process callback may still be reading it, which crashed the program now and then as it
// closed an output. The program's client is shared with the input port; an output opened while the
// one switched away from still uses the client's output port gets a client of its own.
class JackClient final : public Client {
public:
    explicit JackClient(std::shared_ptr<JackMidiClient> jack)
        : jack_(std::move(jack)) {}
    ~JackClient() override {
        if (output_)
            jack_->releaseOutput();
    }
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    std::vector<std::string> names() const override { return jack_->destinations(); }
    std::string connectTo(const std::string& name) override {
        if (!lists(name))
            return "the port has gone";
        if (!output_ && !jack_->takeOutput()) {
            std::shared_ptr<JackMidiClient> own = JackMidiClient::connect("velorin");
            if (!own || !own->takeOutput())
                return "JACK did not answer";
            jack_ = std::move(own);
        }
        output_ = true;
        return jack_->connectTo(name);
    }
    bool send(std::span<const std::uint8_t> message) override { return jack_->send(message); }
    // A peer that quit and came back under the same name lists the same port, but our connection
    // went with the old one.
    bool reaches(const std::string& name) const override { return lists(name) && jack_->reachesConnected(); }
    bool dead() const override { return jack_->serverGone(); }

private:
    std::shared_ptr<JackMidiClient> jack_;
    bool output_ = false; // this output uses the client's output port
};

// An ALSA port is known by its name without the numbers (withoutAlsaAddress).
std::string_view withoutAddress(RtMidi::Api api, std::string_view name) {
    return api == RtMidi::LINUX_ALSA ? withoutAlsaAddress(name) : name;
}

// Without the sequencer's device there is nothing to find, and asking ALSA would first read its whole
// configuration and load the plugins it names (PulseAudio's among them), tens of milliseconds of a start.
bool alsaAvailable() {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    return std::find(compiled.begin(), compiled.end(), RtMidi::LINUX_ALSA) != compiled.end() &&
           access("/dev/snd/seq", R_OK | W_OK) == 0;
}

// A client of `api`, or null when the service is not available here.
std::unique_ptr<Client> connect(RtMidi::Api api) {
    prepareSoundLibraries();
    if (api == RtMidi::UNIX_JACK) {
        std::shared_ptr<JackMidiClient> jack = JackMidiClient::shared();
        return jack ? std::make_unique<JackClient>(std::move(jack)) : nullptr;
    }
    if (api != RtMidi::LINUX_ALSA || !alsaAvailable())
        return nullptr;
    try {
        SilencedCerr silenced;
        return std::make_unique<AlsaClient>(std::make_unique<RtMidiOut>(api, "velorin"));
    } catch (const RtMidiError&) {
        return nullptr;
    }
}

// A port of ALSA or JACK. When the port goes away (its program quits, its server stops) the output
// notices it at the next watch() and reconnects once a port of the same name is back, with a new
// client when the old one lost its server.
class PortOutput final : public MidiOutput {
public:
    PortOutput(RtMidi::Api api, std::unique_ptr<Client> client, std::string port)
        : api_(api)
        , client_(std::move(client))
        , port_(std::move(port)) {}

    // An output for a port that is not there yet: it connects at the first watch() that finds it,
    // calling `beforeConnecting` just before.
    static std::unique_ptr<PortOutput> awaiting(RtMidi::Api api, std::string port,
                                                std::function<void()> beforeConnecting) {
        auto output = std::make_unique<PortOutput>(api, nullptr, std::move(port));
        output->lost_ = true;
        output->beforeConnecting_ = std::move(beforeConnecting);
        return output;
    }

    // While the destination is away messages still go to the program's own port, where whatever is
    // connected to it by hand (a patchbay, another receiver) still gets them.
    bool send(std::span<const std::uint8_t> message) override { return client_ && client_->send(message); }

    std::string name() const override { return apiName(api_) + " " + port_; }

    Presence watch() override {
        dropDeadClient();
        if (!lost_) {
            if (client_ && client_->reaches(port_))
                return Presence::Unchanged;
            lost_ = true;
            // The ports of the same name still there when ours went (another copy of the same
            // program) are not the one that comes back; our own port's name, listed again by a
            // program that replaced the old one at once, is.
            presentAtLoss_ = client_ ? client_->names() : std::vector<std::string>{};
            return Presence::Lost;
        }
        if (!reconnect())
            return Presence::Unchanged;
        lost_ = false;
        return Presence::Regained;
    }

private:
    // A JACK client whose server stopped lists no ports and stays dead, even once a new server of the
    // same name runs; it is closed before a new client connects, as libjack's shared state of the
    // process goes with it.
    void dropDeadClient() {
        if (client_ && client_->dead())
            client_.reset();
    }

    // The port's own name, or a port of the same name under new numbers that was not there when
    // the port went.
    std::optional<std::string> returned() const {
        if (client_->lists(port_))
            return port_;
        for (const std::string& name : client_->names()) {
            if (withoutAddress(api_, name) == withoutAddress(api_, port_) &&
                std::find(presentAtLoss_.begin(), presentAtLoss_.end(), name) == presentAtLoss_.end())
                return name;
        }
        return std::nullopt;
    }

    // A new client is kept while the port is away, so that waiting does not connect to the service
    // anew at every look.
    bool reconnect() {
        if (!client_)
            client_ = connect(api_);
        if (!client_)
            return false;
        const std::optional<std::string> name = returned();
        if (!name)
            return false;
        if (beforeConnecting_)
            std::exchange(beforeConnecting_, nullptr)();
        if (!client_->connectTo(*name).empty())
            return false;
        port_ = *name;
        return true;
    }

    RtMidi::Api api_;
    std::unique_ptr<Client> client_;
    std::string port_;
    bool lost_ = false;
    std::vector<std::string> presentAtLoss_;
    std::function<void()> beforeConnecting_;
};

// Opens `port` with `client`, a client of the port's service (none when the service is not
// available); null, with one line on stderr, when that fails.
std::unique_ptr<MidiOutput> openWith(RtMidi::Api api, std::unique_ptr<Client> client,
                                     const OutputPort& port) {
    std::string error = "its MIDI service is not available";
    if (client) {
        // Ports may have come or gone since they were listed: the port is looked up by name again.
        error = client->connectTo(port.name);
        if (error.empty())
            return std::make_unique<PortOutput>(api, std::move(client), port.name);
    }
    report("cannot open MIDI output \"%s %s\": %s; nothing will sound until another output is chosen",
           port.api.c_str(), port.name.c_str(), error.c_str());
    return nullptr;
}

// A service's client, once connected, and the names of its ports.
struct Answer {
    std::unique_ptr<Client> client;
    std::vector<std::string> names;
};

Answer askNow(RtMidi::Api api) {
    Answer answer{connect(api), {}};
    if (answer.client)
        answer.names = answer.client->names();
    return answer;
}

// Runs `ask` on a thread of its own and waits until `deadline`; nothing when it did not answer by
// then. The thread is then abandoned: it drops what it finds (closing a client it connected).
template <typename Result>
std::optional<Result> askWithin(std::function<Result()> ask, Clock::time_point deadline) {
    auto answer = std::make_shared<std::optional<Result>>();
    std::optional<DeadlineWorker> asking;
    try {
        asking.emplace([answer, ask] { *answer = ask(); });
    } catch (const std::system_error&) {
        return ask(); // no thread to spare: asked here, without a deadline
    }
    if (!asking->waitUntil(deadline))
        return std::nullopt;
    return std::move(*answer);
}

class RtMidiListing final : public PortSession {
public:
    // A JACK server that does not answer within `patience` is left out: reported on stderr when
    // `report`, always named in silent().
    RtMidiListing(std::chrono::milliseconds patience, bool report)
        : patience_(patience)
        , report_(report) {}

    bool next(std::vector<OutputPort>& ports) override {
        if (asked_ == std::size(probedApis))
            return false;
        const RtMidi::Api api = probedApis[asked_++];
        // The ALSA sequencer is part of the kernel and answers as fast as the machine runs; a JACK
        // server is a process that may stop answering.
        std::optional<Answer> answer =
            api == RtMidi::LINUX_ALSA
                ? askNow(api)
                : askWithin<Answer>([api] { return askNow(api); }, Clock::now() + patience_);
        if (!answer) {
            silent_.push_back(apiName(api));
            if (report_)
                reportSilentServices({{}, {silent_.back()}}, patience_);
            return true;
        }
        for (const std::string& name : answer->names) {
            if (!name.empty())
                ports.push_back({apiName(api), name});
        }
        if (answer->client)
            clients_.emplace_back(api, std::move(answer->client));
        return true;
    }

    std::unique_ptr<MidiOutput> open(const OutputPort& port) override {
        const auto listed = std::find_if(clients_.begin(), clients_.end(), [&](const auto& client) {
            return apiName(client.first) == port.api;
        });
        if (listed == clients_.end())
            return openSystemPort(port);
        const RtMidi::Api api = listed->first;
        std::unique_ptr<Client> client = std::move(listed->second);
        // The other services' clients are not needed any more.
        clients_.clear();
        return openWith(api, std::move(client), port);
    }

    const std::vector<std::string>& silent() const { return silent_; }

private:
    std::chrono::milliseconds patience_;
    bool report_;
    std::size_t asked_ = 0;
    std::vector<std::pair<RtMidi::Api, std::unique_ptr<Client>>> clients_;
    std::vector<std::string> silent_;
};

} // namespace

void reportSilentServices(const PortSnapshot& list, std::chrono::milliseconds patience) {
    for (const std::string& service : list.silent) {
        report("the %s MIDI service did not answer within %lld ms; its ports are left out", service.c_str(),
               static_cast<long long>(patience.count()));
    }
}

std::unique_ptr<MidiOutput> openSystemPort(const OutputPort& port) {
    const auto api = std::find_if(std::begin(probedApis), std::end(probedApis),
                                  [&](RtMidi::Api a) { return apiName(a) == port.api; });
    if (api == std::end(probedApis))
        return openWith(RtMidi::UNSPECIFIED, nullptr, port);
    return openWith(*api, connect(*api), port);
}

std::unique_ptr<MidiOutput> awaitSystemPort(const OutputPort& port, std::function<void()> beforeConnecting) {
    const auto api = std::find_if(std::begin(probedApis), std::end(probedApis),
                                  [&](RtMidi::Api a) { return apiName(a) == port.api; });
    if (api == std::end(probedApis))
        return nullptr;
    return PortOutput::awaiting(*api, port.name, std::move(beforeConnecting));
}

std::unique_ptr<PortSession> startPortSession() {
    return std::make_unique<RtMidiListing>(portProbeTime, true);
}

PortSnapshot listAllPorts(std::chrono::milliseconds patience) {
    RtMidiListing listing(patience, false);
    PortSnapshot list;
    while (listing.next(list.ports)) {
    }
    list.silent = listing.silent();
    return list;
}

PortSnapshot listAllSources(std::chrono::milliseconds patience) {
    PortSnapshot list{alsaSources(), {}};
    const std::optional<std::vector<std::string>> jack = askWithin<std::vector<std::string>>(
        [] {
            prepareSoundLibraries();
            const std::shared_ptr<JackMidiClient> client = JackMidiClient::shared();
            return client ? client->sources() : std::vector<std::string>{};
        },
        Clock::now() + patience);
    if (!jack)
        list.silent.push_back(apiName(RtMidi::UNIX_JACK));
    for (const std::string& name : jack.value_or(std::vector<std::string>{}))
        list.ports.push_back({apiName(RtMidi::UNIX_JACK), name});
    return list;
}
