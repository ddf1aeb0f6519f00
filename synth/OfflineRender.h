#pragma once

#include "midi/MidiEvent.h"

#include <functional>
#include <span>
#include <string>

// Hears how much of a render is done (0 to 1), now and then, on the rendering thread; false stops it.
using RenderProgress = std::function<bool(double done)>;

// Renders `events` with the built-in synthesizer's sound (the SoundFont soundFontChoices() finds first
// for `soundFont`) into the audio file at `path`, its format taken from the name (.wav, .flac, .ogg):
// offline, as fast as the machine goes. The file lasts from the first event to the last, and one second
// more for the last notes to die away. Empty when the file was written; else why not. Only a finished
// render takes the path: one that failed (a full disk) or was stopped leaves no file, and a file that
// was there stays as it was.
std::string renderOffline(const std::string& soundFont, std::span<const MidiEvent> events,
                          const std::string& path, const RenderProgress& progress);
