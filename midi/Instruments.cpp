#include "midi/Instruments.h"

#include "midi/MidiChannel.h"

std::int32_t Instrument = 0;

namespace {

constexpr std::int32_t PreviewNote = 60;

} // namespace

void ChooseInstrument(int item, const InstrumentPanel& panel) {
    // No item selected (text that names no instrument): there is no program to send, and a preview
    // would only sound whatever was there before.
    if (item < 0)
        return;
    Instrument = programForItem(item);
    panel.showProgramNumber(Instrument);
    SendProgramChange(Instrument);
    SendNoteOn(PreviewNote);
}

void ChooseProgram(std::int32_t msb, std::int32_t lsb, std::int32_t program, const InstrumentPanel& panel) {
    Instrument = program;
    panel.showProgramNumber(Instrument);
    SendBankAndProgram(msb, lsb, program);
}
