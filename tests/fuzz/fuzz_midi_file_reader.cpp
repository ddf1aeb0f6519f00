// libFuzzer's entry: any bytes at all, read as a MIDI file to play and as one to practise. A crash, a hang, a
// sanitizer's report or an allocation past the run's limit is a fault.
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
    // Read for practising, the same events, each with its track, and parts that hold notes.
    const MidiPiece piece = readMidiPiece({data, size});
    if (piece.contents.events.size() != contents.events.size() ||
        piece.trackOf.size() != contents.events.size() || piece.contents.problem != contents.problem)
        __builtin_trap();
    for (const MidiPart& part : piece.parts)
        if (part.notes == 0 || part.lowest > part.highest)
            __builtin_trap();
    if (contents.problem.empty() && (piece.tempos.empty() || piece.meters.empty()))
        __builtin_trap();
    return 0;
}
