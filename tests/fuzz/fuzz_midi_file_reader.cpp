// libFuzzer's entry: any bytes at all, read as a MIDI file to play. A crash, a hang, a sanitizer's report
// or an allocation past the run's limit is a fault.
#include "midifile/MidiFileReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const MidiFileContents contents = readMidiFile({data, size});
    // What is read holds channel messages only, each of its own length.
    for (const MidiEvent& event : contents.events) {
        if (event.length < 2 || event.length > 3 || event.bytes[0] < 0x80 || event.bytes[0] >= 0xF0)
            __builtin_trap();
    }
    return 0;
}
