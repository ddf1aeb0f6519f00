#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// The Standard MIDI File that csvmidi makes of `csv`; empty when it cannot.
inline QByteArray csvmidi(const QString& csv) {
    QProcess process;
    process.start("csvmidi", {"-", "-"});
    process.write(csv.toUtf8());
    process.closeWriteChannel();
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}
