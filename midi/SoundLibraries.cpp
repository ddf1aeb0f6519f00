#include "SoundLibraries.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>
#include <glib.h>
#include <jack/jack.h>

#include <cstdlib>

namespace {

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
void quietJack(const char*) {}
void quietFluid(int, const char*, void*) {}
void quietGlib(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

} // namespace

void prepareSoundLibraries() {
    static const bool done = [] {
        setenv("JACK_NO_START_SERVER", "1", 1);
        // FluidSynth would set this itself while opening PulseAudio, on whatever thread opens it.
        setenv("PULSE_PROP_media.role", "music", 0);
        snd_lib_error_set_handler(quietAlsa);
        jack_set_error_function(quietJack);
        jack_set_info_function(quietJack);
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, quietFluid, nullptr);
        // The DLS loader that FluidSynth tries after a failed SoundFont load reports through GLib's
        // default (unnamed) log domain; errors stay fatal as GLib makes them.
        g_log_set_handler(nullptr,
                          static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                                      G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO |
                                                      G_LOG_LEVEL_DEBUG),
                          quietGlib, nullptr);
        return true;
    }();
    (void)done;
}
