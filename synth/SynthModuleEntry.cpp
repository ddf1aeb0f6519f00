/*
 * Carries two C-linkage calls into the C++ synthesizer and turns running out of memory into a null
 * pointer or a problem text.
 */
#include "synth/SynthModuleEntry.h"

#include "synth/FluidSynthOutput.h"

#include <new>

extern "C" __attribute__((visibility("default"))) MidiOutput*
velorin_open_synth(const SynthOptions* options) {
    try {
        return new FluidSynthOutput(*options);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

extern "C" __attribute__((visibility("default"))) void velorin_render_offline(OfflineRenderJob* job) {
    try {
        // The job's pointers are followed unchecked, so none may be null.
        job->problem = renderOffline(*job->soundFont, job->events, *job->path, *job->progress);
    } catch (const std::bad_alloc&) {
        job->problem = "there is not enough memory";
    }
}
