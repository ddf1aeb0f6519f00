#include "ports/alsa/AlsaInputClient.h"

#include "midi/Report.h"
#include "ports/alsa/AlsaHandle.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>

namespace {

// The name the program's own sequencer clients have (the output's and the input's).
constexpr std::string_view ownClientName = "velorin";

// The events the sequencer keeps for the input until they are read: the most it allows a client, ten
// times its default of 200, as a flood of messages shares the queue with the announcements of sources
// that go. When it overflows the sequencer drops all it holds.
constexpr int inputPool = 2000;

struct Source {
    OutputPort port;
    int client;
    int number;
};

std::vector<Source> readableSources(snd_seq_t* seq) {
    std::vector<Source> sources;
    for (const SequencerPort& port :
         sequencerPorts(seq, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)) {
        if (port.client == snd_seq_client_id(seq) || port.clientName == ownClientName ||
            (port.capability & SND_SEQ_PORT_CAP_NO_EXPORT))
            continue;
        sources.push_back(
            {{PortService::Alsa, port.listedName(), false, port.kernel}, port.client, port.port});
    }
    return sources;
}

int sourceId(int client, int port) {
    // Apart from the JACK port's number: ALSA addresses from 0x10000 on.
    return 0x10000 + client * 256 + port;
}

// The input's client and its port, the sources the port is subscribed to.
struct InputClient {
    SequencerHandle handle;
    int port = -1;
    MidiEventCoder decoder;
    std::set<std::pair<int, int>> subscribed;
};

// Subscribes the wanted sources and reads events until told to stop, asleep while nothing happens.
void listen(InputClient& s, AlsaInput::State& input) {
    snd_seq_t* seq = s.handle.get();
    std::vector<pollfd> fds(static_cast<std::size_t>(snd_seq_poll_descriptors_count(seq, POLLIN)) + 1);
    fds[0] = {input.wake, POLLIN, 0};
    snd_seq_poll_descriptors(seq, fds.data() + 1, static_cast<unsigned int>(fds.size() - 1), POLLIN);
    std::set<std::pair<int, int>> heard; // sources that sent something: their notes end when they go
    // Forgets the ports of `client` (all of them when `port` is negative) and tells of those heard from.
    const auto lose = [&](int client, int port) {
        const auto matches = [&](const std::pair<int, int>& address) {
            return address.first == client && (port < 0 || address.second == port);
        };
        std::erase_if(s.subscribed, matches);
        for (auto it = heard.begin(); it != heard.end();) {
            if (matches(*it)) {
                input.handler.gone(sourceId(it->first, it->second));
                it = heard.erase(it);
            } else {
                ++it;
            }
        }
    };
    const auto subscribe = [&] {
        const std::vector<Source> sources = readableSources(seq);
        std::vector<OutputPort> ports;
        for (const Source& source : sources)
            ports.push_back(source.port);
        std::set<std::pair<int, int>> chosen;
        for (const std::size_t i : chooseAlsaSources(input.wanted, ports))
            chosen.insert({sources[i].client, sources[i].number});
        // No longer wanted: the hardware sources that stood in for the named one.
        for (const auto& [client, port] : std::set(s.subscribed)) {
            if (!chosen.contains({client, port})) {
                snd_seq_disconnect_from(seq, s.port, client, port);
                lose(client, port);
            }
        }
        for (const auto& address : chosen) {
            if (!s.subscribed.contains(address) &&
                snd_seq_connect_from(seq, s.port, address.first, address.second) == 0)
                s.subscribed.insert(address);
        }
    };
    bool overflowSaid = false;
    // The sequencer dropped what it held for us: messages, and maybe the announcement of a source that
    // went, whose notes would then sound on. Said once; the sources are looked at afresh.
    const auto overflowed = [&] {
        if (!overflowSaid)
            report("the ALSA sequencer dropped MIDI messages to Velorin's input, which came faster than it "
                   "could take them; some notes may be missing (said only once)");
        overflowSaid = true;
        subscribe();
        std::set<std::pair<int, int>> present;
        for (const SequencerPort& port : sequencerPorts(seq, 0))
            present.insert({port.client, port.port});
        for (const auto& [client, port] : std::set(heard)) {
            if (!present.contains({client, port}))
                lose(client, port);
        }
    };
    auto nextScan = std::chrono::steady_clock::now();
    while (!input.stop.load()) {
        if (input.wanted.hardware && input.sourceFound.load()) {
            input.wanted.hardware = false;
            nextScan = std::chrono::steady_clock::now();
        }
        if (std::chrono::steady_clock::now() >= nextScan) {
            subscribe();
            nextScan = std::chrono::steady_clock::now() + AlsaInput::rescanTime;
        }
        const auto untilScan =
            std::chrono::ceil<std::chrono::milliseconds>(nextScan - std::chrono::steady_clock::now());
        poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(untilScan.count(), 0)));
        std::uint64_t woken = 0;
        while (read(input.wake, &woken, sizeof woken) > 0) {
        }
        snd_seq_event_t* event = nullptr;
        int got = 0;
        while (!input.stop.load() && (got = snd_seq_event_input(seq, &event)) >= 0 && event) {
            switch (event->type) {
            case SND_SEQ_EVENT_PORT_START:
            case SND_SEQ_EVENT_CLIENT_START:
            case SND_SEQ_EVENT_PORT_CHANGE:
                nextScan = std::chrono::steady_clock::now();
                break;
            case SND_SEQ_EVENT_PORT_EXIT:
            case SND_SEQ_EVENT_CLIENT_EXIT:
                lose(event->data.addr.client,
                     event->type == SND_SEQ_EVENT_PORT_EXIT ? event->data.addr.port : -1);
                break;
            case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
                if (event->data.connect.dest.client == snd_seq_client_id(seq)) {
                    lose(event->data.connect.sender.client, event->data.connect.sender.port);
                    // Unsubscribed by hand (a patchbay): not subscribed again until the next look.
                    nextScan = std::chrono::steady_clock::now() + AlsaInput::rescanTime;
                }
                break;
            default: {
                std::uint8_t bytes[16];
                const long size = snd_midi_event_decode(s.decoder.get(), bytes, sizeof bytes, event);
                if (size > 0) {
                    heard.insert({event->source.client, event->source.port});
                    input.handler.arrived(sourceId(event->source.client, event->source.port),
                                          std::span(bytes, static_cast<std::size_t>(size)));
                }
                break;
            }
            }
        }
        if (got == -ENOSPC)
            overflowed();
    }
}

} // namespace

