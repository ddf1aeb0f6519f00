/*
 * Plays MIDI messages into the synthesizer, writes the sound to files in a temporary folder and
 * measures what was written: pitch, onset, peak level, harmonics and length. Most sound tests go
 * through renderFile, which feeds a SynthRenderer period by period into a WavWriter, and read the
 * result back as a Wav. The offline tests hand timed events to renderOffline instead and check its
 * error text, its progress calls and which files remain. initTestCase has to find an installed
 * SoundFont first, because later rows and renders build on it. The tests share one folder, so each
 * must use file names of its own.
 */
#include "midi/Instruments.h"
#include "synth/FluidSynthOutput.h"
#include "synth/OfflineRender.h"
#include "synth/SynthRenderer.h"
#include "synth/audio/WavWriter.h"
#include "tests/CapturedStderr.h"
#include "tests/FileSizeCap.h"
#include "tests/audio/WavAnalysis.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

using Messages = std::vector<std::vector<std::uint8_t>>;

namespace {

// Points the standard SoundFont places at an empty folder of the test's own while it lives.
class PrivateDataFolders {
public:
    // The old values are read in the initializer list, before the body overwrites the variables.
    // Whatever looks up SoundFonts must run after this object is made, since the folders are
    // switched through the environment of the whole process.
    PrivateDataFolders()
        : home_(qgetenv("XDG_DATA_HOME"))
        , shared_(qgetenv("XDG_DATA_DIRS")) {
        QDir(root.path()).mkpath("home");
        QDir(root.path()).mkpath("shared");
        qputenv("XDG_DATA_HOME", (root.path() + "/home").toLocal8Bit());
        qputenv("XDG_DATA_DIRS", (root.path() + "/shared").toLocal8Bit());
    }
    // The variables are put back before `root` is destroyed, so they never name a removed folder.
    // A variable that was unset before comes back set but empty.
    ~PrivateDataFolders() {
        qputenv("XDG_DATA_HOME", home_);
        qputenv("XDG_DATA_DIRS", shared_);
    }

    // Makes folder/name below one of the data folders; a non-empty `target` makes it a link to that.
    QString add(const QString& dataFolder, const QString& folder, const QString& name,
                const QString& target = {}) {
        // `dataFolder` is "home" or "shared", the two folders the constructor made. add("shared",
        // "sounds/sf2", "TimGM6mb.sf2") therefore ends up below the folder that XDG_DATA_DIRS
        // names.
        const QString dir = root.path() + "/" + dataFolder + "/" + folder;
        // mkpath makes the missing parents too and is content with a folder that exists, so
        // several files can be added to the same one.
        QDir().mkpath(dir);
        const QString path = dir + "/" + name;
        if (!target.isEmpty()) {
            // `target` is what the link points to and `path` is the link itself, so the returned
            // path is a second name for an existing file.
            QFile::link(target, path);
        } else {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            // Four bytes do here, because the test that adds files only asks for the list of
            // choices and plays nothing with them.
            file.write("RIFF");
        }
        return path;
    }

    // Declared before the saved values, so it is constructed first and destroyed last. It is
    // public because a test may need the paths below it.
    QTemporaryDir root;

private:
    QByteArray home_;
    QByteArray shared_;
};

// A message to play `at` seconds into the rendering.
struct Timed {
    // Seconds, counted from the first rendered frame. renderFile expects a list in ascending order
    // of this time.
    double at;
    std::vector<std::uint8_t> message;
};

// What sox's `stats` says of a WAV file: the peak (dBFS) and the flat factor (runs of equal samples at
// the peak, 0 when there are none).
struct SoxStats {
    // These defaults are what a failed sox run returns. They cannot pass the checks on limited
    // sound: a peak of 0 is not below -0.5, and a flat factor of -1 is not 0.
    double peakDb = 0;
    double flatFactor = -1;
};

// sox reads the file, discards the audio through its null output `-n`, and prints a table of
// measurements that is searched by row label.
SoxStats soxStats(const QString& path) {
    QProcess sox;
    sox.start("sox", {path, "-n", "stats"});
    // waitForFinished is also false when sox could not be started, so a machine without sox ends
    // here with the defaults, as does a run longer than 30 seconds.
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0)
        return {};
    // sox prints the `stats` table on standard error; its standard output stays empty.
    const QString text = QString::fromLocal8Bit(sox.readAllStandardError());
    const auto field = [&](const QString& name) {
        // The multiline option lets ^ match at the start of each row. The first number after the
        // label is captured, which for a stereo file is the overall column: a row "Pk lev dB
        // -1.02  -1.02  -1.30" gives -1.02.
        const QRegularExpression line("^" + name + "\\s+(-?[0-9.]+)", QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = line.match(text);
        // -1000 stands for a row that is absent or has no number, such as the "-inf" of a silent
        // file. It lies outside each range the tests accept, so the check fails with a telling
        // value.
        return match.hasMatch() ? match.captured(1).toDouble() : -1000.0;
    };
    return {field("Pk lev dB"), field("Flat factor")};
}

} // namespace

