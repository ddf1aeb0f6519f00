/*
 * Turns the sequencer's announce events into AlsaAnnouncement values and hands them on from a
 * background thread. The constructor starts run(), which opens and subscribes a client, then
 * sleeps in poll() on the wake event's descriptor and the sequencer's. Each wake-up drains the
 * queue through readAnnouncement(), calling heard_ per announcement and announce_ once per batch.
 * Both callbacks run on that thread, so what they touch must stay alive until the destructor has
 * joined it.
 */
#include "ports/alsa/AlsaAnnouncements.h"

#include "ports/alsa/AlsaHandle.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

std::optional<AlsaAnnouncement> readAnnouncement(const snd_seq_event_t& event) {
    if (event.source.client != SND_SEQ_CLIENT_SYSTEM || event.source.port != SND_SEQ_PORT_SYSTEM_ANNOUNCE)
        return std::nullopt;
    using Kind = AlsaAnnouncement::Kind;
    const int client = event.data.addr.client;
    const int port = event.data.addr.port;
    switch (event.type) {
    case SND_SEQ_EVENT_CLIENT_START:
        return AlsaAnnouncement{Kind::Started, client, -1};
    // When client 128 exits this gives {Exited, 128, -1}; when just its port 0 exits, the case
    // below gives {Exited, 128, 0}.
    case SND_SEQ_EVENT_CLIENT_EXIT:
        return AlsaAnnouncement{Kind::Exited, client, -1};
    case SND_SEQ_EVENT_CLIENT_CHANGE:
        return AlsaAnnouncement{Kind::Changed, client, -1};
    case SND_SEQ_EVENT_PORT_START:
        return AlsaAnnouncement{Kind::Started, client, port};
    case SND_SEQ_EVENT_PORT_EXIT:
        return AlsaAnnouncement{Kind::Exited, client, port};
    case SND_SEQ_EVENT_PORT_CHANGE:
        return AlsaAnnouncement{Kind::Changed, client, port};
    default:
        return std::nullopt;
    }
}

AlsaAnnouncements::AlsaAnnouncements(std::function<void(const AlsaAnnouncement&)> heard, void (*announce)())
    : heard_(std::move(heard))
    , announce_(announce) {
    if (!wake_.valid() || access("/dev/snd/seq", R_OK) != 0)
        return;
    try {
        thread_ = std::thread(&AlsaAnnouncements::run, this);
    } catch (const std::system_error&) {
        // No thread to spare: the safety net's looks still follow the port, more slowly.
    }
}

AlsaAnnouncements::~AlsaAnnouncements() {
    // Not joinable when the constructor started no thread. A run() that returned early is still
    // joinable and must be joined.
    if (thread_.joinable()) {
        wake_.wake();
        thread_.join();
    }
}

void AlsaAnnouncements::run() {
    SequencerHandle handle;
    if (!handle.open(SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK))
        return;
    snd_seq_t* seq = handle.get();
    snd_seq_set_client_name(seq, "velorin");
    const int port =
        snd_seq_create_simple_port(seq, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                   SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0 || snd_seq_connect_from(seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) != 0)
        return;
    // Set before announce_(), so that a listener it calls already finds listening() true.
    listening_.store(true, std::memory_order_release);
    // What came before the subscription was not announced to us: the listeners look once now.
    announce_();
    // One slot more than the sequencer needs: slot 0 is the wake event's, the rest are filled from
    // slot 1.
    std::vector<pollfd> fds(static_cast<std::size_t>(snd_seq_poll_descriptors_count(seq, POLLIN)) + 1);
    fds[0] = {wake_.fd(), POLLIN, 0};
    snd_seq_poll_descriptors(seq, fds.data() + 1, static_cast<unsigned int>(fds.size() - 1), POLLIN);
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN)
            return;
        bool any = false;
        snd_seq_event_t* event = nullptr;
        // The client is non-blocking, so an empty queue gives a negative result and ends the loop;
        // a blocking read would keep the thread from seeing the wake event.
        while (snd_seq_event_input(seq, &event) >= 0 && event) {
            if (const std::optional<AlsaAnnouncement> heard = readAnnouncement(*event)) {
                heard_(*heard);
                any = true;
            }
        }
        if (any)
            announce_();
    }
}
