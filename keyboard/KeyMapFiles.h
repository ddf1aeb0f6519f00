#pragma once

#include "keyboard/ComputerKeyMap.h"
#include "midi/DeadlineWorker.h"
#include "midi/WriteQueue.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>

// Where the user's key maps are kept: velorin/keymaps in the configuration folder ($XDG_CONFIG_HOME,
// else ~/.config). Empty when there is no home folder to keep them in.
QString keyMapsFolder();

// What loading a map found: the map, or why there is none, naming the file and the line
// ("/home/u/maps/mine.keymap, line 3: note "200" is not a number from 0 to 127").
struct KeyMapRead {
    std::optional<ComputerKeyMap> map;
    QString error;
};
// Blocking; never opens a FIFO or a device, never reads more than MaxKeyMapFileSize.
KeyMapRead readKeyMapFile(const QString& path);
// A map as --key-map names it: a preset ("two-rows"), a file by its path (any name with a "/" or
// ending in ".keymap"), or else NAME.keymap in keyMapsFolder(). The disk is waited for until
// `deadline` only (a late answer is an error).
KeyMapRead loadKeyMap(const QString& nameOrPath, DeadlineWorker::Clock::time_point deadline);

// Writes key maps off the caller's thread, each through a temporary file renamed into place, making
// the folder if it is not there; the caller never waits for the disk. A map queued for a path whose
// last write has not started yet replaces it (the newest wins). A write that fails is one line on
// stderr.
class KeyMapSaver {
public:
    using Clock = DeadlineWorker::Clock;

    KeyMapSaver();
    // Abandons a writer held up by the disk: finish() first.
    ~KeyMapSaver();
    KeyMapSaver(const KeyMapSaver&) = delete;
    KeyMapSaver& operator=(const KeyMapSaver&) = delete;

    void save(const QString& path, const ComputerKeyMap& map);
    // Waits until every queued write is done, or `deadline` has passed; true when done.
    bool waitUntilSaved(Clock::time_point deadline) { return writes_.waitUntilDone(deadline); }
    // At the close: writes what is queued and ends the writer, waiting until `deadline` (one line
    // when it is not done by then). Nothing is saved after it.
    bool finish(Clock::time_point deadline) { return writes_.finish(deadline); }

private:
    WriteQueue writes_;
};

// Blocking: writes the file through a temporary one renamed into place; empty on success, else why not.
QString writeKeyMapFile(const QString& path, const ComputerKeyMap& map);
