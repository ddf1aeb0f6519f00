/*
 * Checks how the picked output, the picked input and two display settings are kept between starts.
 * Each test makes picks through the remember functions or puts a file in place, then compares what
 * readRememberedChoices(), the folder and standard error show. init() points XDG_CONFIG_HOME at a
 * fresh temporary folder, and the path of the choices follows from that variable. Tests that look
 * at the disk wait with written() first, because a pick may still be on its way there when the
 * remember call returns. A CapturedStderr has to be made before the call whose messages a test
 * compares.
 */
#include "choices/RememberedChoices.h"
#include "tests/CapturedStderr.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace std::chrono_literals;

// QTest keeps the cells of a data table by metatype, so an enum used with addColumn and QFETCH is
// declared here.
Q_DECLARE_METATYPE(OutputPlan::Kind)
Q_DECLARE_METATYPE(MidiInput::Listening::Kind)

// Each test has a configuration folder of its own.
class TestRememberedChoices : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writtenAndReadBack_data();
    void writtenAndReadBack();
    void nothingRememberedIsQuiet();
    void expressionRowShownIsRememberedBesideThePorts();
    void aDamagedFileIsOneLineAndTheDefaults_data();
    void aDamagedFileIsOneLineAndTheDefaults();
    void theRequestFindsThePortUnderANewNumber();
    void keyLabelsRememberedBesideThePorts();
    void qSettingsReadsWhatIsWrittenAndTheOtherWayRound_data();
    void qSettingsReadsWhatIsWrittenAndTheOtherWayRound();
    void aFileNotOfItsFormIsNotReadNorWrittenBack_data();
    void aFileNotOfItsFormIsNotReadNorWrittenBack();
    void theLastPickWinsAndNoHalfFileStays();
    void aLinkStaysALink();
    void temporariesLeftByAStalledWriteGo();
    void aLoopOfLinksIsOneLineAndThenAFile();
    void aWriteThatFailsIsOneLineOnce_data();
    void aWriteThatFailsIsOneLineOnce();
    void withoutAHomeNothingIsWritten();

private:
    void writeFile(const QByteArray& content);
    // The deadline is a fixed moment five seconds from the call, so a write that hangs fails the
    // test's QVERIFY instead of blocking the run.
    static bool written() { return waitForRememberedChoices(std::chrono::steady_clock::now() + 5s); }

    // Held by pointer so that init() can make a new folder for each data row; destroying the
    // object deletes the folder with its contents.
    std::unique_ptr<QTemporaryDir> config_;
};

