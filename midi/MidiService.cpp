#include "MidiService.h"

#include "MidiOutput.h"
#include "MidiStatus.h"

#include <array>
#include <map>
#include <vector>

namespace {

struct Devices {
    std::map<int, MidiOutputOpener> openers;
    std::vector<std::unique_ptr<MidiOutput>> opened;
    MidiRecorder recorder;
};

Devices& devices() {
    static Devices d;
    return d;
}

// Number of data bytes that follow a channel status byte.
int dataLength(std::uint8_t status) {
    switch (MidiStatus::kind(status)) {
    case MidiStatus::ProgramChange:
    case MidiStatus::ChannelPressure:
        return 1;
    default:
        return 2;
    }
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
    d.opened.push_back(std::move(output));
    return d.opened.back().get();
}

void closeMidiDevices() {
    devices().opened.clear();
}

void setMidiRecorder(MidiRecorder recorder) {
    devices().recorder = std::move(recorder);
}

void sendShortMessage(MidiOutput* output, std::uint32_t message) {
    const std::array<std::uint8_t, 3> bytes{static_cast<std::uint8_t>(message),
                                            static_cast<std::uint8_t>(message >> 8),
                                            static_cast<std::uint8_t>(message >> 16)};
    if (!MidiStatus::isStatus(bytes[0]) || bytes[0] >= MidiStatus::System)
        return;
    const int length = 1 + dataLength(bytes[0]);
    for (int i = 1; i < length; ++i) {
        if (MidiStatus::isStatus(bytes[i]))
            return;
    }
    auto& d = devices();
    const std::span sent(bytes.data(), length);
    if (d.recorder)
        d.recorder(sent, std::chrono::steady_clock::now());
    if (output)
        output->send(sent);
}
