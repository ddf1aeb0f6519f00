/*
 * Drives the window's take commands from end to end: played notes are kept, saved to a MIDI file
 * and read back, and files are played, dropped on the window or refused. A Fixture joins the
 * window, the take and the player, with the MIDI service's recorder feeding the take. Saving and
 * playing report through the `saved` and `played` signals, whose second argument is the problem,
 * empty on success. These reports and the key lights come through the event loop, so the tests
 * wait for them or poll. The music folder depends on environment variables, which belong to the
 * whole process and must be set before a command asks for it.
 */
#include "app/widgets/PushButton.h"
#include "app/window/KeyboardImage.h"
#include "app/window/TakeCommands.h"
#include "app/window/Unit1.h"
#include "inputs/FilePlayer.h"
#include "midi/MidiService.h"
#include "midi/NullOutput.h"
#include "midifile/KeptTake.h"
#include "midifile/MidiFileReader.h"
#include "midifile/SavedTake.h"
#include "tests/FileSizeCap.h"
#include "tests/LitNotes.h"
#include "tests/Recording.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <optional>

using namespace std::chrono_literals;

namespace {

// The window as the program wires it: every message sent kept, a player whose lit keys reach the
// picture through the event loop.
struct Fixture {
    // Members are built from here down and destroyed from the bottom up: the player goes before
    // the form its callback posts to, and the folder goes last, after everything that may use a
    // file in it.
    QTemporaryDir folder;
    KeptTake take;
    RecordingOutput* recording = openRecording();
    TForm1 form;
    // The queued call runs in the form's thread, whichever thread the player calls from. With the
    // form as its context, Qt drops a call still waiting when the form is destroyed.
    FilePlayer player{std::make_unique<NullOutput>(), [this](int note, bool held) {
                          QMetaObject::invokeMethod(
                              &form, [this, note, held] { emit form.fileKeyHeld(note, held); },
                              Qt::QueuedConnection);
                      }};

    Fixture() {
        // The save dialog opens in the temporary folder this way, and not in the music folder of
        // whoever runs the tests.
        qputenv("XDG_MUSIC_DIR", folder.filePath("Music").toLocal8Bit());
        // This is how notes sent with SendNoteOn and SendNoteOff get into the take. The recorder
        // holds `this`, so it must not outlive the fixture.
        setMidiRecorder([this](auto message, auto at) { take.keep(message, at); });
        form.takeCommands()->setTake(&take, {});
        form.takeCommands()->setPlayer(&player);
    }
    // The player is stopped while the form and the take still exist, and the recorder is cleared
    // because the service would otherwise go on calling into a destroyed fixture.
    ~Fixture() {
        player.stop();
        setMidiRecorder({});
    }

