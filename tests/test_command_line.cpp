/*
 * Checks the parsing of the command line in two ways: by calling parseCommandLine() on made-up
 * arguments, and by starting the built program and reading its exit code and output. The parsing
 * tests hand over an argv like main()'s and compare the fields of the CommandLine that comes back,
 * including the arguments left over for Qt. The program test covers what shows only in a running
 * process, such as messages about ports and files. Most tests are pairs in which a _data function
 * fills a table and the function it is named after runs once for each row, fetching the columns by
 * name.
 */
#include "app/CommandLine.h"
#include "midifile/MidiFileReader.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Lets the enum travel through QTest's table as a column, which QFETCH then reads back with its
// type.
Q_DECLARE_METATYPE(CommandLine::Action)

namespace {

// The arguments as main() gets them, after the program's name; they outlive what is parsed from them.
class Argv {
public:
    // Both loops go by reference and in this order: the strings are all stored first, then data()
    // gives a writable pointer into each. The pointers stay good because nothing touches storage_
    // afterwards.
    explicit Argv(const QStringList& arguments) {
        storage_.emplace_back("velorin");
        for (const QString& argument : arguments)
            storage_.push_back(argument.toLocal8Bit());
        for (QByteArray& argument : storage_)
            argv_.push_back(argument.data());
    }
    // The count includes the program's name, so the arguments {"--output", "2"} give an argc of 3.
    // No null pointer ends the array, unlike main()'s own argv, so the parser has to go by the
    // count.
    CommandLine parse() { return parseCommandLine(static_cast<int>(argv_.size()), argv_.data()); }

private:
    // Owns the characters that argv_ points into. Changing or removing a string here after
    // construction would leave a dangling pointer there.
    std::vector<QByteArray> storage_;
    std::vector<char*> argv_;
};

} // namespace

// QTest runs the private slots as tests, in the order they are declared. A slot whose name ends in
// _data is no test of its own but fills the table for the slot named without that ending.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void keyLabelsAskedFor_data();
    void keyLabelsAskedFor();
    void expressionOptions_data();
    void expressionOptions();
    void aFileToPlay();
    void twoDashesEndTheOptions_data();
    void twoDashesEndTheOptions();
    void program_data();
    void program();

private:
    // A member rather than a local of program_data(), because the large file made there must still
    // exist when program() runs its row. The folder goes with the test object.
    QTemporaryDir folder_;
};

