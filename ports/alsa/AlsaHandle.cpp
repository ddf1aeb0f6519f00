/*
 * Makes MIDI coders and lists the sequencer's ports. sequencerPorts() walks the clients and,
 * within each, its ports, copying what it finds into values that stay usable after the query
 * structures go.
 */
#include "ports/alsa/AlsaHandle.h"

MidiEventCoder newMidiEventCoder(std::size_t size) {
    snd_midi_event_t* coder = nullptr;
    if (snd_midi_event_new(size, &coder) != 0)
        return nullptr;
    return MidiEventCoder(coder);
}

// Client 128 "Synth" with port 0 "in" gives "Synth:in 128:0".
std::string SequencerPort::listedName() const {
    return clientName + ":" + portName + " " + std::to_string(client) + ":" + std::to_string(port);
}

std::vector<SequencerPort> sequencerPorts(snd_seq_t* seq, unsigned int capabilities) {
    std::vector<SequencerPort> ports;
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // The query looks for the next number above the one set, so -1 lets client 0 be found first;
    // the port query below is restarted likewise for each client.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int number = snd_seq_client_info_get_client(client);
        if (number == SND_SEQ_CLIENT_SYSTEM)
            continue;
        const std::string clientName = snd_seq_client_info_get_name(client);
        const bool kernel = snd_seq_client_info_get_type(client) == SND_SEQ_KERNEL_CLIENT;
        snd_seq_port_info_set_client(port, number);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            const unsigned int caps = snd_seq_port_info_get_capability(port);
            // Each requested bit must be present; with `capabilities` 0 no port is skipped here.
            if ((caps & capabilities) != capabilities)
                continue;
            ports.push_back({number, snd_seq_port_info_get_port(port), clientName,
                             snd_seq_port_info_get_name(port), kernel, snd_seq_port_info_get_type(port),
                             caps});
        }
    }
    return ports;
}
