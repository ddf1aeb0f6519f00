#pragma once

#include "midi/MidiOutput.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

// The program's MIDI output service: numbered output devices that can be opened once and then
// sent short messages packed into 32 bits, status byte lowest. Which backend stands behind a
// device number is decided at start-up (command line) or by a test.
using MidiOutputOpener = std::function<std::unique_ptr<MidiOutput>()>;

// Installs what opening `deviceId` yields. An opener that returns null means "no such device".
void setMidiDevice(int deviceId, MidiOutputOpener opener);

// Opens a device. The service owns the output for the rest of the process; the result is null
// when nothing could be opened. The service reports nothing: the output behind a device says what
// went wrong, once (the program's output switch does, on its lanes).
MidiOutput* openMidiDevice(int deviceId);

// Closes every output opened so far, at the end of the program; sends nothing. The built-in
// synthesizer completes its audio file here. Outputs returned earlier are gone afterwards.
void closeMidiDevices();

// Sees each message as it is sent, with the moment (steady clock), on the sending thread; it must
// return at once.
using MidiRecorder =
    std::function<void(std::span<const std::uint8_t> message, std::chrono::steady_clock::time_point at)>;

// Installs the recorder of every message sendShortMessage lets through, whichever output is open
// (none included) and whether or not the output takes it; an empty one removes it.
void setMidiRecorder(MidiRecorder recorder);

// Hands one complete message from a MIDI input to `output` and to the recorder, from any thread. It
// takes its turn with sendShortMessage, so the recorder sees every message in the order the output
// gets them; both only queue, so neither waits long for the other.
// `due` is the message's moment when it has one (a file's event).
void passOnMessage(MidiOutput* output, std::span<const std::uint8_t> message, DueTime due = std::nullopt);

// Sends one packed short message. Messages whose data bytes do not fit in 7 bits never reach the
// output or the recorder: a receiver would read such a byte as a status byte. A failed send is the
// output's to report. `due` as for passOnMessage.
void sendShortMessage(MidiOutput* output, std::uint32_t message, DueTime due = std::nullopt);
