#include "RtMidiPorts.h"

#include "MidiOutput.h"
#include "SoundLibraries.h"

#include <fcntl.h>
#include <poll.h>
#include <rtmidi/RtMidi.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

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

bool compiledIn(RtMidi::Api api) {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    return std::find(compiled.begin(), compiled.end(), api) != compiled.end();
}

std::string apiName(RtMidi::Api api) {
    return RtMidi::getApiDisplayName(api);
}

// A client of one API with its error slot, or null when the API is not available here.
struct Client {
    std::unique_ptr<RtMidiOut> out;
    std::unique_ptr<std::string> lastError = std::make_unique<std::string>();

    // The number of the port called `name` now, or nothing when it is not there.
    std::optional<unsigned int> find(const std::string& name) const {
        const unsigned int count = out->getPortCount();
        for (unsigned int number = 0; number < count; ++number) {
            if (out->getPortName(number) == name)
                return number;
        }
        return std::nullopt;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> listed;
        const unsigned int count = out->getPortCount();
        for (unsigned int number = 0; number < count; ++number)
            listed.push_back(out->getPortName(number));
        return listed;
    }
};

// An ALSA port's name ends in its client and port numbers ("aseqdump:aseqdump 129:0"), and a client
// that starts again gets the lowest free number, not always its old one: it is known by the name
// before the numbers.
std::string_view withoutAddress(RtMidi::Api api, std::string_view name) {
    const std::size_t space = name.rfind(' ');
    return api != RtMidi::LINUX_ALSA || space == std::string_view::npos ? name : name.substr(0, space);
}

// Without the sequencer's device there is nothing to find, and asking ALSA would first read its whole
// configuration and load the plugins it names (PulseAudio's among them), tens of milliseconds of a start.
bool available(RtMidi::Api api) {
    return compiledIn(api) && (api != RtMidi::LINUX_ALSA || access("/dev/snd/seq", R_OK | W_OK) == 0);
}

std::optional<Client> connect(RtMidi::Api api) {
    prepareSoundLibraries();
    if (!available(api))
        return std::nullopt;
    Client client;
    try {
        SilencedCerr silenced;
        client.out = std::make_unique<RtMidiOut>(api, "velorin");
        client.out->setErrorCallback(keepError, client.lastError.get());
    } catch (const RtMidiError&) {
        return std::nullopt;
    }
    return client;
}

// Connects a client to the port called `name`; empty when that worked, else why not.
std::string openPort(Client& client, const std::string& name) {
    const std::optional<unsigned int> number = client.find(name);
    if (!number)
        return "the port has gone";
    client.lastError->clear();
    client.out->openPort(*number, "out");
    if (client.lastError->empty() && client.out->isPortOpen())
        return {};
    return client.lastError->empty() ? "the port did not open" : *client.lastError;
}

// A port of ALSA or JACK. When the port goes away (its program quits, its server stops) the output
// notices it at the next watch() and reconnects once a port of the same name is back, with a new
// client when the old one lost its server.
class RtMidiOutput final : public MidiOutput {
public:
    RtMidiOutput(RtMidi::Api api, Client client, std::string port)
        : api_(api)
        , client_(std::move(client))
        , port_(std::move(port)) {}

    // While the destination is away messages still go to the program's own port, where whatever is
    // connected to it by hand (a patchbay, another receiver) still gets them.
    bool send(std::span<const std::uint8_t> message) override {
        if (!client_)
            return false;
        client_->lastError->clear();
        client_->out->sendMessage(message.data(), message.size());
        return client_->lastError->empty();
    }

    std::string name() const override { return apiName(api_) + " " + port_; }