// Each row streams its values in the order of the columns below, each with the column's exact
// type. In rows that expect Action::Error the values after the action are fillers, as parse()
// returns before it compares them.
void TestCommandLine::parse_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("soundFont");
    QTest::addColumn<QString>("audioFile");
    QTest::addColumn<QString>("midiFile");
    QTest::addColumn<QStringList>("forQt");

    using Action = CommandLine::Action;
    // For rows in which Qt is to be handed nothing beyond the program's name.
    const QStringList none;
    QTest::newRow("nothing") << none << Action::Run << ""
                             << ""
                             << ""
                             << "" << none;
    // The parser keeps the value as the text "2". Whether it is a port's number or a part of a
    // name is not decided at this stage.
    QTest::newRow("output number") << QStringList{"--output", "2"} << Action::Run << "2"
                                   << ""
                                   << ""
                                   << "" << none;
    QTest::newRow("output=name") << QStringList{"--output=Synth"} << Action::Run << "Synth"
                                 << ""
                                 << ""
                                 << "" << none;
    // Both ways of giving a value, as the next argument and after an equals sign, mixed in one
    // command line.
    QTest::newRow("synth options") << QStringList{"--soundfont", "a.sf2", "--audio-file=take.wav"}
                                   << Action::Run << ""
                                   << "a.sf2"
                                   << "take.wav"
                                   << "" << none;
    QTest::newRow("midi file") << QStringList{"--output", "none", "--midi-file", "take.mid"} << Action::Run
                               << "none"
                               << ""
                               << ""
                               << "take.mid" << none;
    QTest::newRow("midi file=") << QStringList{"--midi-file=take.mid"} << Action::Run << ""
                                << ""
                                << ""
                                << "take.mid" << none;
    QTest::newRow("list") << QStringList{"--list-outputs"} << Action::ListOutputs << ""
                          << ""
                          << ""
                          << "" << none;
    QTest::newRow("help") << QStringList{"--help"} << Action::Help << ""
                          << ""
                          << ""
                          << "" << none;
    QTest::newRow("version") << QStringList{"--version"} << Action::Version << ""
                             << ""
                             << ""
                             << "" << none;
    // Qt's option and its value are passed on as a pair and in order, while --output and its value
    // are taken out. Were "offscreen" not taken as the value of -platform, it would count as a
    // file to play.
    QTest::newRow("Qt option with value")
        << QStringList{"-platform", "offscreen", "--output", "none"} << Action::Run << "none"
        << ""
        << ""
        << "" << QStringList{"-platform", "offscreen"};
    // Qt accepts its options with one dash or two, and -reverse takes no value, so both arguments
    // have to come through unchanged.
    QTest::newRow("Qt option, two dashes, =value")
        << QStringList{"--style=Fusion", "-reverse"} << Action::Run << ""
        << ""
        << ""
        << "" << QStringList{"--style=Fusion", "-reverse"};
    QTest::newRow("output without value") << QStringList{"--output"} << Action::Error << ""
                                          << ""
                                          << ""
                                          << "" << none;
    // An equals sign with nothing after it is refused like a missing value, and not taken as an
    // empty name.
    QTest::newRow("output empty") << QStringList{"--output="} << Action::Error << ""
                                  << ""
                                  << ""
                                  << "" << none;
    QTest::newRow("midi file without value") << QStringList{"--midi-file"} << Action::Error << ""
                                             << ""
                                             << ""
                                             << "" << none;
    QTest::newRow("audio file without value") << QStringList{"--audio-file"} << Action::Error << ""
                                              << ""
                                              << ""
                                              << "" << none;
    QTest::newRow("key map without value") << QStringList{"--key-map"} << Action::Error << ""
                                           << ""
                                           << ""
                                           << "" << none;
    // The argument begins with the letters of --soundfont, but an option's name has to end at the
    // equals sign or at the argument's end. Comparing only the beginning would accept this one.
    QTest::newRow("option name run on") << QStringList{"--soundfonts=a.sf2"} << Action::Error << ""
                                        << ""
                                        << ""
                                        << "" << none;
    // The parser must know which of Qt's options need a value, so that it can report a missing one
    // itself.
    QTest::newRow("Qt option without value") << QStringList{"-style"} << Action::Error << ""
                                             << ""
                                             << ""
                                             << "" << none;
    QTest::newRow("unknown option") << QStringList{"--loud"} << Action::Error << ""
                                    << ""
                                    << ""
                                    << "" << none;
    // One argument that is no option is the file to play; a second one has no meaning and is an
    // error.
    QTest::newRow("a second file") << QStringList{"song.mid", "other.mid"} << Action::Error << ""
                                   << ""
                                   << ""
                                   << "" << none;
}

void TestCommandLine::parse() {
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, output);
    QFETCH(QString, soundFont);
    QFETCH(QString, audioFile);
    QFETCH(QString, midiFile);
    QFETCH(QStringList, forQt);

    // The Argv stays in scope to the end of the test, as result.rest is still read after parsing.
    Argv argv(arguments);
    const CommandLine result = argv.parse();
    QCOMPARE(result.action, action);
    // An error text is there exactly when the action is Error, so a caller may go by either.
    QCOMPARE(result.error.empty(), action != CommandLine::Action::Error);
    if (action == CommandLine::Action::Error)
        return;
    QCOMPARE(QString::fromStdString(result.output), output);
    QCOMPARE(QString::fromStdString(result.soundFont), soundFont);
    QCOMPARE(QString::fromStdString(result.audioFile), audioFile);
    QCOMPARE(QString::fromStdString(result.midiFile), midiFile);
    QStringList passed;
    // Starts at 1 because entry 0 is the program's name, as in any argv, and the table lists only
    // what follows it.
    for (std::size_t i = 1; i < result.rest.size(); ++i)
        passed << QString::fromLocal8Bit(result.rest[i]);
    QCOMPARE(passed, forQt);
}

void TestCommandLine::keyLabelsAskedFor_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("keyLabels");
    QTest::newRow("not asked for") << QStringList{"--output", "none"} << false;
    QTest::newRow("alone") << QStringList{"--key-labels"} << true;
    // The flag takes no value, so what follows it is parsed as usual: -style and Windows go on to
    // Qt.
    QTest::newRow("among others") << QStringList{"--output", "synth", "--key-labels", "-style", "Windows"}
                                  << true;
}

void TestCommandLine::keyLabelsAskedFor() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, keyLabels);
    Argv argv(arguments);
    const CommandLine result = argv.parse();
    QCOMPARE(result.action, CommandLine::Action::Run);
    QCOMPARE(result.keyLabels, keyLabels);
    // The program's name alone makes 1; with -style and its value it is 3. So --key-labels itself
    // is never passed to Qt.
    QCOMPARE(result.rest.size(), arguments.contains("-style") ? 3u : 1u);
}

