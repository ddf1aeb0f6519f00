#include "keyboard/KeyMapFiles.h"

#include "midi/ReplacingFile.h"
#include "midi/Report.h"
#include "midi/SmallFile.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString keyMapsFolder() {
    // Only an absolute folder counts, as the desktop's base folders say.
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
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
    if (const KeyMapPreset* preset = keyMapPreset(nameOrPath.toStdString()))
        return {preset->map(), {}};
    QString path = nameOrPath;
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
    return *read;
}

QString writeKeyMapFile(const QString& path, const ComputerKeyMap& map) {
    namespace fs = std::filesystem;
    const fs::path target = ReplacingFile::target(QFile::encodeName(path).toStdString());
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error)
        return QString("cannot make the folder %1 (%2)")
            .arg(QFile::decodeName(target.parent_path().c_str()),
                 QString::fromLocal8Bit(error.message().c_str()));
    ReplacingFile file(target.string());
    if (file.fd() < 0)
        return systemError(file.openError());
    const QByteArray text = formatKeyMap(map);
    for (qsizetype written = 0; written < text.size();) {
        const ssize_t put =
            ::write(file.fd(), text.constData() + written, static_cast<size_t>(text.size() - written));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return QString::fromStdString(file.failure(std::strerror(errno)));
        written += put;
    }
    if (const int cause = file.commit(); cause != 0)
        return QString::fromStdString(file.failure(std::strerror(cause)));
    return {};
}

struct KeyMapSaver::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<QString, ComputerKeyMap> queued; // by path
    bool writing = false;
    bool ending = false;
};

KeyMapSaver::KeyMapSaver()
    : shared_(std::make_shared<Shared>()) {}

KeyMapSaver::~KeyMapSaver() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->ending = true;
    }
    shared_->changed.notify_all();
    writer_.reset(); // joined when it is done, abandoned otherwise
}

void KeyMapSaver::save(const QString& path, const ComputerKeyMap& map) {
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->ending)
            return;
        shared_->queued.insert_or_assign(path, map);
    }
    shared_->changed.notify_all();
    if (writer_)
        return;
    // One writer for the saver's life, writing whatever is queued.
    const auto work = [shared = shared_] {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->changed.wait(lock, [&shared] { return !shared->queued.empty() || shared->ending; });
            if (shared->queued.empty())
                return;
            auto next = shared->queued.extract(shared->queued.begin());
            shared->writing = true;
            lock.unlock();
            const QString problem = writeKeyMapFile(next.key(), next.mapped());
            if (!problem.isEmpty())
                report("cannot save the key map in %s: %s", QFile::encodeName(next.key()).constData(),
                       problem.toLocal8Bit().constData());
            lock.lock();
            shared->writing = false;
            shared->changed.notify_all();
        }
    };
    try {
        writer_ = std::make_unique<DeadlineWorker>(work);
    } catch (const std::system_error&) {
        report("cannot save the key map in %s: no thread to write it", QFile::encodeName(path).constData());
    }
}

bool KeyMapSaver::waitUntilSaved(Clock::time_point deadline) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_until(lock, deadline,
                                       [this] { return shared_->queued.empty() && !shared_->writing; });
}

bool KeyMapSaver::finish(Clock::time_point deadline) {
    if (!writer_)
        return true;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->ending = true;
    }
    shared_->changed.notify_all();
    const bool done = writer_->waitUntil(deadline);
    if (!done)
        report("the key maps could not be saved in time (the disk does not answer); the last change may be "
               "lost");
    writer_.reset();
    return done;
}
