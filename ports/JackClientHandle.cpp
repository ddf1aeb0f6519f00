#include "ports/JackClientHandle.h"

#include "ports/JackServerSocket.h"
#include "ports/PortAnnouncements.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Held while a client opens and is checked, and while one closes: libjack deletes the clients of a
// server that went in jack_client_open, so a close checks first, with no open under way.
std::mutex& opening() {
    static std::mutex mutex;
    return mutex;
}

// Clients of ours that libjack holds for a running server.
std::atomic<int>& liveClients() {
    static std::atomic<int> count{0};
    return count;
}

// The shutdowns of our clients under way: heard, their socket's end not yet. A killed server's clients
// hear no end, so a shutdown lossPause after the last one starts the count anew.
struct Losses {
    std::mutex mutex;
    std::condition_variable over; // told when the last one under way has ended
    std::chrono::steady_clock::time_point last{};
    int ending = 0;
    std::uint64_t round = 0; // which count a client shut down belongs to
};

Losses& losses() {
    static Losses all;
    return all;
}

// The states that libjack may still call with, kept (never destroyed) where a leak check sees them.
void keepForLibjack(void* state) {
    static std::mutex mutex;
    static auto* kept = new std::vector<void*>;
    const std::lock_guard lock(mutex);
    kept->push_back(state);
}

// A wake-up word mapped in this process (see holdsLeftWord), and the file it was mapped from.
struct MappedWord {
    std::string path;
    unsigned long long inode = 0;
    bool removed = false;
};

std::vector<MappedWord> mappedWords() {
    std::vector<MappedWord> words;
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return words;
    char line[1024];
    while (std::fgets(line, sizeof line, maps)) {
        // Address, permissions, offset, device, inode, path.
        const char* path = std::strchr(line, '/');
        MappedWord word;
        if (!path || !std::strstr(path, "/jack_sem.") ||
            std::sscanf(line, "%*s %*s %*s %*s %llu", &word.inode) != 1)
            continue;
        std::string_view text(path, std::strcspn(path, "\n"));
        constexpr std::string_view removed = " (deleted)";
        word.removed = text.ends_with(removed);
        if (word.removed)
            text.remove_suffix(removed.size());
        word.path = text;
        words.push_back(std::move(word));
    }
    std::fclose(maps);
    return words;
}

// The word's file is not the one mapped: removed, or made anew by a client of the same name.
bool leftBehind(const MappedWord& word) {
    struct stat status {};
    return word.removed || stat(word.path.c_str(), &status) != 0 || status.st_ino != word.inode;
}