    Presence watch() override {
        dropDeadClient();
        if (!lost_) {
            if (client_ && client_->find(port_))
                return Presence::Unchanged;
            lost_ = true;
            // The ports of the same name still there when ours went (another copy of the same
            // program) are not the one that comes back.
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
        if (client_ && api_ == RtMidi::UNIX_JACK && client_->out->getPortCount() == 0)
            client_.reset();
    }

    // The port's own name, or a port of the same name under new numbers that was not there when
    // the port went.
    std::optional<std::string> returned() const {
        if (client_->find(port_))
            return port_;
        for (const std::string& name : client_->names()) {
            if (withoutAddress(api_, name) == withoutAddress(api_, port_) &&
                std::find(presentAtLoss_.begin(), presentAtLoss_.end(), name) == presentAtLoss_.end())
                return name;
        }
        return std::nullopt;
    }

    bool reconnect() {
        if (client_) {
            const std::optional<std::string> name = returned();
            if (!name)
                return false;
            client_->out->closePort();
            if (!openPort(*client_, *name).empty())
                return false;
            port_ = *name;
            return true;
        }
        std::optional<Client> fresh = connect(api_);
        if (!fresh || !openPort(*fresh, port_).empty())
            return false;
        client_ = std::move(fresh);
        return true;
    }

    RtMidi::Api api_;
    std::optional<Client> client_;
    std::string port_;
    bool lost_ = false;
    std::vector<std::string> presentAtLoss_;
};

// Opens `port` with `client`, a client of the port's service (none when the service is not
// available); null, with one line on stderr, when that fails.
std::unique_ptr<MidiOutput> openWith(RtMidi::Api api, std::optional<Client> client, const OutputPort& port) {
    std::string error = "its MIDI service is not available";
    if (client) {
        // Ports may have come or gone since they were listed: the port is looked up by name again.
        error = openPort(*client, port.name);
        if (error.empty())
            return std::make_unique<RtMidiOutput>(api, std::move(*client), port.name);
    }
    std::fprintf(
        stderr,
        "velorin: cannot open MIDI output \"%s %s\": %s; nothing will sound until another output is chosen\n",
        port.api.c_str(), port.name.c_str(), error.c_str());
    return nullptr;
}

// The probe's answer travels through a pipe: for each service, a line for each port (the service, a
// tab, the port's name), then "=" and the service's name once it has answered.
void writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

PortList parsePorts(const std::string& text) {
    std::vector<OutputPort> listed;
    std::vector<std::string> answered;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with('=')) {
            answered.push_back(line.substr(1));
        } else if (const auto tab = line.find('\t'); tab != std::string::npos) {
            listed.push_back({line.substr(0, tab), line.substr(tab + 1)});
        }
    }
    PortList result;
    for (const RtMidi::Api api : probedApis) {
        const std::string service = apiName(api);
        if (std::find(answered.begin(), answered.end(), service) == answered.end()) {
            result.silent.push_back(service);
            continue;
        }
        for (const OutputPort& port : listed) {
            if (port.api == service)
                result.ports.push_back(port);
        }
    }
    return result;
}

// Reads from `fd` into `text` until the end of the pipe or the deadline; true at the end of the pipe.
bool readUntil(int fd, std::string& text, Clock::time_point deadline) {
    for (;;) {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd watched{fd, POLLIN, 0};
        poll(&watched, 1, static_cast<int>(left));
    }
}

// Probes that did not answer in time are left to end by themselves: killing a JACK client in the
// middle of opening can leave libjack's shared metadata lock taken, which would hang every JACK client
// on the machine. They are reaped once they have ended.
std::mutex leftoverMutex;
std::vector<pid_t> leftovers;

void reapLeftovers() {
    std::lock_guard lock(leftoverMutex);
    std::erase_if(leftovers, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

// Ends a probe child: reaped when it has finished (its answer is complete), else left to finish.
void endChild(int& child, int& fd, bool finished) {
    if (fd >= 0)
        close(fd);
    if (child > 0 && finished) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    } else if (child > 0) {
        std::lock_guard lock(leftoverMutex);
        leftovers.push_back(child);
    }
    child = fd = -1;
    reapLeftovers();
}

// Threads held up inside a service that did not answer in time.
std::atomic<int> leftBehind{0};

// A service's client, once connected, and the names of its ports.
struct Answer {
    std::optional<Client> client;
    std::vector<std::string> names;
};

Answer askNow(RtMidi::Api api) {
    Answer answer{connect(api), {}};
    if (answer.client)
        answer.names = answer.client->names();
    return answer;
}

// Asks `api` on a thread of its own and waits until `deadline`; nothing when the service did not
// answer by then. The thread then goes on alone and closes its client should it ever connect.
std::optional<Answer> askWithin(RtMidi::Api api, Clock::time_point deadline) {
    struct Asking {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<Answer> answer;
        bool abandoned = false;
    };
    auto asking = std::make_shared<Asking>();
    auto work = [asking, api] {
        Answer answer = askNow(api);
        std::unique_lock lock(asking->mutex);
        if (asking->abandoned) {
            lock.unlock();
            answer.client.reset();
            --leftBehind;
            return;
        }
        asking->answer = std::move(answer);
        asking->answered.notify_all();
    };
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        work(); // no thread to spare: asked here, without a deadline
    }
    std::unique_lock lock(asking->mutex);
    if (!asking->answered.wait_until(lock, deadline, [&] { return asking->answer.has_value(); })) {
        asking->abandoned = true;
        ++leftBehind;
        return std::nullopt;
    }
    return std::move(asking->answer);
}

