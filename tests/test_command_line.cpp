#include "CommandLine.h"

#include <QProcess>
#include <QTest>

Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void program_data();
    void program();
};

void TestCommandLine::parse_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("forQt");

    using Action = CommandLine::Action;
    QTest::newRow("nothing") << QStringList{} << Action::Run << "" << QStringList{};
    QTest::newRow("output number") << QStringList{"--output", "2"} << Action::Run << "2" << QStringList{};
    QTest::newRow("output=name") << QStringList{"--output=Synth"} << Action::Run << "Synth" << QStringList{};
    QTest::newRow("list") << QStringList{"--list-outputs"} << Action::ListOutputs << "" << QStringList{};
    QTest::newRow("help") << QStringList{"--help"} << Action::Help << "" << QStringList{};
    QTest::newRow("version") << QStringList{"--version"} << Action::Version << "" << QStringList{};
    QTest::newRow("Qt option with value") << QStringList{"-platform", "offscreen", "--output", "none"}
                                          << Action::Run << "none" << QStringList{"-platform", "offscreen"};
    QTest::newRow("Qt option, two dashes, =value") << QStringList{"--style=Fusion", "-reverse"} << Action::Run
                                                   << "" << QStringList{"--style=Fusion", "-reverse"};
    QTest::newRow("output without value") << QStringList{"--output"} << Action::Error << "" << QStringList{};
    QTest::newRow("output empty") << QStringList{"--output="} << Action::Error << "" << QStringList{};
    QTest::newRow("Qt option without value") << QStringList{"-style"} << Action::Error << "" << QStringList{};
    QTest::newRow("unknown option") << QStringList{"--loud"} << Action::Error << "" << QStringList{};
    QTest::newRow("stray argument") << QStringList{"song.mid"} << Action::Error << "" << QStringList{};
}

void TestCommandLine::parse() {
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, output);
    QFETCH(QStringList, forQt);

    std::vector<QByteArray> storage{"velorin"};
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());

    const CommandLine result = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    QCOMPARE(result.action, action);
    QCOMPARE(result.error.empty(), action != CommandLine::Action::Error);
    if (action == CommandLine::Action::Error)
        return;
    QCOMPARE(QString::fromStdString(result.output), output);
    QStringList passed;
    for (std::size_t i = 1; i < result.rest.size(); ++i)
        passed << QString::fromLocal8Bit(result.rest[i]);
    QCOMPARE(passed, forQt);
}

void TestCommandLine::program_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutHas");
    QTest::addColumn<QString>("stderrHas");

    QTest::newRow("help") << QStringList{"--help"} << 0 << "--list-outputs"
                          << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "velorin " VELORIN_VERSION << "";
    QTest::newRow("unknown option") << QStringList{"--loud"} << 2 << ""
                                    << "unknown option --loud";
    QTest::newRow("missing value") << QStringList{"--output"} << 2 << ""
                                   << "needs a value";
    QTest::newRow("port number out of range") << QStringList{"--output", "99"} << 2 << ""
                                              << "no MIDI output number 99";
    QTest::newRow("port name matching nothing") << QStringList{"--output", "nosuchport"} << 2 << ""
                                                << "nosuchport";
}

// The real program: clear one-line errors with exit code 2, and no window for bad input.
void TestCommandLine::program() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutHas);
    QFETCH(QString, stderrHas);

    QProcess velorin;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("JACK_DEFAULT_SERVER", "velorin-no-such-server");
    velorin.setProcessEnvironment(environment);
    velorin.start(VELORIN_PATH, arguments);
    QVERIFY(velorin.waitForFinished(10000));
    QCOMPARE(velorin.exitStatus(), QProcess::NormalExit);
    QCOMPARE(velorin.exitCode(), exitCode);
    const QString out = QString::fromLocal8Bit(velorin.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(velorin.readAllStandardError());
    QVERIFY2(out.contains(stdoutHas), qPrintable(out));
    if (stderrHas.isEmpty()) {
        QCOMPARE(err, QString());
    } else {
        QVERIFY2(err.startsWith("velorin: ") && err.contains(stderrHas), qPrintable(err));
        QCOMPARE(err.count('\n'), 1);
    }
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
