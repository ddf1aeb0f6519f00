/* An ALSA sequencer sender for the tests. Usage: seq_send CLIENT-NAME [COUNT]; makes the
 * client CLIENT-NAME with a port "out" that others can subscribe to for reading (aplaymidi's port
 * cannot be), and sends each line read from standard input, hex bytes such as "90 3c 64", to its
 * subscribers as one event. It ends at the end of its input, and its port goes with it.
 * With COUNT, a flood instead: once the port has a subscriber, COUNT key-pressure messages on channel 1
 * (a0 NOTE VALUE, NOTE counting 0 to 127 and then VALUE up by one) as fast as it can send them, then it
 * ends and prints how long the sending took and how many messages the sequencer refused, as a
 * subscriber's queue was full (the subscriber loses those). */
#include <alsa/asoundlib.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int send_bytes(snd_seq_t* seq, snd_midi_event_t* encoder, int port, const uint8_t* bytes, long size) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_midi_event_reset_encode(encoder);
    if (size == 0 || snd_midi_event_encode(encoder, bytes, size, &event) != size ||
        event.type == SND_SEQ_EVENT_NONE)
        return -1;
    snd_seq_ev_set_source(&event, port);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    return snd_seq_event_output_direct(seq, &event) < 0 ? -2 : 0;
}

static double seconds_since(const struct timespec* start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - start->tv_sec) + (double)(now.tv_nsec - start->tv_nsec) / 1e9;
}

/* Waits up to a minute for a subscriber to the port: the flood is for whoever listens. */
static int await_subscriber(snd_seq_t* seq, int port) {
    snd_seq_port_info_t* info;
    snd_seq_port_info_alloca(&info);
    const struct timespec pause = {0, 10 * 1000 * 1000};
    for (int tries = 0; tries < 6000; ++tries) {
        if (snd_seq_get_port_info(seq, port, info) == 0 && snd_seq_port_info_get_read_use(info) > 0)
            return 0;
        nanosleep(&pause, NULL);
    }
    return -1;
}

static int flood(snd_seq_t* seq, snd_midi_event_t* encoder, int port, long count) {
    if (await_subscriber(seq, port) < 0) {
        fprintf(stderr, "seq_send: nobody subscribed to the port within a minute\n");
        return 1;
    }
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    long refused = 0;
    for (long i = 0; i < count; ++i) {
        const uint8_t bytes[3] = {0xa0, (uint8_t)(i % 128), (uint8_t)(i / 128 % 128)};
        if (send_bytes(seq, encoder, port, bytes, 3) < 0)
            ++refused;
    }
    printf("sent %ld in %.3f s, %ld of them refused\n", count, seconds_since(&start), refused);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: seq_send CLIENT-NAME [COUNT]\n");
        return 2;
    }
    snd_seq_t* seq;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
        fprintf(stderr, "seq_send: no ALSA sequencer\n");
        return 1;
    }
    snd_midi_event_t* encoder;
    /* Named before the port is made: the port's announcement comes with the name. */
    const int named = snd_seq_set_client_name(seq, argv[1]);
    const int port =
        snd_seq_create_simple_port(seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (named < 0 || port < 0 || snd_midi_event_new(16, &encoder) < 0) {
        fprintf(stderr, "seq_send: could not set up the client\n");
        return 1;
    }
    int status = 0;
    if (argc == 3) {
        status = flood(seq, encoder, port, atol(argv[2]));
    } else {
        char line[256];
        while (fgets(line, sizeof line, stdin)) {
            uint8_t bytes[3];
            long size = 0;
            char* next = line;
            char* end;
            for (long byte; size < (long)sizeof bytes && (byte = strtol(next, &end, 16), end != next);
                 next = end)
                bytes[size++] = (uint8_t)byte;
            const int sent = send_bytes(seq, encoder, port, bytes, size);
            if (sent == -1)
                fprintf(stderr, "seq_send: not a message: %s", line);
            else if (sent < 0)
                fprintf(stderr, "seq_send: could not send %s", line);
        }
    }
    snd_midi_event_free(encoder);
    snd_seq_close(seq);
    return status;
}