// Needs config_ from init(). A QVERIFY that fails here returns from this helper only, not from the
// test that called it. The file is closed on return, so its bytes are on disk before the test
// reads them.
void TestRememberedChoices::writeFile(const QByteArray& content) {
    QVERIFY(QDir().mkpath(config_->path() + "/velorin"));
    QFile file(rememberedChoicesPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void TestRememberedChoices::init() {
    config_ = std::make_unique<QTemporaryDir>();
    QVERIFY(config_->isValid());
    // The environment belongs to the whole process. Setting the variable before each test also
    // undoes what withoutAHomeNothingIsWritten() unset.
    qputenv("XDG_CONFIG_HOME", config_->path().toLocal8Bit());
}

void TestRememberedChoices::cleanup() {
    config_.reset();
}

void TestRememberedChoices::writtenAndReadBack_data() {
    QTest::addColumn<OutputPlan::Kind>("output");
    QTest::addColumn<QString>("port");
    QTest::addColumn<MidiInput::Listening::Kind>("input");
    QTest::addColumn<QString>("source");

    using Out = OutputPlan::Kind;
    using In = MidiInput::Listening::Kind;
    QTest::newRow("a port, a source")
        << Out::Port << "aseqdump:aseqdump 129:0" << In::Source << "USB Keyboard:USB Keyboard MIDI 1 20:0";
    // Only a port or a source needs a name; the other kinds go with an empty one, which has to
    // come back empty.
    QTest::newRow("the synthesizer, every keyboard") << Out::Synth << "" << In::Automatic << "";
    QTest::newRow("nothing either way") << Out::None << "" << In::Nothing << "";
}

// Reads straight after the two picks, without written() in between: a read has to give the newest
// picks even if saving them has not finished.
void TestRememberedChoices::writtenAndReadBack() {
    QFETCH(OutputPlan::Kind, output);
    QFETCH(QString, port);
    QFETCH(MidiInput::Listening::Kind, input);
    QFETCH(QString, source);
    rememberOutput({output, {PortService::Alsa, port.toStdString()}, {}});
    rememberInput({input, {PortService::Alsa, source.toStdString()}});
    CapturedStderr stderrText;
    const RememberedChoices choices = readRememberedChoices();
    QCOMPARE(stderrText.text(), QString());
    QVERIFY(choices.output && choices.input);
    QCOMPARE(choices.output->kind, output);
    QCOMPARE(QString::fromStdString(choices.output->port.name), port);
    QCOMPARE(choices.input->kind, input);
    QCOMPARE(QString::fromStdString(choices.input->source.name), source);
    QVERIFY(rememberedChoicesPath().startsWith(config_->path() + "/velorin/"));
}

// A missing file is the normal first start, not damage, so it gives empty choices and no line.
void TestRememberedChoices::nothingRememberedIsQuiet() {
    CapturedStderr stderrText;
    const RememberedChoices choices = readRememberedChoices();
    QCOMPARE(stderrText.text(), QString());
    QVERIFY(!choices.output && !choices.input);
}

void TestRememberedChoices::expressionRowShownIsRememberedBesideThePorts() {
    // The negation asks whether the optional is empty, not whether the row is hidden: a remembered
    // false would fail here. That is why the later checks compare with std::optional<bool>(false).
    QVERIFY(!readRememberedChoices().showExpression);
    rememberOutput({OutputPlan::Kind::Synth, {}, {}});
    rememberShowExpression(true);
    QCOMPARE(readRememberedChoices().showExpression, std::optional<bool>(true));
    rememberShowExpression(false);
    const RememberedChoices choices = readRememberedChoices();
    QCOMPARE(choices.showExpression, std::optional<bool>(false));
    // The output was picked before both changes of the row, so this fails if saving one setting
    // drops the others.
    QVERIFY(choices.output && choices.output->kind == OutputPlan::Kind::Synth);
}

void TestRememberedChoices::aDamagedFileIsOneLineAndTheDefaults_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("an unknown kind") << QByteArray("[output]\nkind=loudspeaker\n");
    QTest::newRow("a port without a name") << QByteArray("[output]\nkind=port\napi=ALSA\n");
    QTest::newRow("a source without a name") << QByteArray("[input]\nkind=source\n");
    // One bad section discards the whole file: the output is good here, yet the test expects no
    // output either.
    QTest::newRow("a good output beside a bad input")
        << QByteArray("[output]\nkind=synth\n[input]\nkind=everything\n");
    // Only the label setting is wrong in this row, and again the valid synth output must not be
    // used.
    QTest::newRow("key labels neither on nor off")
        << QByteArray("[output]\nkind=synth\n[show]\nkeyLabels=yes\n");
}

void TestRememberedChoices::aDamagedFileIsOneLineAndTheDefaults() {
    QFETCH(QByteArray, content);
    writeFile(content);
    CapturedStderr stderrText;
    const RememberedChoices choices = readRememberedChoices();
    const QString text = stderrText.text();
    QVERIFY(!choices.output && !choices.input && !choices.showKeyLabels);
    // One newline means one message, however many entries are at fault.
    QCOMPARE(text.count('\n'), 1);
    QVERIFY2(text.startsWith("velorin: the remembered choices in " + rememberedChoicesPath()),
             qPrintable(text));
}

void TestRememberedChoices::theRequestFindsThePortUnderANewNumber() {
    // An ALSA client that starts again may get another number: the request leaves the numbers out.
    const OutputPlan alsa{OutputPlan::Kind::Port, {PortService::Alsa, "aseqdump:aseqdump 129:0"}, {}};
    // The trailing " 129:0" is the client and port number, so "aseqdump:aseqdump" is left to
    // search for.
    QCOMPARE(outputRequestFor(alsa), "aseqdump:aseqdump");
    const OutputPlan jack{OutputPlan::Kind::Port, {PortService::Jack, "system:midi playback 1"}, {}};
    // The JACK name ends in a number too, but there it is part of the name and must stay, or the
    // request would no longer tell playback 1 from playback 2.
    QCOMPARE(outputRequestFor(jack), "system:midi playback 1");
    QCOMPARE(outputRequestFor({OutputPlan::Kind::Synth, {}, {}}), "synth");
    QCOMPARE(outputRequestFor({OutputPlan::Kind::None, {}, {}}), "none");
}

// Nothing said is no choice; each pick is read back, and the ports' choices stay beside it.
void TestRememberedChoices::keyLabelsRememberedBesideThePorts() {
    QCOMPARE(readRememberedChoices().showKeyLabels, std::nullopt);
    rememberOutput({OutputPlan::Kind::Synth, {}, {}});
    // True comes first, so the second pass shows that false replaces it and is stored as a choice,
    // not taken as nothing said.
    for (const bool shown : {true, false}) {
        rememberShowKeyLabels(shown);
        // Made anew in each pass, so the text compared below belongs to this pass's read alone.
        CapturedStderr stderrText;
        const RememberedChoices choices = readRememberedChoices();
        QCOMPARE(stderrText.text(), QString());
        QCOMPARE(choices.showKeyLabels, std::optional<bool>(shown));
        QVERIFY(choices.output && choices.output->kind == OutputPlan::Kind::Synth);
    }
}

// Names as ports have them, and worse: what QSettings quotes or escapes.
void TestRememberedChoices::qSettingsReadsWhatIsWrittenAndTheOtherWayRound_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "aseqdump:aseqdump 129:0";
    // In an INI file a bare comma would split the value into a list and a bare semicolon would
    // start a comment, so this name must be quoted.
    QTest::newRow("comma, semicolon, equals") << "Synth, A; B=C:in";
    QTest::newRow("quotes and backslashes") << "\"Q\" \\ back\\slash";
    QTest::newRow("spaces at both ends") << "  padded  ";
    // The literal is split because the compiler would otherwise read \x01F as one escape. The file
    // has the same trap: an F right after a hex escape has to be escaped as well, or it would be
    // read as another digit.
    QTest::newRow("control characters before hex digits") << "tab\tA\nB\x01"
                                                             "F\x7f";
    // Holds UTF-8 sequences of two, three and four bytes; the last becomes a surrogate pair in a
    // QString.
    QTest::newRow("not ASCII") << QString::fromUtf8("Klavier \xc3\xa4 \xe2\x80\xae \xf0\x9f\x8e\xb9");
    // QSettings marks values that are not strings with a leading @, so a string that starts with
    // one is written with the sign doubled.
    QTest::newRow("an at sign first") << "@Variant(x)";
    QTest::newRow("empty") << "";
}