// True when the process holds the wake-up word of a JACK client that went. libjack maps one such word
// (a small shared memory file, "jack_sem.<user>_<server>_<client>") for every client of the server, by
// the client's number, and lets go of it when told that the client went; but a client that goes while
// the process's first client is still opening (libjack then locks a large shared memory area, for tens
// of milliseconds on a busy machine) is never let go of: the notice comes before libjack has set up our
// client's own record, and is dropped. The next client given that number then keeps the old word, as
// one already known, and our process thread, which wakes the clients after us in the cycle, wakes
// nobody: a destination we feed never runs, and all we send goes nowhere. A server that just started,
// with a port lister coming and going, makes this likely.
// One request is answered first: the server handles one at a time and tells the others of a client's
// going before it removes the client's word, so by then every notice of a client that went is on its
// way, and the words of those let go of as libjack reads them; one still held settleTime later was left.
bool holdsLeftWord(jack_client_t* client) {
    if (char* id = jack_get_uuid_for_client_name(client, jack_get_client_name(client)))
        jack_free(id);
    const auto settled = std::chrono::steady_clock::now() + JackClientHandle::settleTime;
    for (;;) {
        const std::vector<MappedWord> words = mappedWords();
        if (std::none_of(words.begin(), words.end(), leftBehind))
            return false;
        if (std::chrono::steady_clock::now() >= settled)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

std::chrono::steady_clock::time_point JackClientHandle::quietAfterLoss() {
    Losses& all = losses();
    const std::lock_guard lock(all.mutex);
    return all.ending == 0 ? std::chrono::steady_clock::time_point::min() : all.last + lossPause;
}

std::unique_ptr<JackClientHandle> JackClientHandle::open(const std::string& name,
                                                         std::function<void()> gone) {
    const std::lock_guard lock(opening());
    {
        Losses& all = losses();
        std::unique_lock loss(all.mutex);
        while (all.ending > 0 && std::chrono::steady_clock::now() < all.last + lossPause)
            all.over.wait_until(loss, all.last + lossPause);
    }
    // With another client of ours open, libjack's table outlives a close, and that client, set up before,
    // let go of every word in time.
    const bool first = liveClients().load(std::memory_order_acquire) == 0;
    constexpr int tries = 3;
    for (int attempt = 1;; ++attempt) {
        jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
        if (!client)
            return nullptr;
        if (!first || attempt == tries || !holdsLeftWord(client))
            return std::unique_ptr<JackClientHandle>(new JackClientHandle(client, std::move(gone)));
        jack_client_close(client);
    }
}

JackClientHandle::JackClientHandle(jack_client_t* client, std::function<void()> gone)
    : client_(client)
    , state_(new State)
    , socket_(serverSocket()) {
    state_->callback = std::move(gone);
    liveClients().fetch_add(1, std::memory_order_acq_rel);
    // libjack calls the first at the shutdown, and the second when it then reads the socket's end.
    jack_on_info_shutdown(client_, &JackClientHandle::shutDown, state_);
    jack_on_shutdown(client_, &JackClientHandle::socketClosed, state_);
}

JackClientHandle::~JackClientHandle() {
    const std::lock_guard lock(opening());
    const bool gone = serverGone();
    bool ended = false;
    {
        const std::lock_guard own(state_->mutex);
        state_->callback = nullptr;
        ended = state_->ended;
        if (std::exchange(state_->counted, false))
            liveClients().fetch_sub(1, std::memory_order_acq_rel);
    }
    if (!gone)
        jack_client_close(client_);
    // A client whose server went may still hear of it, with the state as its argument.
    if (!gone || ended)
        delete state_;
    else
        keepForLibjack(state_);
}

JackClientHandle::Socket JackClientHandle::serverSocket() {
    struct stat status {};
    const std::string path = jackServerSocketFolder() + "/" + jackServerSocketName();
    if (stat(path.c_str(), &status) != 0)
        return {};
    return {status.st_dev, status.st_ino};
}

bool JackClientHandle::serverGone() const {
    if (knownGone())
        return true;
    if (socket_.inode == 0 || serverSocket() == socket_)
        return false;
    state_->gone.store(true, std::memory_order_release);
    return true;
}

void JackClientHandle::shutDown(jack_status_t, const char*, void* state) {
    auto& own = *static_cast<State*>(state);
    {
        Losses& all = losses();
        const std::lock_guard lock(all.mutex);
        const auto now = std::chrono::steady_clock::now();
        if (all.ending > 0 && now >= all.last + lossPause) {
            all.ending = 0;
            ++all.round;
        }
        ++all.ending;
        all.last = now;
        own.round = all.round;
    }
    own.gone.store(true, std::memory_order_release);
    const std::lock_guard lock(own.mutex);
    own.heard = true;
    if (std::exchange(own.counted, false))
        liveClients().fetch_sub(1, std::memory_order_acq_rel);
    if (own.callback)
        own.callback();
}

// libjack's thread ends right after: an open may stop it from then on, and it holds no lock of ours.
// The last one to end tells those waiting to open (JackServerWait).
void JackClientHandle::socketClosed(void* state) {
    auto& own = *static_cast<State*>(state);
    {
        const std::lock_guard lock(own.mutex);
        own.ended = true;
    }
    Losses& all = losses();
    {
        const std::lock_guard lock(all.mutex);
        if (own.round != all.round || all.ending == 0 || --all.ending > 0)
            return;
    }
    all.over.notify_all();
    PortAnnouncements::announce();
}
