/* A JACK MIDI receiver that tells, for each message, the span of monotonic-clock time in which it was
 * sent. A sender's message goes out at the start of the first cycle after its sending, so it was sent
 * between the start of the cycle before the one that brings it and the start of that one; this
 * program's process callback stamps both. Unlike frame counts, the stamps do not fall behind when the
 * server misses a cycle: a late cycle only widens the span.
 * Usage: midi_stamp CLIENT-NAME; registers CLIENT-NAME:input and prints one line a message,
 * "FROM_NS TO_NS 90 3c 64", until SIGINT or SIGTERM. */
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

struct stamped {
    int64_t from, to;
    uint8_t size;
    uint8_t bytes[3];
};

static jack_port_t* input;
static jack_ringbuffer_t* queue;
static int64_t previous_cycle;
static volatile sig_atomic_t stopping;

static int64_t now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static int process(jack_nframes_t frames, void* arg) {
    (void)arg;
    const int64_t cycle = now_ns();
    void* buffer = jack_port_get_buffer(input, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0)
            continue;
        struct stamped s = {previous_cycle, cycle, (uint8_t)(event.size < 3 ? event.size : 3), {0}};
        memcpy(s.bytes, event.buffer, s.size);
        if (jack_ringbuffer_write_space(queue) >= sizeof s)
            jack_ringbuffer_write(queue, (const char*)&s, sizeof s);
    }
    previous_cycle = cycle;
    return 0;
}

static void stop(int signal) {
    (void)signal;
    stopping = 1;
}

static void drain(void) {
    struct stamped s;
    while (jack_ringbuffer_read_space(queue) >= sizeof s) {
        jack_ringbuffer_read(queue, (char*)&s, sizeof s);
        printf("%lld %lld", (long long)s.from, (long long)s.to);
        for (int i = 0; i < s.size; ++i)
            printf(" %02x", s.bytes[i]);
        printf("\n");
    }
    fflush(stdout);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: midi_stamp CLIENT-NAME\n");
        return 2;
    }
    jack_client_t* client = jack_client_open(argv[1], JackNoStartServer, NULL);
    if (!client) {
        fprintf(stderr, "midi_stamp: no JACK server\n");
        return 1;
    }
    queue = jack_ringbuffer_create(1 << 16);
    input = jack_port_register(client, "input", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    previous_cycle = now_ns();
    jack_set_process_callback(client, process, NULL);
    signal(SIGINT, stop);
    signal(SIGTERM, stop);
    if (!input || jack_activate(client) != 0) {
        fprintf(stderr, "midi_stamp: cannot register or activate\n");
        return 1;
    }
    while (!stopping) {
        drain();
        usleep(2000);
    }
    jack_client_close(client);
    drain();
    jack_ringbuffer_free(queue);
    return 0;
}
