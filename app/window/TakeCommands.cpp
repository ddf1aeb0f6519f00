/*
 * Saves what was played, as a MIDI file or as rendered sound, and plays MIDI files, without
 * holding up the window while files are written or read. A save goes from openSaveDialog through
 * saveTo to finishSave, a file to play from playFile to playLoaded; in both, the slow part runs on
 * a DeadlineWorker and its result returns through PostBack. The workers get copies or shared
 * pointers of what they need, so the members themselves are used on the window's thread alone.
 * While saving_ holds a worker no other save starts, whereas loads_ lets a newer file replace one
 * still being read. Until a take is set, saving does nothing, and without a player neither does
 * playing.
 */
#include "app/window/TakeCommands.h"

#include "app/window/PostBack.h"
#include "inputs/FilePlayer.h"
#include "midi/DeadlineWorker.h"
#include "midifile/MidiFileReader.h"
#include "midifile/SavedTake.h"
#include "synth/SynthModule.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QWidget>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

const char* const fileFilter = "MIDI files (*.mid *.midi *.smf *.kar);;All files (*)";
// A name ending in .wav, .flac or .ogg saves sound, whichever filter is shown.
const QString midiSaveFilter = "MIDI file (*.mid)";
const QString audioSaveFilter = "Sound of the built-in synthesizer (*.wav *.flac *.ogg)";

// Making a file in a folder takes both write and search permission. When access refuses, it leaves
// the reason in errno, which musicFolder reads right afterwards.
bool canWriteIn(const QString& folder) {
    return !folder.isEmpty() && access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

QString spanText(int minutes) {
    return minutes == 1 ? QStringLiteral("The last minute") : QString("The last %1 minutes").arg(minutes);
}

} // namespace

TakeCommands::TakeCommands(QWidget* window)
    : QObject(window)
    , window_(window)
    , saveAction_(new QAction(QString::fromUtf8("Save what was played…"), window))
    , playAction_(new QAction(QString::fromUtf8("Play a MIDI file…"), window)) {
    saveAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    playAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    // The window's actions: their keys work wherever the focus is in it.
    window->addAction(saveAction_);
    window->addAction(playAction_);
    connect(saveAction_, &QAction::triggered, this, &TakeCommands::openSaveDialog);
    connect(playAction_, &QAction::triggered, this, &TakeCommands::openFile);
}

// Both waits share one deadline, so the second gets only what the first left of closeBudget. A
// render is told to stop first; a MIDI save pays no heed to that flag and is simply waited for.
TakeCommands::~TakeCommands() {
    const auto deadline = std::chrono::steady_clock::now() + closeBudget;
    if (saving_) {
        stopRender_->store(true);
        saving_->waitUntil(deadline);
    }
    if (loading_)
        loading_->waitUntil(deadline);
}

// The take is not owned, and null turns saving off. A save under way keeps the pointer and sound
// font it started with.
void TakeCommands::setTake(const KeptTake* take, std::string soundFont) {
    take_ = take;
    soundFont_ = std::move(soundFont);
}

// XDG_MUSIC_DIR wins if set, then Qt's music location, then Music under HOME. The last two need an
// absolute HOME; with an empty or relative one the result is empty, which musicFolder reports as a
// problem.
QString TakeCommands::musicFolderPath() {
    QString folder = qEnvironmentVariable("XDG_MUSIC_DIR");
    // Without a home the desktop's music folder would be /Music: there is none.
    const QString home = qEnvironmentVariable("HOME");
    const bool homeless = folder.isEmpty() && !QDir::isAbsolutePath(home);
    if (folder.isEmpty() && !homeless)
        folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (folder.isEmpty() && !homeless)
        folder = QDir(home).filePath("Music");
    return folder;
}

