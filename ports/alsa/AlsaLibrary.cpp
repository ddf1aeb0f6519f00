/*
 * Silences libasound by giving it an error handler that does nothing.
 */
#include "ports/alsa/AlsaLibrary.h"

#include <alsa/asoundlib.h>

namespace {

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

} // namespace

void quietAlsaLibrary() {
    snd_lib_error_set_handler(quietAlsa);
}