// Qt Test calls the private slots as tests, initTestCase before the others. A slot whose name ends
// in _data fills the table for the slot of the same name, which then runs once for each row.
class TestFluidSynth : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void notesHaveTheirPitchAndAreLoudEnough_data();
    void notesHaveTheirPitchAndAreLoudEnough();
    void tenNoteChordDoesNotClip();
    void manyHeldNotesStayBelowFullScale_data();
    void manyHeldNotesStayBelowFullScale();
    void oneNoteKeepsItsLevelThroughTheLimiter();
    void violinSoundsUnlikePiano();
    void restsWhenQuietAndWakesForTheNextNote();
    void unusableSoundFontIsOneLineThenTheNextChoice_data();
    void unusableSoundFontIsOneLineThenTheNextChoice();
    void noSoundFontAnywhereLeavesASilentValidFile();
    void soundFontChoicesInOrder();
    void audioFileProblems_data();
    void audioFileProblems();
    void offlineRenderOfASpan_data();
    void offlineRenderOfASpan();
    void offlineRenderStopsWhenAsked();
    void aRenderThatDoesNotFitLeavesNoFile_data();
    void aRenderThatDoesNotFitLeavesNoFile();

private:
    // Renders `seconds` of the synthesizer's sound offline with the messages played at their times,
    // into a WAV file written as the program writes it; returns the file's path.
    QString renderFile(const std::vector<Timed>& messages, double seconds, const std::string& soundFont = {},
                       bool limited = true);
    // The same for messages played at the start, read back.
    Wav render(const Messages& messages, const std::string& soundFont = {}, double seconds = 0.9);

    // Lives as long as the test object, so a file from one test is still there in the next. It is
    // removed with its content at the end.
    QTemporaryDir folder_;
    // The first SoundFont found in the standard places, set by initTestCase. The cut-short row
    // reads its opening bytes.
    QString generalMidi_;
    // Numbers the files of renderFile, so two renders within one test, such as limited and
    // unlimited, don't overwrite each other.
    int renders_ = 0;
};

void TestFluidSynth::initTestCase() {
    QVERIFY(folder_.isValid());
    // An empty request leaves just the SoundFonts found in the standard places. If there are none,
    // the failure here makes Qt Test skip the other tests, which would otherwise fail for want of
    // sound.
    const std::vector<std::string> installed = soundFontChoices({});
    QVERIFY2(!installed.empty(), "no General MIDI SoundFont installed (timgm6mb-soundfont)");
    generalMidi_ = QString::fromStdString(installed.front());
}

// Renders in steps of one period: it first plays the messages that fall due within the period,
// then renders the period and writes it. With `limited` false it takes the sum as it is before the
// limiter, for comparison.
QString TestFluidSynth::renderFile(const std::vector<Timed>& messages, double seconds,
                                   const std::string& soundFont, bool limited) {
    const QString path = folder_.filePath(QString("render%1.wav").arg(++renders_));
    SynthRenderer synth(soundFont);
    WavWriter file(path.toStdString(), SynthRenderer::sampleRate, SynthRenderer::sampleRate);
    constexpr std::size_t period = 256;
    std::vector<float> left(period), right(period);
    const auto total = std::size_t(seconds * SynthRenderer::sampleRate);
    auto next = messages.begin();
    // Whole periods are rendered, so the length is rounded up: a total of 1000 frames gives four
    // periods, 1024 frames.
    for (std::size_t at = 0; at < total; at += period) {
        // The loop stops at the first message that is not yet due, so the list must be sorted by
        // time. A message sounds from the start of its period, less than 256 frames early: one at
        // frame 300 is played before frame 256 is rendered. One at frame 256 exactly waits for the
        // second period.
        for (; next != messages.end() && next->at * SynthRenderer::sampleRate < double(at + period); ++next)
            synth.play(next->message);
        if (limited)
            synth.render(left.data(), right.data(), period);
        else
            synth.renderUnlimited(left.data(), right.data(), period);
        file.write(left.data(), right.data(), period);
    }
    // `file` is destroyed on return, so the writer is gone before a caller opens the path.
    return path;
}