TakeCommands::SaveFolder TakeCommands::musicFolder() {
    const QString folder = musicFolderPath();
    QString problem;
    if (folder.isEmpty()) {
        problem = tr("There is no music folder, as HOME is not set.");
    } else {
        // A folder that already exists is no error here, though the call then returns false, so
        // the error code is what counts.
        std::error_code error;
        std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
        if (!error && canWriteIn(folder))
            return {folder, {}};
        // The folder is there but access refused it: errno still holds the reason, and any call
        // put in between could overwrite it.
        if (!error)
            error = std::error_code(errno, std::generic_category());
        problem = tr("The music folder %1 cannot be made or written to (%2).")
                      .arg(folder, QString::fromLocal8Bit(error.message().c_str()));
    }
    // The folder Velorin was started in, unless that is the root of everything; else the temporary one.
    const QString working = QDir::currentPath();
    const QString fallback = working != QDir::rootPath() && canWriteIn(working) ? working : QDir::tempPath();
    return {fallback, problem + ' ' + tr("This opens in %1: pick where to save.").arg(fallback)};
}

// The time in the stem goes down to the minute only, so a second save within the same minute finds
// its name taken and gets " (2)" before the suffix, the next one " (3)".
QString TakeCommands::defaultName(const QString& folder, const QDateTime& now) {
    const QString stem = "Velorin " + now.toString("yyyy-MM-dd HH-mm");
    QString name = stem + ".mid";
    for (int n = 2; QFileInfo::exists(QDir(folder).filePath(name)); ++n)
        name = QString("%1 (%2).mid").arg(stem).arg(n);
    return name;
}

void TakeCommands::openSaveDialog() {
    if (!take_ || saving_)
        return;
    const SaveFolder music = musicFolder();
    const QString& folder = music.path;
    auto* dialog =
        new QFileDialog(window_, "Save what was played", folder, midiSaveFilter + ";;" + audioSaveFilter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog, the same on every desktop, with room for the span.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix("mid");
    dialog->selectFile(defaultName(folder, QDateTime::currentDateTime()));
    auto* span = new QComboBox(dialog);
    span->setObjectName("span");
    for (const int minutes : spanMinutes)
        span->addItem(spanText(minutes), minutes);
    span->addItem("Everything kept", 0);
    span->setCurrentIndex(span->count() - 1);
    auto* label = new QLabel("&Save:", dialog);
    label->setBuddy(span);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        // Read before the rows are added, since adding them raises rowCount: the span goes in this
        // row and the folder's problem in the one below.
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(span, row, 1);
        if (!music.problem.isEmpty()) {
            auto* problem = new QLabel(music.problem, dialog);
            problem->setObjectName("folderProblem");
            problem->setWordWrap(true);
            grid->addWidget(problem, row + 1, 0, 1, grid->columnCount());
        }
    }
    // The suffix only completes a name typed without one; saveTo goes by the name's ending, not by
    // the filter.
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        dialog->setDefaultSuffix(filter == audioSaveFilter ? "wav" : "mid");
    });
    connect(dialog, &QFileDialog::fileSelected, this, [this, span](const QString& path) {
        // The entry "Everything kept" carries 0, which becomes no limit at all; an entry carrying
        // 5 would save the last five minutes.
        const int minutes = span->currentData().toInt();
        saveTo(path, minutes > 0 ? std::optional(std::chrono::minutes(minutes)) : std::nullopt);
    });
    dialog->open();
}

