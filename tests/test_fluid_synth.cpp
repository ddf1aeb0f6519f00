#include "CapturedStderr.h"
#include "FluidSynthOutput.h"
#include "WavAnalysis.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <chrono>
#include <thread>

using Messages = std::vector<std::vector<std::uint8_t>>;

namespace {

// Points the standard SoundFont places at an empty folder of the test's own while it lives.
class PrivateDataFolders {
public:
    PrivateDataFolders()
        : home_(qgetenv("XDG_DATA_HOME"))
        , shared_(qgetenv("XDG_DATA_DIRS")) {
        QDir(root.path()).mkpath("home");
        QDir(root.path()).mkpath("shared");
        qputenv("XDG_DATA_HOME", (root.path() + "/home").toLocal8Bit());
        qputenv("XDG_DATA_DIRS", (root.path() + "/shared").toLocal8Bit());
    }
    ~PrivateDataFolders() {
        qputenv("XDG_DATA_HOME", home_);
        qputenv("XDG_DATA_DIRS", shared_);
    }

    // Makes folder/name below one of the data folders; a non-empty `target` makes it a link to that.
    QString add(const QString& dataFolder, const QString& folder, const QString& name,
                const QString& target = {}) {
        const QString dir = root.path() + "/" + dataFolder + "/" + folder;
        QDir().mkpath(dir);
        const QString path = dir + "/" + name;
        if (!target.isEmpty()) {
            QFile::link(target, path);
        } else {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("RIFF");
        }
        return path;
    }

    QTemporaryDir root;

private:
    QByteArray home_;
    QByteArray shared_;
};

} // namespace

class TestFluidSynth : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void notesHaveTheirPitchAndAreLoudEnough_data();
    void notesHaveTheirPitchAndAreLoudEnough();
    void tenNoteChordDoesNotClip();
    void violinSoundsUnlikePiano();
    void unusableSoundFontIsOneLineThenTheNextChoice_data();
    void unusableSoundFontIsOneLineThenTheNextChoice();
    void noSoundFontAnywhereLeavesASilentValidFile();
    void soundFontChoicesInOrder();
    void audioFileProblems_data();
    void audioFileProblems();

private:
    // Sends the messages, plays for `seconds`, closes the synthesizer and reads back its file; an
    // empty result when the file is not complete.
    Wav render(const Messages& messages, const std::string& soundFont = {}, double seconds = 0.9);

    QTemporaryDir folder_;
    QString generalMidi_;
    int renders_ = 0;
};

void TestFluidSynth::initTestCase() {
    QVERIFY(folder_.isValid());
    const std::vector<std::string> installed = soundFontChoices({});
    QVERIFY2(!installed.empty(), "no General MIDI SoundFont installed (timgm6mb-soundfont)");
    generalMidi_ = QString::fromStdString(installed.front());
}

Wav TestFluidSynth::render(const Messages& messages, const std::string& soundFont, double seconds) {
    const QString path = folder_.filePath(QString("render%1.wav").arg(++renders_));
    {
        FluidSynthOutput synth({soundFont, path.toStdString()});
        for (const auto& message : messages)
            synth.send(message);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    const std::string problem = wavHeaderProblem(path.toStdString());
    if (!problem.empty()) {
        qWarning("%s: %s", qPrintable(path), problem.c_str());
        return {};
    }
    return readWav(path.toStdString()).value_or(Wav{});
}

void TestFluidSynth::notesHaveTheirPitchAndAreLoudEnough_data() {
    QTest::addColumn<int>("note");
    QTest::addColumn<double>("frequency");

    QTest::newRow("A4") << 69 << 440.0;
    QTest::newRow("middle C") << 60 << 261.63;
}

void TestFluidSynth::notesHaveTheirPitchAndAreLoudEnough() {
    QFETCH(int, note);
    QFETCH(double, frequency);

    const Wav wav = render({{0x90, std::uint8_t(note), 100}});
    QVERIFY2(wav.seconds() > 0.5, "the file is too short or unreadable");
    const double onset = onsetAfter(wav, 0, -50);
    QVERIFY2(onset >= 0, "nothing sounds");
    const double measured = fundamentalFrequency(wav, onset + 0.05, 0.5);
    QVERIFY2(std::abs(measured / frequency - 1) < 0.01, qPrintable(QString::number(measured)));
    // A normal instrument's level: FluidSynth's own default gain leaves this near -32 dBFS.
    const double peak = peakDb(wav, onset, 0.5);
    QVERIFY2(peak > -26 && peak < -10, qPrintable(QString::number(peak)));
}

void TestFluidSynth::tenNoteChordDoesNotClip() {
    Messages chord;
    for (const std::uint8_t note : {36, 40, 43, 48, 52, 55, 60, 64, 67, 72})
        chord.push_back({0x90, note, 127});
    const Wav wav = render(chord);
    const double onset = onsetAfter(wav, 0, -50);
    QVERIFY(onset >= 0);
    const double peak = peakDb(wav, 0, wav.seconds());
    QVERIFY2(peak < -1 && peak > -20, qPrintable(QString::number(peak)));
}

void TestFluidSynth::violinSoundsUnlikePiano() {
    const Wav piano = render({{0x90, 69, 100}});
    const Wav violin = render({{0xC0, 40}, {0x90, 69, 100}});
    const double pianoOnset = onsetAfter(piano, 0, -50), violinOnset = onsetAfter(violin, 0, -50);
    QVERIFY(pianoOnset >= 0 && violinOnset >= 0);
    const double pianoShare = upperHarmonicShare(piano, pianoOnset + 0.1, 0.5, 440);
    const double violinShare = upperHarmonicShare(violin, violinOnset + 0.1, 0.5, 440);
    QVERIFY2(violinShare > 2 * pianoShare,
             qPrintable(QString("piano %1, violin %2").arg(pianoShare).arg(violinShare)));
}

void TestFluidSynth::unusableSoundFontIsOneLineThenTheNextChoice_data() {
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("reason");

    QFile generalMidi(generalMidi_);
    QVERIFY(generalMidi.open(QIODevice::ReadOnly));
    QTest::newRow("missing") << QByteArray() << "no such file";
    QTest::newRow("a text file") << QByteArray("not a sound font\n") << "not a SoundFont";
    QTest::newRow("a SoundFont cut short") << generalMidi.read(64 * 1024) << "not a SoundFont";
}

void TestFluidSynth::unusableSoundFontIsOneLineThenTheNextChoice() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    const QString path = folder_.filePath(QString(QTest::currentDataTag()) + ".sf2");
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    CapturedStderr captured(folder_.filePath("stderr.txt"));
    const Wav wav = render({{0x90, 69, 100}}, path.toStdString());
    const QString err = captured.text();
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.startsWith("velorin: cannot use the SoundFont \"" + path + "\": " + reason),
             qPrintable(err));
    const double onset = onsetAfter(wav, 0, -50);
    QVERIFY2(onset >= 0, "the next SoundFont was not used");
    QVERIFY(std::abs(fundamentalFrequency(wav, onset + 0.05, 0.5) / 440 - 1) < 0.01);
}

