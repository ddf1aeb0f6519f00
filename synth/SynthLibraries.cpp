#include "synth/SynthLibraries.h"

#include "ports/alsa/AlsaLibrary.h"

#include <fluidsynth.h>
#include <glib.h>

namespace {

void quietFluid(int, const char*, void*) {}
void quietGlib(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

} // namespace

void quietSynthLibraries() {
    static const bool done = [] {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, quietFluid, nullptr);
        // The DLS loader that FluidSynth tries after a failed SoundFont load reports through GLib's
        // default (unnamed) log domain; errors stay fatal as GLib makes them.
        g_log_set_handler(nullptr,
                          static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                                      G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO |
                                                      G_LOG_LEVEL_DEBUG),
                          quietGlib, nullptr);
        // FluidSynth's ALSA audio driver brings libasound in, where no sequencer may have loaded it.
        quietAlsaLibrary();
        return true;
    }();
    (void)done;
}
