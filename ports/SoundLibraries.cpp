#include "ports/SoundLibraries.h"

#include <jack/jack.h>

#include <cstdlib>

namespace {

void quietJack(const char*) {}

} // namespace

void prepareSoundLibraries() {
    static const bool done = [] {
        setenv("JACK_NO_START_SERVER", "1", 1);
        // libpulse reads a client's properties from the environment; set here, before any thread runs,
        // so that the desktop files the built-in synthesizer's stream under music.
        setenv("PULSE_PROP_media.role", "music", 0);
        jack_set_error_function(quietJack);
        jack_set_info_function(quietJack);
        return true;
    }();
    (void)done;
}