// Gives every message the time 0, so they are played in their given order before the first period.
// A program change placed ahead of a note therefore applies to it. A file that cannot be read
// comes back as a default Wav.
Wav TestFluidSynth::render(const Messages& messages, const std::string& soundFont, double seconds) {
    std::vector<Timed> timed;
    for (const auto& message : messages)
        timed.push_back({0, message});
    return readWav(renderFile(timed, seconds, soundFont).toStdString()).value_or(Wav{});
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

    // The default of 0.9 seconds has to hold the onset, the 0.05 seconds skipped after it and the
    // 0.5 seconds measured.
    const Wav wav = render({{0x90, std::uint8_t(note), 100}});
    QVERIFY2(wav.seconds() > 0.5, "the file is too short or unreadable");
    const double onset = onsetAfter(wav, 0, -50);
    QVERIFY2(onset >= 0, "nothing sounds");
    const double measured = fundamentalFrequency(wav, onset + 0.05, 0.5);
    // One percent of 440 Hz is 4.4 Hz, while the neighbouring keys lie about 25 Hz away. A sound
    // that is a semitone off therefore fails, and slight tuning differences between SoundFonts
    // pass.
    QVERIFY2(std::abs(measured / frequency - 1) < 0.01, qPrintable(QString::number(measured)));
    // A normal instrument's level: FluidSynth's own default gain leaves this near -32 dBFS.
    const double peak = peakDb(wav, onset, 0.5);
    QVERIFY2(peak > -26 && peak < -10, qPrintable(QString::number(peak)));
}

void TestFluidSynth::tenNoteChordDoesNotClip() {
    Messages chord;
    // A C major chord over three octaves, all at the highest velocity, which is about as loud as
    // ten fingers can play.
    for (const std::uint8_t note : {36, 40, 43, 48, 52, 55, 60, 64, 67, 72})
        chord.push_back({0x90, note, 127});
    const Wav wav = render(chord);
    const double onset = onsetAfter(wav, 0, -50);
    QVERIFY(onset >= 0);
    const double peak = peakDb(wav, 0, wav.seconds());
    // The lower bound matters as well: without it, a synthesizer that avoids clipping by being far
    // too quiet would pass.
    QVERIFY2(peak < -1 && peak > -20, qPrintable(QString::number(peak)));
}

void TestFluidSynth::manyHeldNotesStayBelowFullScale_data() {
    QTest::addColumn<QString>("instrument");
    QTest::addColumn<double>("sweepSeconds"); // the time over which the 47 keys are reached

    QTest::newRow("String ensemble 1, all at once") << "String ensemble 1" << 0.0;
    QTest::newRow("String ensemble 1, a sweep") << "String ensemble 1" << 2.0;
    QTest::newRow("Choir Aahs, a sweep") << "Choir Aahs" << 2.0;
    QTest::newRow("Church organ, a sweep") << "Church organ" << 2.0;
}