void TestRememberedChoices::qSettingsReadsWhatIsWrittenAndTheOtherWayRound() {
    QFETCH(QString, name);
    const QString path = config_->path() + "/q.conf";
    const ChoiceMap choices{{"output/name", name}, {"output/kind", "port"}, {"show/keyLabels", "true"}};
    QFile ours(path);
    QVERIFY(ours.open(QIODevice::WriteOnly));
    ours.write(formatChoices(choices));
    // The file is closed right after this, so that QSettings finds the bytes on disk and not in
    // the buffer of ours.
    ours.close();
    {
        const QSettings settings(path, QSettings::IniFormat);
        QCOMPARE(settings.status(), QSettings::NoError);
        // Exactly three keys: a name that broke out of its line could add one or swallow the next.
        QCOMPARE(settings.allKeys().size(), 3);
        for (const auto& [key, value] : choices)
            QCOMPARE(settings.value(key).toString(), value);
    }
    // Without the removal QSettings would load our text and merge into it, and the comparison
    // below would not show what it writes by itself.
    QVERIFY(QFile::remove(path));
    {
        // The inner block matters: the destructor of QSettings writes the file, which is read only
        // after that.
        QSettings settings(path, QSettings::IniFormat);
        for (const auto& [key, value] : choices)
            settings.setValue(key, value);
    }
    QFile theirs(path);
    QVERIFY(theirs.open(QIODevice::ReadOnly));
    const QByteArray text = theirs.readAll();
    QCOMPARE(parseChoices(text), std::optional(choices));
    QCOMPARE(formatChoices(choices), text); // byte for byte what QSettings writes
}

