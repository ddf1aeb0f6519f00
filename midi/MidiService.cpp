/*
 * Opens outputs by device number, owns them, and hands each message first to the recorder, then to
 * an output. setMidiDevice has to install an opener before openMidiDevice can find it.
 * sendShortMessage unpacks and checks its message, passOnMessage takes the bytes as they come, and
 * both hold one lock across recorder and output.
 */
#include "midi/MidiService.h"

#include "midi/MidiOutput.h"
#include "midi/MidiStatus.h"

#include <array>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct Devices {
    // Held while a message is recorded and handed to its output: the window's messages and the
    // input's take turns.
    std::mutex sending;
    std::map<int, MidiOutputOpener> openers;
    std::vector<std::unique_ptr<MidiOutput>> opened;
    MidiRecorder recorder;
};

Devices& devices() {
    static Devices d;
    return d;
}

} // namespace

void setMidiDevice(int deviceId, MidiOutputOpener opener) {
    devices().openers[deviceId] = std::move(opener);
}

MidiOutput* openMidiDevice(int deviceId) {
    auto& d = devices();
    auto found = d.openers.find(deviceId);
    std::unique_ptr<MidiOutput> output =
        found != d.openers.end() && found->second ? found->second() : nullptr;
    if (!output)
        return nullptr;
    // Growing the vector moves the unique_ptrs, not the outputs, so pointers returned earlier stay
    // good until closeMidiDevices.
    d.opened.push_back(std::move(output));
    return d.opened.back().get();
}

void closeMidiDevices() {
    devices().opened.clear();
}

void setMidiRecorder(MidiRecorder recorder) {
    auto& d = devices();
    std::lock_guard lock(d.sending);
    d.recorder = std::move(recorder);
}

void passOnMessage(MidiOutput* output, std::span<const std::uint8_t> message, DueTime due) {
    auto& d = devices();
    std::lock_guard lock(d.sending);
    // The recorder runs under the lock, so it must not send a message or install another recorder
    // itself.
    if (d.recorder)
        d.recorder(message, std::chrono::steady_clock::now());
    if (output)
        sendDue(*output, message, due);
}

void sendShortMessage(MidiOutput* output, std::uint32_t message, DueTime due) {
    // 0x643C90 becomes 0x90, 0x3C, 0x64; the top byte is dropped.
    const std::array<std::uint8_t, 3> bytes{static_cast<std::uint8_t>(message),
                                            static_cast<std::uint8_t>(message >> 8),
                                            static_cast<std::uint8_t>(message >> 16)};
    if (!MidiStatus::isStatus(bytes[0]) || bytes[0] >= MidiStatus::System)
        return;
    // Only the bytes that will go out are checked: 0xC0 gives length 2, so its third byte may hold
    // anything.
    const int length = 1 + MidiStatus::dataLength(bytes[0]);
    for (int i = 1; i < length; ++i) {
        if (MidiStatus::isStatus(bytes[i]))
            return;
    }
    auto& d = devices();
    const std::span sent(bytes.data(), length);
    std::lock_guard lock(d.sending);
    if (d.recorder)
        d.recorder(sent, std::chrono::steady_clock::now());
    if (output)
        sendDue(*output, sent, due);
}
