#pragma once

#include "midifile/KeptTake.h"
#include "midifile/MidiFileReader.h"

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

class DeadlineWorker;
class FilePlayer;
class QAction;
class QDateTime;
class QProgressDialog;
class QWidget;

// The window's commands for what was played and for MIDI files: "Save what was played…" (Ctrl+S) saves
// a span of the kept take as a Standard MIDI File, or as audio rendered by the built-in synthesizer when
// the name ends in .wav, .flac or .ogg; "Play a MIDI file…" (Ctrl+O), a dropped file or the command line
// plays a file through the output. Problems are an error box that names the file; the take is never
// touched by a save, so a failed one can be tried again elsewhere.
//
// Saving runs on a thread of its own (a DeadlineWorker, one save at a time), and so does reading a file to
// play, so the window never waits for the disk and stays responsive; a render that takes longer than a second
// shows its progress, with a button that stops it. Closing stops a render and waits for it at most
// closeBudget.
class TakeCommands : public QObject {
    Q_OBJECT

public:
    explicit TakeCommands(QWidget* window);
    ~TakeCommands() override;

    // The take to save from, and the SoundFont the built-in synthesizer plays with; without a take the
    // save command does nothing.
    void setTake(const KeptTake* take, std::string soundFont);
    // What plays the files; without it the play commands do nothing.
    void setPlayer(FilePlayer* player) { player_ = player; }

    QAction* saveAction() const { return saveAction_; }
    QAction* playAction() const { return playAction_; }

    // The spans offered, by their minutes; none for everything kept.
    static constexpr std::array<int, 4> spanMinutes{1, 5, 15, 60};

    // Opens the save dialog in the music folder with a name for now.
    void openSaveDialog();
    // Saves what was sent in the last `last` (everything kept when empty) into `path`.
    void saveTo(const QString& path, std::optional<std::chrono::minutes> last);
    // Opens the dialog that picks a file to play.
    void openFile();
    // Reads the file at `path` off the window's thread, then plays it; a file that is no MIDI file to play
    // is an error box. The last file asked for is the one that plays.
    void playFile(const QString& path);
    // Ends the file that plays, its notes included (All Quiet).
    void quiet();

    // Where the save dialog opens: XDG_MUSIC_DIR, else the desktop's music folder (~/Music), made when
    // missing. Without a home folder, or when the music folder cannot be made or written to, a folder
    // the user can write to instead (the one Velorin was started in, unless it is the root, else the
    // temporary folder), with `problem` saying so; nothing is made then.
    struct SaveFolder {
        QString path;
        QString problem; // empty when `path` is the music folder
    };
    static SaveFolder musicFolder();
    // The music folder itself, made or not; empty without a home folder.
    static QString musicFolderPath();
    // "Velorin 2027-01-01 21-30.mid", numbered when a file of that name is already in `folder`.
    static QString defaultName(const QString& folder, const QDateTime& now);

signals:
    // A save ended: written, or `problem` says why not (shown in the error box as well).
    void saved(const QString& path, const QString& problem);
    // A file asked for was read: it plays, or `problem` says why not (shown in the error box as well).
    void played(const QString& path, const QString& problem);

private:
    void finishSave(const QString& path, const QString& problem);
    // A file read for `playFile`: it plays unless a later file, or All Quiet, came meanwhile.
    void playLoaded(const QString& path, int load, MidiFileContents file);
    void showError(const QString& what, const QString& path, const QString& problem);

    QWidget* window_;
    QAction* saveAction_;
    QAction* playAction_;
    const KeptTake* take_ = nullptr;
    std::string soundFont_;
    FilePlayer* player_ = nullptr;
    std::shared_ptr<std::atomic<bool>> stopRender_;
    std::unique_ptr<DeadlineWorker> saving_;
    std::unique_ptr<DeadlineWorker> loading_;
    int loads_ = 0; // files asked for so far; a read that is not the last one's is dropped
    QProgressDialog* progress_ = nullptr;
};
