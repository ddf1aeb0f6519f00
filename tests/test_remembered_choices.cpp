#include "CapturedStderr.h"
#include "RememberedChoices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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

private:
    std::unique_ptr<QTemporaryDir> config_;
};

void TestRememberedChoices::init() {
    config_ = std::make_unique<QTemporaryDir>();
    QVERIFY(config_->isValid());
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
    QTest::newRow("the synthesizer, every keyboard") << Out::Synth << "" << In::Automatic << "";
    QTest::newRow("nothing either way") << Out::None << "" << In::Nothing << "";
}

void TestRememberedChoices::writtenAndReadBack() {
    QFETCH(OutputPlan::Kind, output);
    QFETCH(QString, port);
    QFETCH(MidiInput::Listening::Kind, input);
    QFETCH(QString, source);
    rememberOutput({output, {"ALSA", port.toStdString()}, {}});
    rememberInput({input, {"ALSA", source.toStdString()}});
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

void TestRememberedChoices::nothingRememberedIsQuiet() {
    CapturedStderr stderrText;
    const RememberedChoices choices = readRememberedChoices();
    QCOMPARE(stderrText.text(), QString());
    QVERIFY(!choices.output && !choices.input);
}

void TestRememberedChoices::expressionRowShownIsRememberedBesideThePorts() {
    QVERIFY(!readRememberedChoices().showExpression);
    rememberOutput({OutputPlan::Kind::Synth, {}, {}});
    rememberShowExpression(true);
    QCOMPARE(readRememberedChoices().showExpression, std::optional<bool>(true));
    rememberShowExpression(false);
    const RememberedChoices choices = readRememberedChoices();
    QCOMPARE(choices.showExpression, std::optional<bool>(false));
    QVERIFY(choices.output && choices.output->kind == OutputPlan::Kind::Synth);
}

void TestRememberedChoices::aDamagedFileIsOneLineAndTheDefaults_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("an unknown kind") << QByteArray("[output]\nkind=loudspeaker\n");
    QTest::newRow("a port without a name") << QByteArray("[output]\nkind=port\napi=ALSA\n");
    QTest::newRow("a source without a name") << QByteArray("[input]\nkind=source\n");
    QTest::newRow("a good output beside a bad input")
        << QByteArray("[output]\nkind=synth\n[input]\nkind=everything\n");
}

void TestRememberedChoices::aDamagedFileIsOneLineAndTheDefaults() {
    QFETCH(QByteArray, content);
    QVERIFY(QDir().mkpath(config_->path() + "/velorin"));
    QFile file(rememberedChoicesPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    CapturedStderr stderrText;
    const RememberedChoices choices = readRememberedChoices();
    const QString text = stderrText.text();
    QVERIFY(!choices.output && !choices.input);
    QCOMPARE(text.count('\n'), 1);
    QVERIFY2(text.startsWith("velorin: the remembered choices in " + rememberedChoicesPath()),
             qPrintable(text));
}

void TestRememberedChoices::theRequestFindsThePortUnderANewNumber() {
    // An ALSA client that starts again may get another number: the request leaves the numbers out.
    const OutputPlan alsa{OutputPlan::Kind::Port, {"ALSA", "aseqdump:aseqdump 129:0"}, {}};
    QCOMPARE(outputRequestFor(alsa), "aseqdump:aseqdump");
    const OutputPlan jack{OutputPlan::Kind::Port, {"Jack", "system:midi playback 1"}, {}};
    QCOMPARE(outputRequestFor(jack), "system:midi playback 1");
    QCOMPARE(outputRequestFor({OutputPlan::Kind::Synth, {}, {}}), "synth");
    QCOMPARE(outputRequestFor({OutputPlan::Kind::None, {}, {}}), "none");
}

QTEST_GUILESS_MAIN(TestRememberedChoices)
#include "test_remembered_choices.moc"