// The keyboard sends no note-off, so a sweep over it holds all 47 notes of a sustained instrument.
void TestFluidSynth::manyHeldNotesStayBelowFullScale() {
    QFETCH(QString, instrument);
    QFETCH(double, sweepSeconds);

    // The name's position in InstrumentNames is turned into a program number by programForItem. A
    // misspelt name fails at once instead of testing some other instrument.
    const auto item = std::find(InstrumentNames.begin(), InstrumentNames.end(), instrument.toStdString());
    QVERIFY(item != InstrumentNames.end());
    // The program change is at time 0 and the first note at 0.1, so the instrument is set before
    // any key sounds.
    std::vector<Timed> sweep{{0, {0xC0, std::uint8_t(programForItem(int(item - InstrumentNames.begin())))}}};
    // Notes 35 to 81 are 47 keys with 46 gaps between them, hence the division. In a sweep of 2
    // seconds, note 35 comes at 0.1, note 58 at 1.1 and note 81 at 2.1. The render lasts 1.4
    // seconds beyond the last key, with all of them held.
    for (int note = 35; note <= 81; ++note)
        sweep.push_back({0.1 + sweepSeconds * (note - 35) / 46, {0x90, std::uint8_t(note), 100}});

    // Without the limiter the sum is well above full scale: what the limiter is for.
    const SoxStats unlimited = soxStats(renderFile(sweep, sweepSeconds + 1.5, {}, false));
    QVERIFY2(unlimited.peakDb > -0.1, qPrintable(QString::number(unlimited.peakDb)));

    const SoxStats limited = soxStats(renderFile(sweep, sweepSeconds + 1.5));
    // The lower bound shows that the limiter holds the peak near its ceiling and doesn't simply
    // turn everything down.
    QVERIFY2(limited.peakDb < -0.5 && limited.peakDb > -3, qPrintable(QString::number(limited.peakDb)));
    // The flat factor must be exactly 0, because QCOMPARE's tolerance is relative and vanishes
    // against zero. Samples cut off at the peak would form runs and raise it, even with the peak
    // itself in range.
    QCOMPARE(limited.flatFactor, 0.0);
}

void TestFluidSynth::oneNoteKeepsItsLevelThroughTheLimiter() {
    const std::vector<Timed> note{{0, {0x90, 69, 100}}};
    const Wav limited = readWav(renderFile(note, 1.5).toStdString()).value_or(Wav{});
    const Wav unlimited = readWav(renderFile(note, 1.5, {}, false).toStdString()).value_or(Wav{});
    // Both lengths are checked first; two unreadable files would otherwise be compared with each
    // other and might agree.
    QVERIFY(limited.seconds() > 1 && unlimited.seconds() > 1);
    const double withLimiter = peakDb(limited, 0, 1.5), without = peakDb(unlimited, 0, 1.5);
    QVERIFY2(std::abs(withLimiter - without) < 1,
             qPrintable(QString("%1 dBFS with the limiter, %2 without").arg(withLimiter).arg(without)));
}

void TestFluidSynth::restsWhenQuietAndWakesForTheNextNote() {
    // One synthesizer is kept through the whole test, and no file is written, since the resting
    // state carries over from one step to the next.
    SynthRenderer synth({});
    constexpr std::size_t period = 256;
    std::vector<float> left(period), right(period);
    // The loudest sample of `seconds` rendered, and whether the synthesizer rested at the end.
    const auto peakOf = [&](double seconds) {
        float peak = 0;
        // Each call goes on where the last one ended, so calling peakOf is also how the test lets
        // time pass; the six-second call is made for that alone.
        for (std::size_t at = 0; at < seconds * SynthRenderer::sampleRate; at += period) {
            synth.render(left.data(), right.data(), period);
            for (std::size_t i = 0; i < period; ++i)
                peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
        }
        return peak;
    };
    const std::uint8_t noteOn[] = {0x90, 60, 100}, noteOff[] = {0x80, 60, 64};
    synth.play(noteOn);
    QVERIFY(peakOf(0.5) > 0.01f);
    QVERIFY(!synth.resting());
    synth.play(noteOff);
    // The release and the effects' tails die away, then the output stays quiet for half a second.
    peakOf(6);
    QVERIFY(synth.resting());
    // Resting means samples of exactly 0, not just very quiet ones.
    QCOMPARE(peakOf(0.1), 0.0f);
    synth.play(noteOn);
    // Checked before anything is rendered: play itself has to end the rest, or the next period
    // could be skipped as silence.
    QVERIFY(!synth.resting());
    QVERIFY(peakOf(0.2) > 0.01f);
}