namespace {
using Bank = std::optional<std::pair<int, int>>;
} // namespace

// A row with valid set to false expects Action::Error, and its later columns are not compared. The
// first row fixes the defaults: no touch, channel 1, and neither a bank nor a program.
void TestCommandLine::expressionOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("touch");
    QTest::addColumn<int>("channel");
    QTest::addColumn<Bank>("bank");
    QTest::addColumn<std::optional<int>>("program");
    QTest::newRow("none") << QStringList{} << true << false << 1 << Bank{} << std::optional<int>{};
    // The bank is written MSB:LSB, so "121:1" becomes the pair {121, 1}. The program's 127 is the
    // highest value accepted.
    QTest::newRow("all") << QStringList{"--touch", "--channel", "10", "--bank=121:1", "--program", "127"}
                         << true << true << 10 << Bank{{121, 1}} << std::optional<int>{127};
    // Channel 16 is the upper end of the range. A bank given without a colon is the MSB, and the
    // LSB is then 0, so "127" becomes {127, 0}.
    QTest::newRow("channel 16, bank MSB alone") << QStringList{"--channel=16", "--bank", "127"} << true
                                                << false << 16 << Bank{{127, 0}} << std::optional<int>{};
    // Program 0 is a real choice and must differ from no program asked for, which is why the field
    // is an optional and not a number with 0 as its default.
    QTest::newRow("program 0") << QStringList{"--program=0"} << true << false << 1 << Bank{}
                               << std::optional<int>{0};
    // Values just outside the ranges (channels 0 and 17, bank and program 128), text after or
    // instead of a number, a bank with an empty half or a third part, and an option without its
    // value. The argument itself serves as the row's name.
    for (const char* bad :
         {"--channel=0", "--channel=17", "--channel=1x", "--channel=-1", "--bank=128",
          "--bank=1:", "--bank=:1", "--bank=1:2:3", "--program=128", "--program=five", "--program"})
        QTest::addRow("%s", bad) << QStringList{bad} << false << false << 1 << Bank{} << std::optional<int>{};
}

void TestCommandLine::expressionOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, valid);
    QFETCH(bool, touch);
    QFETCH(int, channel);
    QFETCH(Bank, bank);
    QFETCH(std::optional<int>, program);
    // The strings are stored completely before any pointer to them is taken, and both vectors live
    // until the last comparison.
    std::vector<QByteArray> storage{"velorin"};
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    const CommandLine result = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    // Compared in both directions: a bad value must give an error, and a good one must not.
    QCOMPARE(result.action == CommandLine::Action::Error, !valid);
    if (!valid)
        return;
    QCOMPARE(result.touch, touch);
    QCOMPARE(result.channel, channel);
    QCOMPARE(result.bank, bank);
    QCOMPARE(result.program, program);
}

void TestCommandLine::aFileToPlay() {
    // The one argument that is no option, wherever it stands among the options.
    std::array<char*, 4> argv{const_cast<char*>("velorin"), const_cast<char*>("--output"),
                              const_cast<char*>("none"), const_cast<char*>("song.mid")};
    // Here the name comes last, straight after the value of --output. The parser must take "none"
    // as that value and only "song.mid" as the file.
    const CommandLine last = parseCommandLine(4, argv.data());
    QCOMPARE(last.action, CommandLine::Action::Run);
    QCOMPARE(QString::fromStdString(last.playFile), QString("song.mid"));
    QCOMPARE(QString::fromStdString(last.output), QString("none"));
    // Moves the last argument to the front of the options: velorin, song.mid, --output, none.
    // Entry 0 stays, as the program's name has to come first. This counts on the first call having
    // left the array's order as it was.
    std::rotate(argv.begin() + 1, argv.begin() + 3, argv.end());
    const CommandLine first = parseCommandLine(4, argv.data());
    QCOMPARE(QString::fromStdString(first.playFile), QString("song.mid"));
    QCOMPARE(QString::fromStdString(first.output), QString("none"));
}

