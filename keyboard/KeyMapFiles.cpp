/*
 * Turns a key map's name or path into a ComputerKeyMap and writes maps back to disk. Loading
 * settles the name first, then reads and parses on a worker thread, so that a stalled disk holds
 * the caller no longer than its deadline. A failed load comes back as translated text beside an
 * empty map. Saving formats the map and puts it in place through a temporary file; KeyMapSaver
 * queues that work under the file's path.
 */
#include "keyboard/KeyMapFiles.h"

#include "midi/ReplacingFile.h"
#include "midi/Report.h"
#include "midi/SmallFile.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace {

QString systemError(int error) {
    // strerror answers in the locale's encoding, so its text is decoded from that.
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString keyMapsFolder() {
    // Only an absolute folder counts, as the desktop's base folders say.
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    // An unset variable reads as empty, fails this test too and leaves the choice to HOME: with
    // /home/u there the folder is /home/u/.config/velorin/keymaps.
    if (config.startsWith('/'))
        return QFile::decodeName(config) + "/velorin/keymaps";
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/'))
        return QFile::decodeName(home) + "/.config/velorin/keymaps";
    return {};
}

KeyMapRead readKeyMapFile(const QString& path) {
    std::string problem;
    const std::optional<std::string> bytes =
        readSmallFile(QFile::encodeName(path).toStdString(), MaxKeyMapFileSize, problem);
    if (!bytes)
        return {{},
                QCoreApplication::translate("ComputerKeyMap", "%1: cannot be read (%2)")
                    .arg(path, QString::fromLocal8Bit(problem.c_str()))};
    KeyMapParse parse = parseKeyMap(QByteArray::fromStdString(*bytes));
    if (!parse.map)
        return {{},
                parse.line > 0
                    ? QCoreApplication::translate("ComputerKeyMap", "%1, line %2: %3")
                          .arg(path)
                          .arg(parse.line)
                          .arg(parse.error)
                    : QCoreApplication::translate("ComputerKeyMap", "%1: %2").arg(path, parse.error)};
    return {std::move(parse.map), {}};
}

KeyMapRead loadKeyMap(const QString& nameOrPath, DeadlineWorker::Clock::time_point deadline) {
    // A preset's name wins over a file of that name in the folder and needs no disk; such a file
    // is still reached by its path.
    if (const KeyMapPreset* preset = keyMapPreset(nameOrPath.toStdString()))
        return {preset->map(), {}};
    QString path = nameOrPath;
    // "mine" becomes mine.keymap in the folder, while "mine.keymap" is a path as it stands,
    // relative to the working directory.
    if (!nameOrPath.contains('/') && !nameOrPath.endsWith(".keymap")) {
        const QString folder = keyMapsFolder();
        if (folder.isEmpty() || nameOrPath.isEmpty())
            return {{},
                    QCoreApplication::translate("ComputerKeyMap",
                                                "%1 is no key map (the presets are two-rows, one-row and "
                                                "chromatic)")
                        .arg(nameOrPath)};
        path = folder + '/' + nameOrPath + ".keymap";
    }
    // Shared with the worker, which also has its own copy of the path: a read that outlasts the
    // deadline still writes to live memory after this function has returned.
    auto read = std::make_shared<KeyMapRead>();
    std::unique_ptr<DeadlineWorker> reader;
    try {
        reader = std::make_unique<DeadlineWorker>([read, path] { *read = readKeyMapFile(path); });
    } catch (const std::system_error&) {
        return {{},
                QCoreApplication::translate("ComputerKeyMap", "%1: cannot be read (no thread to read it)")
                    .arg(path)};
    }
    if (!reader->waitUntil(deadline))
        return {{}, QCoreApplication::translate("ComputerKeyMap", "%1: could not be read in time").arg(path)};
    // Looked at only after the wait succeeded; until then the worker may still be writing it.
    return *read;
}

QString writeKeyMapFile(const QString& path, const ComputerKeyMap& map) {
    namespace fs = std::filesystem;
    const fs::path target = ReplacingFile::target(QFile::encodeName(path).toStdString());
    if (const std::string problem = ReplacingFile::makeFolderOf(target); !problem.empty())
        return QString::fromLocal8Bit(problem.c_str());
    ReplacingFile file(target.string());
    if (file.fd() < 0)
        return systemError(file.openError());
    const QByteArray text = formatKeyMap(map);
    if (const int cause = file.writeAll(text.constData(), static_cast<std::size_t>(text.size())); cause != 0)
        return QString::fromStdString(file.failure(std::strerror(cause)));
    // The new text takes the target's place only here, so a failure further up leaves the old file
    // as it was.
    if (const int cause = file.commit(); cause != 0)
        return QString::fromStdString(file.failure(std::strerror(cause)));
    return {};
}

KeyMapSaver::KeyMapSaver()
    : writes_("cannot save the key maps: no thread to write them",
              "the key maps could not be saved in time (the disk does not answer); the last change may be "
              "lost") {}

KeyMapSaver::~KeyMapSaver() = default;

void KeyMapSaver::save(const QString& path, const ComputerKeyMap& map) {
    // A map not yet written gives way to a newer one for the same file.
    writes_.post(
        [path, map] {
            // Runs on the writer's thread, possibly after save() has returned: hence the captured
            // copies, and a report instead of a returned error.
            const QString problem = writeKeyMapFile(path, map);
            if (!problem.isEmpty())
                report("cannot save the key map in %s: %s", QFile::encodeName(path).constData(),
                       problem.toLocal8Bit().constData());
        },
        path.toStdString());
}
