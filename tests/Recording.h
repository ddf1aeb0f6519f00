#pragma once

#include "MidiChannel.h"
#include "MidiService.h"
#include "RecordingOutput.h"

#include <QByteArray>
#include <QList>

#include <memory>

// Makes a fresh recording backend device 0, opens it the way the window does, and returns it. The
// channel's state goes back to its start values first.
inline RecordingOutput* openRecording() {
    auto recording = std::make_unique<RecordingOutput>();
    RecordingOutput* result = recording.get();
    setMidiDevice(MidiDeviceId, [&recording] { return std::move(recording); });
    MidiMessage = {};
    Loudness = 100;
    OpenMidiOutput();
    return result;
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