// The rows with Action::Error expect an empty playFile, and that is compared too, unlike the
// fillers in parse_data().
void TestCommandLine::twoDashesEndTheOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QString>("playFile");
    using Action = CommandLine::Action;
    QTest::newRow("a name with a dash") << QStringList{"--", "-dash.mid"} << Action::Run << "-dash.mid";
    // After the two dashes --help is a file's name, so the action stays Run, while --output before
    // them still takes its value.
    QTest::newRow("an option's name")
        << QStringList{"--output", "none", "--", "--help"} << Action::Run << "--help";
    // Only the first "--" ends the options; the second is itself the name of a file.
    QTest::newRow("two dashes again") << QStringList{"--", "--"} << Action::Run << "--";
    // Two dashes with nothing after them are no error, and there is simply no file to play.
    QTest::newRow("nothing after") << QStringList{"--touch", "--"} << Action::Run << "";
    // The dashes do not start a new count: a file before them and one after them are still two.
    QTest::newRow("a file on each side") << QStringList{"a.mid", "--", "b.mid"} << Action::Error << "";
    QTest::newRow("two files after") << QStringList{"--", "a.mid", "b.mid"} << Action::Error << "";
}

// After "--" every argument is a file to play, whatever it starts with; the options before it count.
void TestCommandLine::twoDashesEndTheOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, playFile);
    Argv argv(arguments);
    const CommandLine result = argv.parse();
    QCOMPARE(result.action, action);
    // Compared before the branch on errors, so a refused command line must leave no file behind,
    // even where a.mid was met before the argument that is too many.
    QCOMPARE(QString::fromStdString(result.playFile), playFile);
    if (action == CommandLine::Action::Error) {
        QVERIFY2(QString::fromStdString(result.error).startsWith("unexpected argument "),
                 result.error.c_str());
        return;
    }
    // Neither the dashes nor the file's name may reach Qt, which would otherwise meet them as
    // arguments of its own.
    QCOMPARE(result.rest.size(), 1u); // nothing for Qt
    QCOMPARE(result.touch, arguments.contains("--touch"));
}

// The texts are looked for anywhere in the output. An empty stdoutHas therefore matches whatever
// is printed, but an empty stderrHas demands that nothing at all is written to stderr.
void TestCommandLine::program_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutHas");
    QTest::addColumn<QString>("stderrHas");

    // One row for each option, so that a failure names the option the help lacks. The text
    // includes the placeholder for its value as the help prints it.
    for (const char* option : {"--list-outputs", "--output PORT", "--list-inputs", "--input SOURCE",
                               "--soundfont FILE", "--audio-file FILE", "--midi-file FILE", "--key-labels",
                               "--touch", "--channel N", "--bank MSB[:LSB]", "--program N", "FILE.mid"})
        QTest::addRow("help names %s", option) << QStringList{"--help"} << 0 << option << "";
    // Only the synthesizer's own line is looked for, since the other outputs depend on the machine
    // the test runs on.
    QTest::newRow("list ends with the synth")
        << QStringList{"--list-outputs"} << 0 << "built-in  General MIDI synthesizer\n"
        << "";
    // The build has to define VELORIN_VERSION as a string literal, as it is joined to the text
    // before it at compile time.
    QTest::newRow("version") << QStringList{"--version"} << 0 << "velorin " VELORIN_VERSION << "";
    QTest::newRow("unknown option") << QStringList{"--loud"} << 2 << ""
                                    << "unknown option --loud";
    QTest::newRow("missing value") << QStringList{"--output"} << 2 << ""
                                   << "needs a value";
    // A value that is a number is looked up by position and has its own message, apart from that
    // for a name that matches nothing. The row counts on fewer than 99 outputs being there.
    QTest::newRow("port number out of range") << QStringList{"--output", "99"} << 2 << ""
                                              << "no MIDI output number 99";
    QTest::newRow("port name matching nothing") << QStringList{"--output", "nosuchport"} << 2 << ""
                                                << "nosuchport";
    QTest::newRow("source number out of range") << QStringList{"--input", "99"} << 2 << ""
                                                << "no MIDI input number 99";
    QTest::newRow("source name matching nothing") << QStringList{"--input=nosuchkeyboard"} << 2 << ""
                                                  << "no MIDI input matches \"nosuchkeyboard\"";
    QTest::newRow("source without value") << QStringList{"--input"} << 2 << ""
                                          << "option --input needs a value";
    QTest::newRow("audio file in a missing folder")
        << QStringList{"--audio-file", "/nonexistent-folder/take.wav"} << 2 << ""
        << "cannot write the audio file \"/nonexistent-folder/take.wav\"";
    QTest::newRow("audio file is a folder") << QStringList{"--audio-file", "/"} << 2 << ""
                                            << "cannot write the audio file \"/\"";
    QTest::newRow("midi file in a missing folder")
        << QStringList{"--output", "none", "--midi-file", "/nonexistent-folder/take.mid"} << 2 << ""
        << "cannot write the MIDI file \"/nonexistent-folder/take.mid\": no such folder";
    QTest::newRow("midi file is a folder") << QStringList{"--midi-file", "/"} << 2 << ""
                                           << "cannot write the MIDI file \"/\": it is a folder";
    // The argument takes precedence over the QT_QPA_PLATFORM that program() sets, so Qt tries X11
    // with no DISPLAY to go to. This is the one row with exit code 1, as the command line itself
    // is good.
    QTest::newRow("no display") << QStringList{"-platform", "xcb"} << 1 << ""
                                << "cannot open the display: could not connect to display";
    QTest::newRow("channel out of range") << QStringList{"--channel", "17"} << 2 << ""
                                          << "bad --channel 17 (a MIDI channel, 1 to 16)";
    QTest::newRow("bank LSB out of range") << QStringList{"--bank=1:128"} << 2 << ""
                                           << "bad --bank 1:128";
    // A file that any Unix system has and lets everyone read, so opening it succeeds and it is the
    // content that is refused.
    QTest::newRow("a file to play that is no MIDI file")
        << QStringList{"--output", "none", "/etc/passwd"} << 2 << ""
        << "cannot play \"/etc/passwd\": it is not a Standard MIDI File";
    QTest::newRow("a file to play that is not there")
        << QStringList{"--output", "none", "/nonexistent-folder/tune.mid"} << 2 << ""
        << "cannot play \"/nonexistent-folder/tune.mid\": no such file";
    QTest::newRow("a file to play named after two dashes")
        << QStringList{"--output", "none", "--", "-dash.mid"} << 2 << ""
        << "cannot play \"-dash.mid\": no such file";
    // One line, as the port lists show names: a newline as its picture.
    QTest::newRow("a file to play with a newline in its name")
        << QStringList{"--output", "none", "/nonexistent-folder/two\nlines.mid"} << 2 << ""
        << QString::fromUtf8("cannot play \"/nonexistent-folder/two\u240Alines.mid\": no such file");
    // Its size and the bound, to the byte.
    QFile large(folder_.filePath("large.mid"));
    // Resizing gives the file its length without writing its content. One byte over the bound is
    // the smallest size that must be refused. On failure QVERIFY leaves this function, and the
    // rows below are not added.
    QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(qint64(largestMidiFile) + 1));
    QTest::newRow("a file to play larger than one can be")
        << QStringList{"--output", "none", large.fileName()} << 2 << ""
        << QStringLiteral("it is larger (%1 bytes) than a MIDI file to play can be (%2 bytes)")
               .arg(largestMidiFile + 1)
               .arg(largestMidiFile);
    // The sound font need not exist: the complaint is that its option goes with the built-in
    // synthesizer, while the output asked for is none.
    QTest::newRow("synth options with another output")
        << QStringList{"--output", "none", "--soundfont", "a.sf2"} << 2 << ""
        << "built-in synthesizer";
}