void TestFluidSynth::violinSoundsUnlikePiano() {
    const Wav piano = render({{0x90, 69, 100}});
    // Program 40 counts from 0 and is the violin of General MIDI. The piano render sends no
    // program change and so hears the synthesizer's starting program.
    const Wav violin = render({{0xC0, 40}, {0x90, 69, 100}});
    const double pianoOnset = onsetAfter(piano, 0, -50), violinOnset = onsetAfter(violin, 0, -50);
    QVERIFY(pianoOnset >= 0 && violinOnset >= 0);
    const double pianoShare = upperHarmonicShare(piano, pianoOnset + 0.1, 0.5, 440);
    const double violinShare = upperHarmonicShare(violin, violinOnset + 0.1, 0.5, 440);
    // The two shares are compared with each other and not with fixed numbers, so the test doesn't
    // hang on one SoundFont's exact timbre.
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
    // The first 64 KiB keep a genuine beginning, so looking at the opening bytes alone would not
    // find this file out.
    QTest::newRow("a SoundFont cut short") << generalMidi.read(64 * 1024) << "not a SoundFont";
}

void TestFluidSynth::unusableSoundFontIsOneLineThenTheNextChoice() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    // The row's name makes the file name. For the "missing" row nothing is written, so its path
    // leads nowhere.
    const QString path = folder_.filePath(QString(QTest::currentDataTag()) + ".sf2");
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Capturing starts before the render, because the message is printed while the renderer is
    // made and used. The text is taken before further checks run.
    CapturedStderr captured;
    const Wav wav = render({{0x90, 69, 100}}, path.toStdString());
    const QString err = captured.text();
    // One line exactly, which also catches complaints that the synthesizer library might print by
    // itself.
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.startsWith("velorin: cannot use the SoundFont \"" + path + "\": " + reason),
             qPrintable(err));
    const double onset = onsetAfter(wav, 0, -50);
    QVERIFY2(onset >= 0, "the next SoundFont was not used");
    QVERIFY(std::abs(fundamentalFrequency(wav, onset + 0.05, 0.5) / 440 - 1) < 0.01);
}

void TestFluidSynth::noSoundFontAnywhereLeavesASilentValidFile() {
    // Hides the installed SoundFonts, and must exist before renderFile makes its SynthRenderer.
    PrivateDataFolders empty;
    CapturedStderr captured;
    const QString path = renderFile({{0, {0x90, 69, 100}}}, 0.4);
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
    // The name outranks the folder: TimGM6mb comes first although it is in the shared place. Among
    // the default-GM files, the personal folder precedes the shared one. The link is dropped
    // because its file is already listed.
    QCOMPARE(choices({}), (QStringList{sharedTim, personalDefault, sharedDefault}));
    // A requested file leads the list even though it doesn't exist. Whether it can be used shows
    // only on loading, and the other choices remain to fall back on.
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
    // The path runs through a regular file as though it were a folder.
    QTest::newRow("below a file") << existing.fileName() + "/take.wav" << false;
    QTest::newRow("empty") << QString() << false;
}

void TestFluidSynth::audioFileProblems() {
    QFETCH(QString, path);
    QFETCH(bool, writable);

    // The check must leave the disk as it found it: it may neither create the new file it calls
    // writable nor remove the existing one.
    const bool existed = QFile::exists(path);
    const std::string problem = audioFileProblem(path.toStdString());
    QVERIFY2(problem.empty() == writable, problem.c_str());
    QCOMPARE(QFile::exists(path), existed);
}

void TestFluidSynth::offlineRenderOfASpan_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("WAV") << "span.wav";
    QTest::newRow("FLAC") << "span.flac";
    QTest::newRow("Ogg Vorbis, named in capitals") << "span.OGG";
}

void TestFluidSynth::offlineRenderOfASpan() {
    QFETCH(QString, name);
    // A4 for a second, a rest, then C5 from 1.5 s to 2 s: the file holds the span and one second more.
    const std::vector<MidiEvent> events{{0, {0x90, 69, 100}, 3},
                                        {1'000'000, {0x80, 69, 0}, 3},
                                        {1'500'000, {0x90, 72, 100}, 3},
                                        {2'000'000, {0x80, 72, 0}, 3}};
    const QString path = folder_.filePath(name);
    QList<double> told;
    // The empty first argument leaves the choice of SoundFont to the standard places. Returning
    // true from the callback lets the render go on.
    const std::string problem = renderOffline({}, events, path.toStdString(), [&](double done) {
        told << done;
        return true;
    });
    QVERIFY2(problem.empty(), problem.c_str());
    const std::optional<Wav> wav = readWav(path.toStdString());
    QVERIFY(wav);
    QCOMPARE(wav->sampleRate, double(SynthRenderer::sampleRate));
    // The last event is at 2 seconds and one second is added, so 3.0 is expected; the tolerance
    // leaves room for whole blocks.
    QVERIFY2(std::abs(wav->seconds() - 3.0) < 0.05, qPrintable(QString::number(wav->seconds())));
    QVERIFY(peakDb(*wav, 0.1, 0.5) > -40);
    QVERIFY(std::abs(fundamentalFrequency(*wav, 0.1, 0.5) - 440.0) < 5);
    // The window from 1.55 to 1.95 seconds lies inside the second note, clear of its start and its
    // release.
    QVERIFY(std::abs(fundamentalFrequency(*wav, 1.55, 0.4) - 523.25) < 6);
    QCOMPARE(told.last(), 1.0);
}