void TakeCommands::saveTo(const QString& path, std::optional<std::chrono::minutes> last) {
    if (!take_ || saving_)
        return;
    const bool audio = audioFormatOf(path.toStdString()).has_value();
    // Each save gets a flag of its own, so a stop meant for an earlier one cannot end it. The
    // worker shares ownership and can still read the flag after this object has gone.
    stopRender_ = std::make_shared<std::atomic<bool>>(false);
    if (audio) {
        progress_ = new QProgressDialog(QString("Rendering \"%1\"…").arg(QFileInfo(path).fileName()), "Stop",
                                        0, 1000, window_);
        progress_->setWindowModality(Qt::NonModal);
        progress_->setMinimumDuration(1000);
        progress_->setValue(0);
        connect(progress_, &QProgressDialog::canceled, this, [stop = stopRender_] { stop->store(true); });
    }
    // Runs off the window's thread, so `this` is only passed on to posted calls, which are dropped
    // once this object is deleted. The take is read through a plain pointer and has to outlive
    // that reading.
    const auto work = [take = take_, last, audio, soundFont = soundFont_, stop = stopRender_,
                       file = path.toStdString(), path, back = PostBack(this), this] {
        const MidiEvents events = take->span(last);
        std::string problem;
        if (audio) {
            problem = renderWithBuiltInSynth(soundFont, events, file, [&](double done) {
                // The dialog counts in thousandths: a render half done posts 500.
                back.post([this, permille = int(done * 1000)] {
                    if (progress_)
                        progress_->setValue(permille);
                });
                return !stop->load();
            });
        } else {
            problem = writeWholeFile(file, encodeTake(events));
        }
        back.post([this, path, problem = QString::fromStdString(problem)] { finishSave(path, problem); });
    };
    saveAction_->setEnabled(false);
    try {
        saving_ = std::make_unique<DeadlineWorker>(work);
    } catch (const std::system_error&) {
        work(); // no thread to spare: saved here, the answer still comes through the event loop
    }
}

// Runs for success (an empty problem) and failure alike. The worker posts this as its last step,
// so the wait is normally short; after a save made without a thread there is no worker to wait
// for.
void TakeCommands::finishSave(const QString& path, const QString& problem) {
    if (saving_)
        saving_->waitUntil(std::chrono::steady_clock::now() + closeBudget);
    saving_.reset();
    delete progress_;
    progress_ = nullptr;
    saveAction_->setEnabled(true);
    if (!problem.isEmpty())
        showError("save", path, problem + ".\nWhat was played is still kept: save it again elsewhere");
    // Sent last, when the worker is gone and the action enabled again, so a slot may start another
    // save.
    emit saved(path, problem);
}

void TakeCommands::openFile() {
    if (!player_)
        return;
    auto* dialog = new QFileDialog(window_, "Play a MIDI file", QString(), fileFilter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, this, &TakeCommands::playFile);
    dialog->open();
}

void TakeCommands::playFile(const QString& path) {
    if (!player_)
        return;
    // Each load takes the next number. If a second file is picked while load 1 is being read,
    // loads_ becomes 2 and playLoaded drops the first answer when it comes.
    const auto work = [this, path, load = ++loads_, back = PostBack(this)] {
        // A std::function has to be copyable, so the contents are held by a shared pointer: copies
        // of the call share them, and the events are moved out once instead of being copied.
        auto file = std::make_shared<MidiFileContents>(loadMidiFile(path.toStdString()));
        back.post([this, path, load, file] { playLoaded(path, load, std::move(*file)); });
    };
    try {
        loading_ = std::make_unique<DeadlineWorker>(work);
    } catch (const std::system_error&) {
        work(); // no thread to spare: read here, the answer still comes through the event loop
    }
}

// An outdated load ends here silently, with neither an error box nor the played signal.
void TakeCommands::playLoaded(const QString& path, int load, MidiFileContents file) {
    if (load != loads_)
        return;
    const QString problem = QString::fromStdString(file.problem);
    if (problem.isEmpty())
        player_->play(std::move(file.events), file.endUs);
    else
        showError("play", path, problem);
    emit played(path, problem);
}

void TakeCommands::quiet() {
    ++loads_; // a file still being read does not start afterwards
    if (player_)
        player_->stop();
}

// The three texts go in with a single arg call, so a "%1" inside a file name is left as it is. The
// full stop is added here, so problems come without one. The box opens without blocking, and
// callers emit their signals while it is still up.
void TakeCommands::showError(const QString& what, const QString& path, const QString& problem) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, "Velorin",
                        QString("Cannot %1 \"%2\": %3.").arg(what, path, problem), QMessageBox::Ok, window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