    // The events of the MIDI file at `path`, "hex" each.
    static QStringList eventsIn(const QString& path) {
        QStringList events;
        // Only the first `length` bytes of an event belong to its message. Times are left out, so
        // comparisons with this list check the order and the bytes: a note-on for 60 at velocity
        // 100 reads "90 3c 64".
        for (const MidiEvent& event : loadMidiFile(path.toStdString()).events)
            events << QByteArray(reinterpret_cast<const char*>(event.bytes.data()), event.length).toHex(' ');
        return events;
    }
};

// Looks among the window's children at any depth and gives null when there is no box, so callers
// check the result before using it. A closed box is still found until it is deleted.
QMessageBox* errorBox(const QWidget& window) {
    return window.findChild<QMessageBox*>();
}

QFileDialog* openDialog(const QWidget& window) {
    return window.findChild<QFileDialog*>();
}

// A file that plays a note on channel 3 now and lets it go after a minute.
QString longNoteFile(const QString& folder) {
    const QString path = QDir(folder).filePath("long.mid");
    // Times are in microseconds, so 60'000'000 is the minute. The low half of 0x92 is 2, which is
    // channel 3 counted from one, and the last number of each event is its length in bytes.
    const MidiEvents events{{0, {0x92, 60, 100}, 3}, {60'000'000, {0x82, 60, 0}, 3}};
    writeWholeFile(path.toStdString(), encodeTake(events));
    return path;
}

// Sets environment variables (none: unset) and the working folder while it lives.
class Surroundings {
public:
    // List each name once. A second entry would save the value set by the first, and since the
    // destructor restores in list order, that value would be the one left behind. The names are
    // kept as pointers, so they must outlive this object, as string literals do.
    Surroundings(std::initializer_list<std::pair<const char*, std::optional<QByteArray>>> variables,
                 const QString& working)
        : working_(QDir::currentPath()) {
        for (const auto& [name, value] : variables) {
            // An unset variable is saved as nullopt and an empty one as an empty value, so the
            // destructor can tell whether to unset it or set it to nothing.
            saved_.push_back(
                {name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
        QDir::setCurrent(working);
    }
    ~Surroundings() {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
        QDir::setCurrent(working_);
    }
    // A copy would put the old values back a second time, at whatever moment it happened to be
    // destroyed.
    Surroundings(const Surroundings&) = delete;
    Surroundings& operator=(const Surroundings&) = delete;

private:
    QString working_;
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

} // namespace

class TestTakeCommands : public QObject {
    Q_OBJECT

private slots:
    void defaultNameInTheMusicFolder();
    void ctrlSThenEnterSavesWhatWasPlayed();
    void theSpanChoiceLimitsTheFile();
    void anUnwritableFileIsAnErrorBoxAndTheTakeStays();
    void withoutAMusicFolderTheDialogSaysSo_data();
    void withoutAMusicFolderTheDialogSaysSo();
    void aSaveThatDoesNotFitSaysTheOldFileStays();
    void aSloppyFilesChordSoundsToTheTracksEnd();
    void aBadFileToPlayIsAnErrorBoxNamingIt_data();
    void aBadFileToPlayIsAnErrorBoxNamingIt();
    void aPlayedFileLightsItsKeysAndAllQuietEndsIt();
    void aDroppedFilePlays();
};

void TestTakeCommands::defaultNameInTheMusicFolder() {
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    // XDG_MUSIC_DIR decides the folder when it is set, so it has to go before HOME can be tested.
    qunsetenv("XDG_MUSIC_DIR");
    qputenv("HOME", home.path().toLocal8Bit());
    const TakeCommands::SaveFolder music = TakeCommands::musicFolder();
    const QString folder = music.path;
    // HOME is put back before the first check, because a failing QCOMPARE returns from the
    // function at once and would leave the later tests with a removed home.
    qputenv("HOME", savedHome);
    // No user-dirs.dirs in the tests' configuration folder: ~/Music, made.
    QCOMPARE(folder, home.filePath("Music"));
    QCOMPARE(music.problem, QString());
    QVERIFY(QFileInfo(folder).isDir());
    qputenv("XDG_MUSIC_DIR", home.filePath("Sounds/mine").toLocal8Bit());
    // Neither "Sounds" nor "mine" exists beforehand: asking for the folder makes the whole path.
    QCOMPARE(TakeCommands::musicFolder().path, home.filePath("Sounds/mine"));
    QVERIFY(QFileInfo(home.filePath("Sounds/mine")).isDir());

    const QDateTime now(QDate(2027, 1, 1), QTime(21, 30, 15));
    // The name has the time to the minute, with a hyphen for the colon: 21:30:15 becomes 21-30.
    QCOMPARE(TakeCommands::defaultName(folder, now), QString("Velorin 2027-01-01 21-30.mid"));
    // Opening creates an empty file of that name, so the next take of the same minute has to be
    // numbered (2).
    QFile(QDir(folder).filePath("Velorin 2027-01-01 21-30.mid")).open(QIODevice::WriteOnly);
    QCOMPARE(TakeCommands::defaultName(folder, now), QString("Velorin 2027-01-01 21-30 (2).mid"));
}

void TestTakeCommands::ctrlSThenEnterSavesWhatWasPlayed() {
    Fixture fixture;
    fixture.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.form));
    SendNoteOn(60);
    SendNoteOff(60);
    QTest::keyClick(&fixture.form, Qt::Key_S, Qt::ControlModifier);
    QFileDialog* dialog = openDialog(fixture.form);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->directory().absolutePath(), fixture.folder.filePath("Music"));
    auto* span = dialog->findChild<QComboBox*>("span");
    QVERIFY(span);
    QCOMPARE(span->currentText(), QString("Everything kept"));
    QCOMPARE(span->count(), 5);
    // The spy must exist before the Return key is pressed, or the signal could be missed.
    QSignalSpy saved(fixture.form.takeCommands(), &TakeCommands::saved);
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(name);
    QVERIFY(name->text().startsWith("Velorin "));
    QTest::keyClick(name, Qt::Key_Return);
    // wait() counts only signals emitted after it starts. The save therefore has to report from
    // the event loop; a signal emitted during the key press itself would make this time out.
    QVERIFY(saved.wait(5000));
    const QString path = saved.first().at(0).toString();
    QCOMPARE(saved.first().at(1).toString(), QString());
    QCOMPARE(QFileInfo(path).dir().absolutePath(), fixture.folder.filePath("Music"));
    QCOMPARE(Fixture::eventsIn(path), (QStringList{"90 3c 64", "80 3c 64"}));
}

void TestTakeCommands::theSpanChoiceLimitsTheFile() {
    Fixture fixture;
    // An old note ten minutes ago, a program change that stays in force, a note now.
    const auto now = std::chrono::steady_clock::now();
    // These messages go straight into the take and not through the service, so that each can be
    // given a time in the past. They are added oldest first.
    fixture.take.keep(std::vector<std::uint8_t>{0xC0, 7}, now - 20min);
    fixture.take.keep(std::vector<std::uint8_t>{0x90, 50, 100}, now - 10min);
    fixture.take.keep(std::vector<std::uint8_t>{0x80, 50, 100}, now - 10min + 1s);
    fixture.take.keep(std::vector<std::uint8_t>{0x90, 60, 100}, now);
    QSignalSpy saved(fixture.form.takeCommands(), &TakeCommands::saved);
    const QString five = fixture.folder.filePath("five.mid");
    // Five minutes leaves out the note of ten minutes ago, on and off. The program change is older
    // still, but it decides how the remaining note sounds, so it is written ahead of it: "c0 07",
    // then "90 3c 64".
    fixture.form.takeCommands()->saveTo(five, 5min);
    QVERIFY(saved.wait(5000));
    QCOMPARE(Fixture::eventsIn(five), (QStringList{"c0 07", "90 3c 64"}));
    const QString all = fixture.folder.filePath("all.mid");
    // No span means everything kept, so the old note, 50 or 0x32, is back between the two.
    fixture.form.takeCommands()->saveTo(all, std::nullopt);
    QVERIFY(saved.wait(5000));
    QCOMPARE(Fixture::eventsIn(all), (QStringList{"c0 07", "90 32 64", "80 32 64", "90 3c 64"}));
}

void TestTakeCommands::anUnwritableFileIsAnErrorBoxAndTheTakeStays() {
    Fixture fixture;
    SendNoteOn(64);
    QSignalSpy saved(fixture.form.takeCommands(), &TakeCommands::saved);
    // The folder "gone" is not made by the fixture, and saving is expected to refuse and not to
    // create it.
    const QString missing = fixture.folder.filePath("gone/take.mid");
    fixture.form.takeCommands()->saveTo(missing, std::nullopt);
    QVERIFY(saved.wait(5000));
    QCOMPARE(saved.first().at(1).toString(), QString("no such folder"));
    QMessageBox* box = errorBox(fixture.form);
    QVERIFY(box);
    QVERIFY(box->text().contains("\"" + missing + "\""));
    QVERIFY(box->text().contains("no such folder"));
    box->close();
    // Saving again elsewhere works, with the same take.
    const QString there = fixture.folder.filePath("take.mid");
    fixture.form.takeCommands()->saveTo(there, std::nullopt);
    QVERIFY(saved.wait(5000));
    // The spy still holds the failed save as its first entry, so the second result is read from
    // the last.
    QCOMPARE(saved.last().at(1).toString(), QString());
    // The note is still held when it is saved, and the file has its note-on alone: no note-off is
    // made up for it.
    QCOMPARE(Fixture::eventsIn(there), QStringList{"90 40 64"});
}

void TestTakeCommands::withoutAMusicFolderTheDialogSaysSo_data() {
    QTest::addColumn<QString>("home");    // "" unsets HOME; under the test's folder otherwise
    QTest::addColumn<QString>("music");   // XDG_MUSIC_DIR, the same way
    QTest::addColumn<QString>("working"); // "/" or under the test's folder
    QTest::addColumn<QString>("opensIn");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no HOME") << ""
                             << ""
                             << "work"
                             << "work"
                             << "There is no music folder, as HOME is not set.";
    // The root is passed over as a place to save, and the folder that TMPDIR names is used in its
    // stead.
    QTest::newRow("no HOME, started in the root") << ""
                                                  << ""
                                                  << "/"
                                                  << "temp"
                                                  << "There is no music folder, as HOME is not set.";
    QTest::newRow("a home that is a file") << "file"
                                           << ""
                                           << "work"
                                           << "work"
                                           << "The music folder %1/file/Music cannot be made or written to";
    // HOME is usable here, yet its Music folder does not step in for an XDG_MUSIC_DIR that fails:
    // the dialog opens in the working folder.
    QTest::newRow("XDG_MUSIC_DIR below a file")
        << "home"
        << "file/Sounds"
        << "work"
        << "work"
        << "The music folder %1/file/Sounds cannot be made or written to";
}

// No folder is made but where the dialog opens, one the user can write to; the dialog says why it is not
// the music folder, and a take saved there lands there.
void TestTakeCommands::withoutAMusicFolderTheDialogSaysSo() {
    QFETCH(QString, home);
    QFETCH(QString, music);
    QFETCH(QString, working);
    QFETCH(QString, opensIn);
    QFETCH(QString, problem);
    Fixture fixture;
    QTemporaryDir place;
    QDir(place.path()).mkpath("work");
    QDir(place.path()).mkpath("temp");
    QDir(place.path()).mkpath("home");
    // An ordinary file where a folder is wanted: no folder can be made below it, whatever the
    // user's rights.
    QFile(place.filePath("file")).open(QIODevice::WriteOnly);
    // An empty name gives nullopt, which Surroundings takes as "unset this variable".
    const auto under = [&place](const QString& name) {
        return name.isEmpty() ? std::nullopt : std::optional(QFile::encodeName(place.filePath(name)));
    };
    // With HOME unset, "/Music" is what a path built from an empty home would be. The machine may
    // have such a folder already, so the test compares before and after.
    const bool rootMusicBefore = QFileInfo::exists("/Music");
    const QStringList before = QDir(place.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // This has to come after the fixture, whose constructor sets XDG_MUSIC_DIR itself. Being
    // declared after `place`, it is also destroyed first, so the process leaves that folder before
    // it is removed.
    const Surroundings surroundings{
        {{"HOME", under(home)}, {"XDG_MUSIC_DIR", under(music)}, {"TMPDIR", under("temp")}},
        working == "/" ? working : place.filePath(working)};
    const QString expected = place.filePath(opensIn);

    const TakeCommands::SaveFolder folder = TakeCommands::musicFolder();
    QCOMPARE(folder.path, expected);
    // Only the start and the end of the text are compared, which leaves room for a reason in
    // between. The %1 stands for the test's folder, whose name is not known until it runs.
    QVERIFY2(folder.problem.startsWith(QString(problem).replace("%1", place.path())),
             qPrintable(folder.problem));
    QVERIFY2(folder.problem.endsWith("This opens in " + expected + ": pick where to save."),
             qPrintable(folder.problem));

    SendNoteOn(62);
    fixture.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.form));
    QTest::keyClick(&fixture.form, Qt::Key_S, Qt::ControlModifier);
    QFileDialog* dialog = openDialog(fixture.form);
    QVERIFY(dialog);
    QCOMPARE(dialog->directory().absolutePath(), expected);
    auto* said = dialog->findChild<QLabel*>("folderProblem");
    QVERIFY(said);
    QVERIFY(said->isVisible());
    // The dialog must show the same words as the direct call above, so the two cannot drift apart.
    QCOMPARE(said->text(), folder.problem);
    QSignalSpy saved(fixture.form.takeCommands(), &TakeCommands::saved);
    QTest::keyClick(dialog->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
    QVERIFY(saved.wait(5000));
    QCOMPARE(saved.first().at(1).toString(), QString());
    QCOMPARE(QFileInfo(saved.first().at(0).toString()).dir().absolutePath(), expected);

    QCOMPARE(QFileInfo::exists("/Music"), rootMusicBefore);
    // The saved take lies inside "work" or "temp", one level further down, so it does not change
    // this list. A folder made beside them would.
    QCOMPARE(QDir(place.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

// The disk (a file size cap) has room for a page: the new take, larger, does not fit over the old one.
void TestTakeCommands::aSaveThatDoesNotFitSaysTheOldFileStays() {
    Fixture fixture;
    const QString path = fixture.folder.filePath("take.mid");
    const QString old = longNoteFile(fixture.folder.path());
    // Renamed and not copied, so that take.mid is the only file in the folder when its contents
    // are listed at the end.
    QVERIFY(QFile::rename(old, path));
    const QByteArray good = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // This makes 1200 messages. Note-ons and note-offs alternate, so no status byte can be left
    // out, and each message takes at least four bytes (time, status, note, velocity): 4800 or
    // more, over the cap of 4096.
    for (int i = 0; i < 600; ++i) {
        SendNoteOn(40 + i % 40);
        SendNoteOff(40 + i % 40);
    }
    QSignalSpy saved(fixture.form.takeCommands(), &TakeCommands::saved);
    {
        // The cap lasts as long as this block, so the wait belongs inside it: the file may still
        // be being written when saveTo returns.
        const FileSizeCap disk(4096);
        fixture.form.takeCommands()->saveTo(path, std::nullopt);
        QVERIFY(saved.wait(5000));
    }
    // EFBIG is the error a write gets beyond the file size limit. Its text comes from the system,
    // so the expected message is put together here.
    const QString problem = QString(std::strerror(EFBIG)) + "; the file already there is unchanged";
    QCOMPARE(saved.first().at(1).toString(), problem);
    QMessageBox* box = errorBox(fixture.form);
    QVERIFY(box);
    QCOMPARE(box->text(), "Cannot save \"" + path + "\": " + problem +
                              ".\nWhat was played is still kept: save it again elsewhere.");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), good);
    // Hidden files are listed as well, so a partly written temporary file left behind would show.
    QCOMPARE(QDir(fixture.folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"take.mid"});
}

// A chord that no note-off ends sounds until its track's End of Track, half a second on, then ends.
void TestTakeCommands::aSloppyFilesChordSoundsToTheTracksEnd() {
    Fixture fixture;
    const QString path = fixture.folder.filePath("sloppy.mid");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 480 ticks a quarter note at 120 a minute: the End of Track is 0.5 s after the chord.
    file.write(QByteArray::fromHex("4d546864 00000006 0000 0001 01e0 4d54726b 00000011"
                                   "00903c64 00904064 00904364 8360ff2f00"));
    file.close();
    QElapsedTimer sounding;
    QSignalSpy played(fixture.form.takeCommands(), &TakeCommands::played);
    fixture.form.takeCommands()->playFile(path);
    QTRY_COMPARE_WITH_TIMEOUT(litNotes(fixture.form.ImageKeyboard->lights()), (QList<int>{60, 64, 67}), 5000);
    // The clock starts when polling notices the lit keys, a little after they light. The measured
    // time can thus fall short of the real 500 ms, which is why 400 is enough below.
    sounding.start();
    QCOMPARE(played.first().at(1).toString(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(litNotes(fixture.form.ImageKeyboard->lights()), QList<int>{}, 5000);
    QVERIFY2(sounding.elapsed() >= 400, qPrintable(QString("ended after %1 ms").arg(sounding.elapsed())));
    // Nothing has told the player to stop: it ends by itself once the track is over.
    QVERIFY(!fixture.player.playing());
}

void TestTakeCommands::aBadFileToPlayIsAnErrorBoxNamingIt_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("problem");
    QTest::newRow("not a MIDI file") << QByteArray("hello") << "it is not a Standard MIDI File";
    // The track's length, 7fffffff in hex, is the 2147483647 of the message, far more than the
    // file holds.
    QTest::newRow("a track past the end")
        << QByteArray::fromHex("4d546864000000060000000101e04d54726b7fffffff00")
        << "track 1 claims 2147483647 bytes, past the end of the file";
}

void TestTakeCommands::aBadFileToPlayIsAnErrorBoxNamingIt() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, problem);
    Fixture fixture;
    const QString path = fixture.folder.filePath("bad.mid");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    QSignalSpy played(fixture.form.takeCommands(), &TakeCommands::played);
    fixture.form.takeCommands()->playFile(path);
    QVERIFY(played.wait(5000));
    // Only the start is compared, so the message may go on with more detail.
    QVERIFY(played.first().at(1).toString().startsWith(problem));
    QMessageBox* box = errorBox(fixture.form);
    QVERIFY(box);
    QVERIFY2(box->text().startsWith("Cannot play \"" + path + "\": " + problem), qPrintable(box->text()));
    QVERIFY(!fixture.player.playing());
}

void TestTakeCommands::aPlayedFileLightsItsKeysAndAllQuietEndsIt() {
    Fixture fixture;
    fixture.form.takeCommands()->playFile(longNoteFile(fixture.folder.path()));
    // The note's end is a minute away, far beyond these timeouts, so the light can go out below
    // only because playing was stopped.
    QTRY_COMPARE_WITH_TIMEOUT(litNotes(fixture.form.ImageKeyboard->lights()), QList<int>{60}, 5000);
    QVERIFY(fixture.player.playing());
    QTest::mouseClick(fixture.form.ButtonQuiet, Qt::LeftButton);
    // Checked without waiting: the click must have stopped the player by the time it returns. The
    // lights go out through the event loop, so they are polled.
    QVERIFY(!fixture.player.playing());
    QTRY_COMPARE_WITH_TIMEOUT(litNotes(fixture.form.ImageKeyboard->lights()), QList<int>{}, 5000);
}

void TestTakeCommands::aDroppedFilePlays() {
    Fixture fixture;
    fixture.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.form));
    // Both events keep a plain pointer to this object, so it has to outlive them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(longNoteFile(fixture.folder.path()))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so the window has answered when it returns. In a real drag, a
    // drop only follows where the enter was accepted.
    QApplication::sendEvent(&fixture.form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&fixture.form, &drop);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.player.playing(), 5000);
    // Escape is expected to do what the quiet button does, and again before the key press returns.
    QTest::keyClick(&fixture.form, Qt::Key_Escape);
    QVERIFY(!fixture.player.playing());
}

// Widgets need a QApplication, which this macro creates; the guiless one would give only a
// QCoreApplication.
QTEST_MAIN(TestTakeCommands)
#include "test_take_commands.moc"
