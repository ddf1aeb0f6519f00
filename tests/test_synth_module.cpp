/*
 * Opens the synthesizer from a module file and checks both outcomes. A working module turns a note
 * into sound in a WAV file and writes nothing to stderr. An unusable one still yields an output
 * with the same name that accepts messages, but it leaves one line on stderr and no WAV file. The
 * tests share one temporary folder, which is checked before any of them runs.
 */
#include "synth/SynthModule.h"
#include "tests/CapturedStderr.h"
#include "tests/audio/WavAnalysis.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

// The synthesizer as the program gets it: through its module, loaded at run time.
class TestSynthModule : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void theModulePlays();
    void unusableModuleIsOneLineAndSilence_data();
    void unusableModuleIsOneLineAndSilence();

private:
    QTemporaryDir folder_;
};

namespace {

const std::vector<std::uint8_t> noteOn{0x90, 69, 100};
const QString synthName = "built-in General MIDI synthesizer";

} // namespace

void TestSynthModule::initTestCase() {
    QVERIFY(folder_.isValid());
}

void TestSynthModule::theModulePlays() {
    const QString path = folder_.filePath("module.wav");
    // Capturing starts before the module is opened, so a complaint made while loading is caught
    // too. The inner block destroys the output before the WAV file is read.
    CapturedStderr captured;
    {
        const std::unique_ptr<MidiOutput> synth = openBuiltInSynth({{}, path.toStdString()}, SYNTH_MODULE);
        QVERIFY(synth);
        QCOMPARE(QString::fromStdString(synth->name()), synthName);
        QVERIFY(synth->send(noteOn));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    QCOMPARE(captured.text(), QString());
    QCOMPARE(QString::fromStdString(wavHeaderProblem(path.toStdString())), QString());
    const Wav wav = readWav(path.toStdString()).value_or(Wav{});
    QVERIFY2(onsetAfter(wav, 0, -50) >= 0, "the note does not sound");
}

void TestSynthModule::unusableModuleIsOneLineAndSilence_data() {
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("reason");

    // Nothing creates this file, while text.so of the next row is written by the test itself
    // before it opens the module.
    QTest::newRow("missing") << folder_.filePath("velorin_synth.so") << "No such file";
    QTest::newRow("not a library") << folder_.filePath("text.so") << "invalid ELF header";
    QTest::newRow("a library needing one that is missing")
        << QString(MISSING_DEPENDENCY_MODULE) << "libvelorin_gone.so: cannot open";
    QTest::newRow("no entry point") << QString(NO_ENTRY_MODULE) << "not a synthesizer module";
}

void TestSynthModule::unusableModuleIsOneLineAndSilence() {
    QFETCH(QString, module);
    QFETCH(QString, reason);

    QFile text(folder_.filePath("text.so"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    // Long enough to hold a whole ELF header, so the loader complains about the contents and not
    // about the length.
    text.write(QByteArray(4096, 'x'));
    text.close();
    const QString wavPath = folder_.filePath("never.wav");
    CapturedStderr captured;
    const std::unique_ptr<MidiOutput> synth =
        openBuiltInSynth({{}, wavPath.toStdString()}, module.toStdString());
    // Taken before the note is sent, so the one line counted below comes from opening the module.
    const QString err = captured.text();
    QVERIFY(synth);
    QCOMPARE(QString::fromStdString(synth->name()), synthName);
    QVERIFY(synth->send(noteOn));
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.startsWith("velorin: cannot load the built-in synthesizer, it stays silent: "),
             qPrintable(err));
    QVERIFY2(err.contains(reason), qPrintable(err));
    QVERIFY(!QFile::exists(wavPath));
}

QTEST_GUILESS_MAIN(TestSynthModule)
#include "test_synth_module.moc"
