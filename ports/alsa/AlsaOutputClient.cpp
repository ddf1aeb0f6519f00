#include "ports/alsa/AlsaOutputClient.h"

#include "ports/alsa/AlsaAnnouncements.h"
#include "ports/alsa/AlsaHandle.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string_view>
#include <utility>

namespace {

struct Address {
    int client = -1;
    int port = -1;
};

// Every port of the sequencer that takes MIDI from a subscriber, as "client:port client-number:port-number",
// with its address; the system client's left out.
std::vector<std::pair<std::string, Address>> writablePorts(snd_seq_t* seq) {
    std::vector<std::pair<std::string, Address>> ports;
    constexpr unsigned int midi =
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_APPLICATION;
    for (const SequencerPort& port :
         sequencerPorts(seq, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE)) {
        if (port.type & midi)
            ports.emplace_back(port.listedName(), Address{port.client, port.port});
    }
    return ports;
}

// The ALSA sequencer through a client of our own, "velorin", whose port "out" is subscribed to one
// destination at a time. Once it connects, the sequencer's announcements tell it when the connected
// client or port exits: one that starts again at once under the same numbers lists the same name, but
// our subscription went with it.
class AlsaClient final : public ServiceClient {
public:
    AlsaClient(SequencerHandle handle, MidiEventCoder encoder, void (*announce)())
        : handle_(std::move(handle))
        , seq_(handle_.get())
        , encoder_(std::move(encoder))
        , announce_(announce) {}

    // The program's own input port ("velorin:in ...") is writable too, and playing into it would send
    // every message round again: the program's own clients are left out.
    std::vector<std::string> names() const override {
        std::vector<std::string> listed;
        for (auto& [name, address] : writablePorts(seq_)) {
            if (!name.starts_with("velorin:"))
                listed.push_back(std::move(name));
        }
        return listed;
    }

    std::string connectTo(const std::string& name) override {
        announceChanges();
        const auto listed = writablePorts(seq_);
        const auto found =
            std::find_if(listed.begin(), listed.end(), [&](const auto& p) { return p.first == name; });
        if (found == listed.end())
            return "the port has gone";
        if (port_ < 0) {
            port_ =
                snd_seq_create_simple_port(seq_, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
            if (port_ < 0)
                return "the program's port did not open";
        }
        if (connectedClient_.load() >= 0)
            snd_seq_disconnect_to(seq_, port_, connectedClient_.load(), connectedPort_.load());
        const Address address = found->second;
        connectedClient_.store(address.client);
        connectedPort_.store(address.port);
        exited_.store(false);
        const int result = snd_seq_connect_to(seq_, port_, address.client, address.port);
        if (result < 0 && result != -EBUSY)
            return snd_strerror(result);
        return {};
    }

    // Waits while the destination's queue is full: the lane's thread sends, never the window's.
    bool send(std::span<const std::uint8_t> message) override {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_midi_event_reset_encode(encoder_.get());
        if (snd_midi_event_encode(encoder_.get(), message.data(), static_cast<long>(message.size()),
                                  &event) <= 0 ||
            event.type == SND_SEQ_EVENT_NONE)
            return false;
        snd_seq_ev_set_source(&event, port_);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        return port_ >= 0 && snd_seq_event_output_direct(seq_, &event) >= 0;
    }

    bool reaches(const std::string& name) const override { return !exited_.load() && lists(name); }

    // The sequencer announces only to a client subscribed to its announce port: one of its own, on a
    // thread, started by the first call.
    void announceChanges() override {
        if (!announcements_)
            announcements_ = std::make_unique<AlsaAnnouncements>(
                [this](const AlsaAnnouncement& heard) {
                    if (heard.kind == AlsaAnnouncement::Kind::Exited &&
                        heard.client == connectedClient_.load() &&
                        (heard.port < 0 || heard.port == connectedPort_.load()))
                        exited_.store(true);
                },
                announce_);
    }

private:
    SequencerHandle handle_;
    snd_seq_t* seq_; // handle_'s
    MidiEventCoder encoder_;
    void (*announce_)();
    int port_ = -1;
    std::atomic<int> connectedClient_{-1};
    std::atomic<int> connectedPort_{-1};
    std::atomic<bool> exited_{false};
    // Last, so that its thread ends before what it touches goes.
    std::unique_ptr<AlsaAnnouncements> announcements_;
};

} // namespace

std::unique_ptr<ServiceClient> connectAlsaOutput(void (*announce)()) {
    SequencerHandle handle;
    if (!handle.open(SND_SEQ_OPEN_OUTPUT, 0))
        return nullptr;
    MidiEventCoder encoder = newMidiEventCoder(16);
    if (!encoder)
        return nullptr;
    snd_seq_set_client_name(handle.get(), "velorin");
    return std::make_unique<AlsaClient>(std::move(handle), std::move(encoder), announce);
}