void TestFluidSynth::noSoundFontAnywhereLeavesASilentValidFile() {
    PrivateDataFolders empty;
    CapturedStderr captured(folder_.filePath("stderr.txt"));
    const QString path = folder_.filePath("silent.wav");
    {
        FluidSynthOutput synth({{}, path.toStdString()});
        QVERIFY(synth.send(std::vector<std::uint8_t>{0x90, 69, 100}));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    const QString err = captured.text();
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.startsWith("velorin: no General MIDI SoundFont found"), qPrintable(err));
    QCOMPARE(QString::fromStdString(wavHeaderProblem(path.toStdString())), QString());
    const Wav wav = readWav(path.toStdString()).value_or(Wav{});
    QVERIFY(wav.seconds() > 0.2);
    QVERIFY(peakDb(wav, 0, wav.seconds()) < -90);
}

void TestFluidSynth::soundFontChoicesInOrder() {
    PrivateDataFolders places;
    const QString sharedTim = places.add("shared", "sounds/sf2", "TimGM6mb.sf2");
    const QString personalDefault = places.add("home", "soundfonts", "default-GM.sf2");
    const QString sharedDefault = places.add("shared", "sounds/sf3", "default-GM.sf3");
    places.add("shared", "sounds/sf2", "default-GM.sf2", sharedTim); // a second name for one file
    places.add("shared", "sounds/sf2", "Other.sf2");                 // not a General MIDI name

    const auto choices = [](const std::string& requested) {
        QStringList list;
        for (const std::string& choice : soundFontChoices(requested))
            list << QString::fromStdString(choice);
        return list;
    };
    QCOMPARE(choices({}), (QStringList{sharedTim, personalDefault, sharedDefault}));
    QCOMPARE(choices("/nowhere/mine.sf2"),
             (QStringList{"/nowhere/mine.sf2", sharedTim, personalDefault, sharedDefault}));
}

void TestFluidSynth::audioFileProblems_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("writable");

    QFile existing(folder_.filePath("existing.wav"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    QTest::newRow("new file") << folder_.filePath("new.wav") << true;
    QTest::newRow("existing file") << existing.fileName() << true;
    QTest::newRow("a folder") << folder_.path() << false;
    QTest::newRow("missing folder") << folder_.filePath("nowhere/take.wav") << false;
    QTest::newRow("below a file") << existing.fileName() + "/take.wav" << false;
    QTest::newRow("empty") << QString() << false;
}

void TestFluidSynth::audioFileProblems() {
    QFETCH(QString, path);
    QFETCH(bool, writable);

    const bool existed = QFile::exists(path);
    const std::string problem = audioFileProblem(path.toStdString());
    QVERIFY2(problem.empty() == writable, problem.c_str());
    QCOMPARE(QFile::exists(path), existed);
}

QTEST_GUILESS_MAIN(TestFluidSynth)
#include "test_fluid_synth.moc"
