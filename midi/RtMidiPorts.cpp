#include "RtMidiPorts.h"

#include "MidiOutput.h"
#include "SoundLibraries.h"

#include <fcntl.h>
#include <poll.h>
#include <rtmidi/RtMidi.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sstream>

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
};

std::optional<Client> connect(RtMidi::Api api) {
    prepareSoundLibraries();
    if (!compiledIn(api))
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
        client_->lastError->clear();
        client_->out->sendMessage(message.data(), message.size());
        return client_->lastError->empty();
    }

    std::string name() const override { return apiName(api_) + " " + port_; }

    Presence watch() override {
        if (!lost_) {
            if (stillThere())
                return Presence::Unchanged;
            lost_ = true;
            return Presence::Lost;
        }
        if (!reconnect())
            return Presence::Unchanged;
        lost_ = false;
        return Presence::Regained;
    }

private:
    bool stillThere() { return client_->find(port_).has_value(); }

    bool reconnect() {
        if (client_->find(port_)) {
            client_->out->closePort();
            if (openPort(*client_, port_).empty())
                return true;
        }
        // A client whose server stopped stays dead (it lists no ports, ever): a server that came back
        // needs a new client.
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
};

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

// Ends a probe child: killed when it has not finished, always reaped.
void endChild(int& child, int& fd) {
    if (fd >= 0)
        close(fd);
    if (child > 0) {
        kill(child, SIGKILL);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    child = fd = -1;
}

} // namespace

void writePortProbe(int fd) {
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

RtMidiPorts::RtMidiPorts()
    : deadline_(Clock::now() + portProbeTime) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (child == 0) {
        // The probe ends with the program, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        writePortProbe(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    pipe_ = fds[0];
    child_ = child;
}

RtMidiPorts::~RtMidiPorts() {
    endChild(child_, pipe_);
}

const std::vector<OutputPort>& RtMidiPorts::ports() {
    if (ports_)
        return *ports_;
    std::string text;
    if (pipe_ >= 0)
        readUntil(pipe_, text, deadline_);
    endChild(child_, pipe_);
    PortList list = parsePorts(text);
    reportSilentServices(list);
    ports_ = std::move(list.ports);
    return *ports_;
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
    endChild(child_, pipe_);
}

bool PortProbe::readAvailable() {
    return pipe_ < 0 || readUntil(pipe_, text_, Clock::now());
}

PortList PortProbe::finish() {
    endChild(child_, pipe_);
    return parsePorts(text_);
}

std::unique_ptr<MidiOutput> openRtMidiPort(const OutputPort& port) {
    const auto api = std::find_if(std::begin(probedApis), std::end(probedApis),
                                  [&](RtMidi::Api a) { return apiName(a) == port.api; });
    std::optional<Client> client = api != std::end(probedApis) ? connect(*api) : std::nullopt;
    std::string error = "its MIDI service is not available";
    if (client) {
        // Ports may have come or gone since the probe: the port is looked up by name again.
        error = openPort(*client, port.name);
        if (error.empty())
            return std::make_unique<RtMidiOutput>(*api, std::move(*client), port.name);
    }
    std::fprintf(
        stderr,
        "velorin: cannot open MIDI output \"%s %s\": %s; nothing will sound until another output is chosen\n",
        port.api.c_str(), port.name.c_str(), error.c_str());
    return nullptr;
}