void TestRememberedChoices::aFileNotOfItsFormIsNotReadNorWrittenBack_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("why");
    QByteArray noise(4096, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(29);
    for (char& byte : noise)
        byte = static_cast<char>(random.bounded(256));
    QTest::newRow("random bytes") << noise << "are damaged";
    // A key and a value, but no section above them.
    QTest::newRow("text that is no settings") << QByteArray("port = out\n") << "are damaged";
    // The byte 0xff occurs nowhere in UTF-8; the rest of the file is well formed.
    QTest::newRow("not UTF-8") << QByteArray("[output]\nkind=synth\nname=\xff\n") << "are damaged";
    QByteArray large = "[output]\nkind=synth\n";
    // Adds comment lines until the size first exceeds the limit. The content stays valid, so size
    // alone is the reason to refuse it.
    while (large.size() <= MaxChoicesFileSize)
        large += "; a comment that makes the file far larger than choices ever are\n";
    QTest::newRow("too large") << large
                               << "are not a choices file (" + QString::number(large.size()) + " bytes)";
}

// The defaults and one line; the next pick writes itself alone, not what was in the file.
void TestRememberedChoices::aFileNotOfItsFormIsNotReadNorWrittenBack() {
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    writeFile(content);
    CapturedStderr stderrText;
    const RememberedChoices choices = readRememberedChoices();
    QCOMPARE(stderrText.text(), "velorin: the remembered choices in " + rememberedChoicesPath() + " " + why +
                                    "; Velorin starts with its defaults\n");
    QVERIFY(!choices.output && !choices.input);
    rememberInput({MidiInput::Listening::Kind::Nothing, {}});
    QVERIFY(written());
    QFile file(rememberedChoicesPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Some rows hold a synth output, which must not reappear here. The fields without a value are
    // still written, with nothing after the equals sign.
    QCOMPARE(file.readAll(), QByteArray("[input]\napi=\nkind=nothing\nname=\n"));
}

void TestRememberedChoices::theLastPickWinsAndNoHalfFileStays() {
    // Fifty picks in quick succession, numbered 0 to 49, may overtake their own writes; only "port
    // 49" may remain. The input picked after them must not bring an older output back.
    for (int i = 0; i < 50; ++i)
        rememberOutput({OutputPlan::Kind::Port, {PortService::Jack, "port " + std::to_string(i)}, {}});
    rememberInput({MidiInput::Listening::Kind::Automatic, {}});
    QVERIFY(written());
    const RememberedChoices choices = readRememberedChoices();
    QVERIFY(choices.output && choices.input);
    QCOMPARE(choices.output->port.name, "port 49");
    QCOMPARE(choices.input->kind, MidiInput::Listening::Kind::Automatic);
    // Hidden files are listed too, so a leftover temporary with a leading dot would also fail the
    // test.
    QCOMPARE(QDir(config_->path() + "/velorin").entryList(QDir::Files | QDir::Hidden),
             QStringList{"choices.conf"});
}

// A write held up until the program ended leaves its temporary file: the next write removes it, but
// not one that may be another program's, still writing, nor a file of the user's.
void TestRememberedChoices::temporariesLeftByAStalledWriteGo() {
    QVERIFY(QDir().mkpath(config_->path() + "/velorin"));
    const QString folder = config_->path() + "/velorin/";
    for (const char* name :
         {"choices.conf.saving-Ab12Cd", "choices.conf.saving-newOne", "choices.conf.backup"}) {
        QFile file(folder + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Two of the files are made an hour old and newOne keeps the present time, so age is all
        // that separates the two temporaries. setFileTime() needs the file open.
        if (QByteArray(name) != "choices.conf.saving-newOne")
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
    }
    rememberOutput({OutputPlan::Kind::Synth, {}, {}});
    QVERIFY(written());
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
             (QStringList{"choices.conf", "choices.conf.backup", "choices.conf.saving-newOne"}));
}

// A configuration kept elsewhere and linked in stays linked.
void TestRememberedChoices::aLinkStaysALink() {
    QVERIFY(QDir().mkpath(config_->path() + "/velorin"));
    QVERIFY(QDir().mkpath(config_->path() + "/kept"));
    const QString kept = config_->path() + "/kept/velorin.conf";
    // The link is made before its target exists, so the write has to follow a dangling link and
    // create the file at its end.
    QVERIFY(QFile::link(kept, rememberedChoicesPath()));
    rememberOutput({OutputPlan::Kind::Synth, {}, {}});
    QVERIFY(written());
    // Renaming a new file onto the link's own path would have replaced the link with a plain file.
    QVERIFY(QFileInfo(rememberedChoicesPath()).isSymLink());
    QFile file(kept);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("kind=synth"));
    QCOMPARE(readRememberedChoices().output->kind, OutputPlan::Kind::Synth);
}