void TestFluidSynth::offlineRenderStopsWhenAsked() {
    // A minute of one note: the render is told its progress every ten seconds of sound, and stops at the
    // first "no".
    const std::vector<MidiEvent> events{{0, {0x90, 60, 100}, 3}, {60'000'000, {0x80, 60, 0}, 3}};
    const QString path = folder_.filePath("stopped.wav");
    int asked = 0;
    const std::string problem =
        renderOffline({}, events, path.toStdString(), [&](double) { return ++asked < 2; });
    // The callback says yes to the first question and no to the second, so the render ends with
    // `asked` at 2, long before the minute is over.
    QCOMPARE(QString::fromStdString(problem), QString("the render was stopped; no file was made"));
    QCOMPARE(asked, 2);
    // Half a render is none: nothing is left of it.
    QCOMPARE(QDir(folder_.path()).entryList({"stopped.wav*"}, QDir::Files | QDir::Hidden), QStringList{});
    QCOMPARE(QString::fromStdString(renderOffline({}, events, folder_.filePath("x.mp3").toStdString(), {})),
             QString("its name does not end in .wav, .flac or .ogg"));
}

void TestFluidSynth::aRenderThatDoesNotFitLeavesNoFile_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("existed");
    QTest::addColumn<int>("disk");
    QTest::newRow("WAV, a new file") << "wav" << false << (1 << 20);
    QTest::newRow("WAV over a good render") << "wav" << true << (1 << 20);
    // FLAC packs the same sound smaller, so its cap is 32 KiB where the WAV rows have 1 MiB.
    QTest::newRow("FLAC over a good render") << "flac" << true << (32 << 10);
}

// Ten seconds of sound onto a disk (a file size cap) that holds less, 1 MiB about 5.5 s as WAV: the
// render fails, saying why, and leaves no part of a file that could pass for the whole; a good render
// that was there stays as it was.
void TestFluidSynth::aRenderThatDoesNotFitLeavesNoFile() {
    QFETCH(QString, format);
    QFETCH(bool, existed);
    QFETCH(int, disk);
    // A folder of its own lets the last check list everything in it, hidden files included, and so
    // find any leftover under whatever name.
    QTemporaryDir folder;
    const QString path = folder.filePath("take." + format);
    const std::vector<MidiEvent> events{{0, {0x90, 69, 100}, 3}, {9'000'000, {0x80, 69, 0}, 3}};
    QByteArray good;
    if (existed) {
        // This short render is made before the cap is set. Its bytes are kept to prove later that
        // the failed render didn't touch them.
        const std::vector<MidiEvent> brief{{0, {0x90, 60, 100}, 3}, {200'000, {0x80, 60, 0}, 3}};
        QCOMPARE(QString::fromStdString(renderOffline({}, brief, path.toStdString(), {})), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        good = file.readAll();
    }
    std::string problem;
    {
        // The cap lasts for this block only, so the checks below run without it.
        const FileSizeCap cap{rlim_t(disk)};
        problem = renderOffline({}, events, path.toStdString(), {});
    }
    // A write beyond the size limit fails with EFBIG. Its system text must reach the caller,
    // followed by what became of the file.
    QCOMPARE(QString::fromStdString(problem),
             QString(std::strerror(EFBIG)) +
                 (existed ? "; the file already there is unchanged" : "; no file was made"));
    QFile file(path);
    QCOMPARE(file.exists(), existed);
    if (existed) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), good);
    }
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             existed ? QStringList{"take." + format} : QStringList{});
}

// Supplies main() without a GUI application, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFluidSynth)
#include "test_fluid_synth.moc"
