/* A JACK MIDI receiver that tells, for each message, the frame it was written at: the first frame of
 * its cycle (jack_last_frame_time) plus its offset within the period (jack_midi_event_get's time). A
 * sender that writes every message at the start of a period shows up as frames rounded to the period.
 * Usage: midi_frames CLIENT-NAME; registers CLIENT-NAME:input and prints one line a message,
 * "FRAME 90 3c 64", until SIGINT or SIGTERM. */
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

struct framed {
    uint32_t frame;
    uint8_t size;
    uint8_t bytes[3];
};

static jack_client_t* client;
static jack_port_t* input;
static jack_ringbuffer_t* queue;
static volatile sig_atomic_t stopping;

static int process(jack_nframes_t frames, void* arg) {
    (void)arg;
    const jack_nframes_t first = jack_last_frame_time(client);
    void* buffer = jack_port_get_buffer(input, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0)
            continue;
        struct framed f = {first + event.time, (uint8_t)(event.size < 3 ? event.size : 3), {0}};
        memcpy(f.bytes, event.buffer, f.size);
        if (jack_ringbuffer_write_space(queue) >= sizeof f)
            jack_ringbuffer_write(queue, (const char*)&f, sizeof f);
    }
    return 0;
}

static void stop(int signal) {
    (void)signal;
    stopping = 1;
}

static void drain(void) {
    struct framed f;
    while (jack_ringbuffer_read_space(queue) >= sizeof f) {
        jack_ringbuffer_read(queue, (char*)&f, sizeof f);
        printf("%u", (unsigned)f.frame);
        for (int i = 0; i < f.size; ++i)
            printf(" %02x", f.bytes[i]);
        printf("\n");
    }
    fflush(stdout);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: midi_frames CLIENT-NAME\n");
        return 2;
    }
    client = jack_client_open(argv[1], JackNoStartServer, NULL);
    if (!client) {
        fprintf(stderr, "midi_frames: no JACK server\n");
        return 1;
    }
    queue = jack_ringbuffer_create(1 << 16);
    input = jack_port_register(client, "input", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, process, NULL);
    signal(SIGINT, stop);
    signal(SIGTERM, stop);
    if (!input || jack_activate(client) != 0) {
        fprintf(stderr, "midi_frames: cannot register or activate\n");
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