void TestRememberedChoices::aLoopOfLinksIsOneLineAndThenAFile() {
    QVERIFY(QDir().mkpath(config_->path() + "/velorin"));
    // The two links name each other, so opening either path fails with ELOOP, whose system text
    // stands in the expected line.
    QVERIFY(QFile::link(rememberedChoicesPath() + ".other", rememberedChoicesPath()));
    QVERIFY(QFile::link(rememberedChoicesPath(), rememberedChoicesPath() + ".other"));
    CapturedStderr stderrText;
    QVERIFY(!readRememberedChoices().output);
    QCOMPARE(stderrText.text(),
             "velorin: the remembered choices in " + rememberedChoicesPath() +
                 " cannot be read (Too many levels of symbolic links); Velorin starts with "
                 "its defaults\n");
    // The links lead to no file that could be kept, yet the next pick must still be remembered.
    rememberOutput({OutputPlan::Kind::None, {}, {}});
    QVERIFY(written());
    QCOMPARE(readRememberedChoices().output->kind, OutputPlan::Kind::None);
}

void TestRememberedChoices::aWriteThatFailsIsOneLineOnce_data() {
    QTest::addColumn<QString>("obstacle"); // what stands where the file or its folder would go
    QTest::addColumn<QString>("reason");
    QTest::newRow("the file is a folder") << "velorin/choices.conf"
                                          << "Is a directory";
    QTest::newRow("the folder is a file") << "velorin"
                                          << "Not a directory";
}

void TestRememberedChoices::aWriteThatFailsIsOneLineOnce() {
    QFETCH(QString, obstacle);
    QFETCH(QString, reason);
    // A folder is made at the path of the file, or an empty plain file where the folder velorin
    // should be.
    if (obstacle.endsWith(".conf")) {
        QVERIFY(QDir().mkpath(config_->path() + "/" + obstacle));
    } else {
        QFile file(config_->path() + "/" + obstacle);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    CapturedStderr stderrText;
    QVERIFY(!readRememberedChoices().output);
    rememberOutput({OutputPlan::Kind::Synth, {}, {}});
    // True although nothing could be saved: the wait reports that the attempt is over, not that it
    // succeeded.
    QVERIFY(written());
    rememberOutput({OutputPlan::Kind::None, {}, {}});
    QVERIFY(written());
    const QStringList lines = stderrText.text().split('\n', Qt::SkipEmptyParts);
    // The read above may print a line of its own about the same obstacle, so only lines about
    // saving are counted: one for two failed picks.
    const QStringList saving = lines.filter("cannot save");
    QCOMPARE(saving.size(), 1);
    QVERIFY2(
        saving.front().startsWith("velorin: cannot save the choices in " + rememberedChoicesPath() + ": "),
        qPrintable(saving.front()));
    QVERIFY2(saving.front().contains(reason), qPrintable(saving.front()));
    QVERIFY(saving.front().endsWith("; the next start will not remember them"));
}

void TestRememberedChoices::withoutAHomeNothingIsWritten() {
    const QByteArray home = qgetenv("HOME");
    qunsetenv("HOME");
    qunsetenv("XDG_CONFIG_HOME");
    // With an empty home, joining the paths carelessly would give this path at the root. A file
    // may already be there, so the test compares before and after instead of requiring that none
    // exists.
    const bool rootHadOne = QFile::exists("/.config/velorin/choices.conf");
    CapturedStderr stderrText;
    const RememberedChoices choices = readRememberedChoices();
    rememberOutput({OutputPlan::Kind::Synth, {}, {}});
    QVERIFY(written());
    const QString text = stderrText.text();
    const QString path = rememberedChoicesPath();
    // HOME is restored before the first check below, since a failing check returns at once and
    // would leave later tests without it.
    qputenv("HOME", home);
    QVERIFY(path.isEmpty());
    QVERIFY(!choices.output && !choices.input);
    QCOMPARE(text, "velorin: no home folder (neither HOME nor XDG_CONFIG_HOME is set): the choices made in "
                   "the menus will not be remembered\n");
    QCOMPARE(QFile::exists("/.config/velorin/choices.conf"), rootHadOne);
}

QTEST_GUILESS_MAIN(TestRememberedChoices)
#include "test_remembered_choices.moc"
