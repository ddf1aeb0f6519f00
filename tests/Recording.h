#pragma once

#include "midi/MidiChannel.h"
#include "midi/MidiService.h"
#include "tests/RecordingOutput.h"

#include <QByteArray>
#include <QList>

#include <memory>

// Hands every message on to a recording that outlives it, so each later open of device 0 (a window's
// creation, say) records into the same place.
class RecordingForwarder final : public MidiOutput {
public:
    explicit RecordingForwarder(std::shared_ptr<RecordingOutput> recording)
        : recording_(std::move(recording)) {}
    bool send(std::span<const std::uint8_t> message) override { return recording_->send(message); }
    std::string name() const override { return recording_->name(); }

private:
    std::shared_ptr<RecordingOutput> recording_;
};

// Makes a fresh recording backend device 0, opens it the way the window does, and returns it. The
// channel's state goes back to its start values first.
inline RecordingOutput* openRecording() {
    static std::shared_ptr<RecordingOutput> current;
    current = std::make_shared<RecordingOutput>();
    setMidiDevice(MidiDeviceId,
                  [recording = current] { return std::make_unique<RecordingForwarder>(recording); });
    MidiMessage = {};
    Loudness = 100;
    OpenMidiOutput();
    return current.get();
}

// The recorded messages as hex strings such as "90 3c 64", easy to compare and to read in a failure.
inline QList<QByteArray> hexMessages(const RecordingOutput& recording) {
    QList<QByteArray> result;
    for (const auto& message : recording.messages()) {
        result.append(QByteArray(reinterpret_cast<const char*>(message.bytes.data()),
                                 static_cast<qsizetype>(message.bytes.size()))
                          .toHex(' '));
    }
    return result;
}

// A note-on at the start velocity as hexMessages shows it.
inline QByteArray noteOnHex(int note) {
    return "90 " + QByteArray::number(note, 16).rightJustified(2, '0') + " 64";
}