class RtMidiListing final : public PortListing {
public:
    bool next(std::vector<OutputPort>& ports) override {
        if (asked_ == std::size(probedApis))
            return false;
        const RtMidi::Api api = probedApis[asked_++];
        // The ALSA sequencer is part of the kernel and answers as fast as the machine runs; a JACK
        // server is a process that may stop answering.
        std::optional<Answer> answer =
            api == RtMidi::LINUX_ALSA ? askNow(api) : askWithin(api, Clock::now() + portProbeTime);
        if (!answer) {
            reportSilentServices({{}, {apiName(api)}});
            return true;
        }
        for (const std::string& name : answer->names) {
            if (!name.empty())
                ports.push_back({apiName(api), name});
        }
        if (answer->client)
            clients_.emplace_back(api, std::move(*answer->client));
        return true;
    }

    std::unique_ptr<MidiOutput> open(const OutputPort& port) override {
        const auto listed = std::find_if(clients_.begin(), clients_.end(), [&](const auto& client) {
            return apiName(client.first) == port.api;
        });
        if (listed == clients_.end())
            return openRtMidiPort(port);
        const RtMidi::Api api = listed->first;
        Client client = std::move(listed->second);
        // The other services' clients are not needed any more.
        clients_.clear();
        return openWith(api, std::move(client), port);
    }

private:
    std::size_t asked_ = 0;
    std::vector<std::pair<RtMidi::Api, Client>> clients_;
};

} // namespace

void writePortProbe(int fd) {
    // A reader that gave up closes the pipe: the probe then still ends its clients properly.
    signal(SIGPIPE, SIG_IGN);
    for (const RtMidi::Api api : probedApis) {
        // A service that is not there has answered too: it has no ports.
        std::string text;
        if (std::optional<Client> client = connect(api)) {
            const unsigned int count = client->out->getPortCount();
            for (unsigned int number = 0; number < count; ++number) {
                const std::string name = client->out->getPortName(number);
                if (!name.empty() && name.find('\n') == std::string::npos)
                    text += apiName(api) + '\t' + name + '\n';
            }
        }
        writeAll(fd, text + '=' + apiName(api) + '\n');
    }
}

void reportSilentServices(const PortList& list) {
    for (const std::string& service : list.silent) {
        std::fprintf(stderr,
                     "velorin: the %s MIDI service did not answer within %lld ms; its ports are left out\n",
                     service.c_str(), static_cast<long long>(portProbeTime.count()));
    }
}

PortProbe::PortProbe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "/proc/self/exe";
    char option[64];
    std::snprintf(option, sizeof option, "%s", probeOption);
    char* arguments[] = {program, option, nullptr};
    pid_t child = -1;
    const int failed = posix_spawn(&child, program, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (failed != 0) {
        close(fds[0]);
        return;
    }
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    pipe_ = fds[0];
    child_ = child;
}

PortProbe::~PortProbe() {
    endChild(child_, pipe_, finished_);
}

bool PortProbe::readAvailable() {
    if (pipe_ >= 0 && !finished_)
        finished_ = readUntil(pipe_, text_, Clock::now());
    return pipe_ < 0 || finished_;
}

PortList PortProbe::finish() {
    endChild(child_, pipe_, finished_);
    return parsePorts(text_);
}

std::unique_ptr<MidiOutput> openRtMidiPort(const OutputPort& port) {
    const auto api = std::find_if(std::begin(probedApis), std::end(probedApis),
                                  [&](RtMidi::Api a) { return apiName(a) == port.api; });
    if (api == std::end(probedApis))
        return openWith(RtMidi::UNSPECIFIED, std::nullopt, port);
    return openWith(*api, connect(*api), port);
}

std::unique_ptr<PortListing> listRtMidiPorts() {
    return std::make_unique<RtMidiListing>();
}

bool servicesLeftBehind() {
    return leftBehind > 0;
}