std::vector<OutputPort> listAlsaSources() {
    SequencerHandle handle;
    std::vector<OutputPort> ports;
    if (!handle.open(SND_SEQ_OPEN_DUPLEX, 0))
        return ports;
    for (Source& source : readableSources(handle.get()))
        ports.push_back(std::move(source.port));
    return ports;
}

std::vector<std::size_t> chooseAlsaSources(AlsaInput::Wanted& wanted,
                                           const std::vector<OutputPort>& sources) {
    const auto named = [&wanted](const OutputPort& source) {
        return !wanted.name.empty() && withoutAlsaAddress(source.name) == wanted.name;
    };
    if (std::ranges::any_of(sources, named))
        wanted.hardware = false;
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const OutputPort& source = sources[i];
        if (named(source) || (wanted.hardware && source.hardware && !isMidiThrough(source)))
            chosen.push_back(i);
    }
    return chosen;
}

void listenAlsaInput(AlsaInput::State& input) {
    InputClient s;
    if (!s.handle.open(SND_SEQ_OPEN_DUPLEX, 0))
        return;
    snd_seq_t* seq = s.handle.get();
    snd_seq_set_client_name(seq, std::string(ownClientName).c_str());
    s.port = snd_seq_create_simple_port(seq, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    s.decoder = newMidiEventCoder(256);
    if (s.port < 0 || !s.decoder)
        return;
    snd_midi_event_no_status(s.decoder.get(), 1);
    snd_seq_nonblock(seq, 1);
    // A sequencer that allows less keeps its default; a read takes in all the queue holds.
    snd_seq_set_client_pool_input(seq, inputPool);
    snd_seq_set_input_buffer_size(seq, inputPool * sizeof(snd_seq_event_t));
    // The sequencer's announcements: ports and clients that come and go.
    snd_seq_connect_from(seq, s.port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    listen(s, input);
}