// The real program: clear one-line errors with exit code 2 for bad input (1 without a display), and
// no window.
void TestCommandLine::program() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutHas);
    QFETCH(QString, stderrHas);

    QProcess velorin;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the program start Qt's GUI without a display, for the rows that do not name a platform
    // themselves.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // The JACK library takes its server's name from this variable. A name that no server has keeps
    // the test away from a JACK server running on the machine.
    environment.insert("JACK_DEFAULT_SERVER", "velorin-no-such-server");
    // Both variables go, so that the desktop the test is started from cannot lend the program a
    // display.
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    velorin.setProcessEnvironment(environment);
    velorin.start(VELORIN_PATH, arguments);
    // Also the check that no window opens: a program that went on into its event loop would not
    // end, and the wait would fail after 10 s. It fails too if the program cannot be started.
    QVERIFY(velorin.waitForFinished(10000));
    // Comes before the exit code, which means nothing after a crash.
    QCOMPARE(velorin.exitStatus(), QProcess::NormalExit);
    QCOMPARE(velorin.exitCode(), exitCode);
    const QString out = QString::fromLocal8Bit(velorin.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(velorin.readAllStandardError());
    QVERIFY2(out.contains(stdoutHas), qPrintable(out));
    if (stderrHas.isEmpty()) {
        QCOMPARE(err, QString());
    } else {
        QVERIFY2(err.startsWith("velorin: ") && err.contains(stderrHas), qPrintable(err));
        // Exactly one line, its end included. In the row with a newline in the file's name,
        // printing the name as it is would make this 2.
        QCOMPARE(err.count('\n'), 1);
    }
}

// The guiless main makes only a QCoreApplication, so the test itself needs no display; the GUI is
// the business of the program it starts.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
