/*
 * Checks the step from a request to a plan that can be opened, and the texts that show outputs to
 * the user. planOutput() and the menu's playThroughEntries() both take a bare list of ports and
 * place the built-in synthesizer after it themselves, so a number means the same output on the
 * command line and in the menu. The remaining tests cover port names, which come from other
 * programs: how odd bytes in them are shown, and how a part typed by the user is matched whatever
 * the locale.
 */
#include "outputs/OutputMenu.h"
#include "outputs/OutputPlan.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cctype>
#include <clocale>
#include <memory>

Q_DECLARE_METATYPE(OutputPlan::Kind)

namespace {

const std::vector<OutputPort> desktopPorts{
    {PortService::Alsa, "Midi Through:Midi Through Port-0 14:0"},
    {PortService::Alsa, "Synth input port (1234:0) 128:0"},
    {PortService::Jack, "dump:input"},
};

// Collects the texts of the entries that `keep` accepts, in menu order. It takes a plain function
// pointer, so a lambda passed here cannot capture anything.
QStringList texts(const std::vector<OutputMenuEntry>& entries, bool (*keep)(const OutputMenuEntry&)) {
    QStringList result;
    for (const OutputMenuEntry& entry : entries) {
        if (keep(entry))
            result << QString::fromStdString(entry.text);
    }
    return result;
}

} // namespace

class TestOutputPlan : public QObject {
    Q_OBJECT

private slots:
    void plan_data();
    void plan();
    void needsPortListOnlyForNamesAndNumbers_data();
    void needsPortListOnlyForNamesAndNumbers();
    void menuListsOutputsAsTheCommandLineNumbersThem();
    void menuChecksWhatPlays_data();
    void menuChecksWhatPlays();
    void namesShowAsWritten_data();
    void namesShowAsWritten();
    void listsHaveOneNumberedLineAPort();
    void namesMatchCaseBlindInEveryLocale_data();
    void namesMatchCaseBlindInEveryLocale();

private:
    // Kept in the test object because the test function runs once for each row: the first row
    // makes the locale, the later ones use it again, and the folder goes when the object does.
    std::unique_ptr<QTemporaryDir> turkish_; // a Turkish locale made for the test
};

void TestOutputPlan::plan_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("synthOptions");
    QTest::addColumn<OutputPlan::Kind>("kind");
    QTest::addColumn<QString>("port");

    using Kind = OutputPlan::Kind;
    QTest::newRow("automatic skips Midi Through")
        << "" << false << Kind::Port << "Synth input port (1234:0) 128:0";
    QTest::newRow("by number") << "2" << false << Kind::Port << "dump:input";
    QTest::newRow("by name") << "dump" << false << Kind::Port << "dump:input";
    // The list holds three ports, numbered 0 to 2, so 3 is the synthesizer that planOutput() adds.
    QTest::newRow("the synthesizer by number") << "3" << false << Kind::Synth << "General MIDI synthesizer";
    QTest::newRow("synth") << "synth" << false << Kind::Synth << "General MIDI synthesizer";
    // Options for the synthesizer turn the automatic choice into the synthesizer even though a
    // port is there. Beside a request for something else they contradict it, and the plan is
    // Invalid.
    QTest::newRow("synth options choose the synthesizer")
        << "" << true << Kind::Synth << "General MIDI synthesizer";
    QTest::newRow("synth options beside a port") << "dump" << true << Kind::Invalid << "";
    QTest::newRow("synth options beside none") << "none" << true << Kind::Invalid << "";
    QTest::newRow("none") << "none" << false << Kind::None << "";
    QTest::newRow("no such number") << "9" << false << Kind::Invalid << "";
    QTest::newRow("no such name") << "piano" << false << Kind::Invalid << "";
}

void TestOutputPlan::plan() {
    QFETCH(QString, output);
    QFETCH(bool, synthOptions);
    QFETCH(OutputPlan::Kind, kind);
    QFETCH(QString, port);
    const OutputPlan plan = planOutput({output.toStdString(), synthOptions}, desktopPorts);
    QCOMPARE(plan.kind, kind);
    // The rows for None and Invalid expect an empty name, so a plan that opens nothing must not
    // carry a port left over from the search.
    QCOMPARE(QString::fromStdString(plan.port.name), port);
    QCOMPARE(plan.error.empty(), kind != OutputPlan::Kind::Invalid);
}

// The empty request and the words "synth" and "none", in any case, are understood without knowing
// the ports. A number has to be looked up by position and a name by matching, so both need the
// list, even the number 0.
void TestOutputPlan::needsPortListOnlyForNamesAndNumbers_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("synthOptions");
    QTest::addColumn<bool>("needed");
    QTest::newRow("automatic") << "" << false << false;
    QTest::newRow("synth options") << "" << true << false;
    QTest::newRow("synth") << "SYNTH" << false << false;
    QTest::newRow("none") << "none" << false << false;
    QTest::newRow("number") << "0" << false << true;
    QTest::newRow("name") << "fluid" << false << true;
}

void TestOutputPlan::needsPortListOnlyForNamesAndNumbers() {
    QFETCH(QString, output);
    QFETCH(bool, synthOptions);
    QFETCH(bool, needed);
    QCOMPARE(needsPortList({output.toStdString(), synthOptions}), needed);
}

void TestOutputPlan::menuListsOutputsAsTheCommandLineNumbersThem() {
    // The second field names the services that gave no answer. They turn up in the menu as a line
    // that cannot be chosen.
    const PortSnapshot list{desktopPorts, {"JACK"}};
    const std::vector<OutputMenuEntry> entries = playThroughEntries(list, {});
    const QString listed = QString::fromStdString(formatOutputList(outputList(desktopPorts)));
    // The expected menu is built from the command line's own listing, four numbered lines for
    // three ports and the synthesizer, so the two cannot drift apart without failing here.
    // Skipping empty parts drops the one after the last newline.
    QStringList expected = listed.split('\n', Qt::SkipEmptyParts);
    expected << "Nothing";
    QCOMPARE(texts(entries, [](const OutputMenuEntry& e) { return e.enabled; }), expected);
    QCOMPARE(texts(entries, [](const OutputMenuEntry& e) { return !e.enabled; }),
             QStringList{"JACK did not answer"});
    // Each line's plan opens what its text names.
    QCOMPARE(entries[2].plan.kind, OutputPlan::Kind::Port);
    QCOMPARE(entries[2].plan.port.name, "dump:input");
    QCOMPARE(entries[3].plan.kind, OutputPlan::Kind::Synth);
    QCOMPARE(entries[4].plan.kind, OutputPlan::Kind::None);
}

void TestOutputPlan::menuChecksWhatPlays_data() {
    QTest::addColumn<int>("playing"); // index into the entries, the current plan taken from there
    QTest::newRow("a port") << 2;
    QTest::newRow("the synthesizer") << 3;
    QTest::newRow("nothing") << 4;
}

void TestOutputPlan::menuChecksWhatPlays() {
    QFETCH(int, playing);
    const PortSnapshot list{desktopPorts, {}};
    // A first menu is built only to take the plan from the entry under test; the second is told
    // that this plan is playing. The entry must recognise its own plan, and no other may be
    // checked along with it.
    const OutputPlan current = playThroughEntries(list, {})[static_cast<std::size_t>(playing)].plan;
    const std::vector<OutputMenuEntry> entries = playThroughEntries(list, current);
    for (std::size_t i = 0; i < entries.size(); ++i)
        QCOMPARE(entries[i].checked, static_cast<int>(i) == playing);
}

void TestOutputPlan::namesShowAsWritten_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("rec:in") << "rec:in";
    QTest::newRow("letters beyond ASCII") << QByteArray("Klavier \xc3\xa4 \xf0\x9f\x8e\xb9")
                                          << QString::fromUtf8("Klavier \xc3\xa4 \xf0\x9f\x8e\xb9");
    // Control characters show as their Unicode pictures: tab, 0x09, becomes U+2409 and newline,
    // 0x0A, becomes U+240A. The literal is split because b and c are hex digits and would be
    // swallowed by the escape before them.
    QTest::newRow("a tab and a newline") << QByteArray("a\tb\nc")
                                         << QString::fromUtf8("a\xe2\x90\x89"
                                                              "b\xe2\x90\x8a"
                                                              "c");
    QTest::newRow("a NUL-free escape and DEL")
        << QByteArray("\x1b[2J\x7f") << QString::fromUtf8("\xe2\x90\x9b[2J\xe2\x90\xa1");
    // Characters that reorder text are spelled out as code points. Shown raw, U+202E would make
    // the rest of the name read backwards.
    QTest::newRow("a right-to-left override")
        << QByteArray("evil\xe2\x80\xaetxt.exe") << "evil<U+202E>txt.exe";
    QTest::newRow("an isolate and a mark") << QByteArray("\xe2\x81\xa7x\xe2\x80\x8f") << "<U+2067>x<U+200F>";
    QTest::newRow("a C1 control") << QByteArray("a\xc2\x85z") << "a<U+0085>z";
    // Each byte that is not part of valid UTF-8 gets a replacement mark of its own: ff, the
    // overlong c0 af and the surrogate ed a0 80 make six, and the "!" after them is kept.
    QTest::newRow("bytes that are no UTF-8")
        << QByteArray("\xff\xc0\xaf\xed\xa0\x80!") << QString(6, QChar(0xfffd)) + "!";
    QTest::newRow("a sequence cut short") << QByteArray("ab\xe2\x80") << "ab" + QString(2, QChar(0xfffd));
}

void TestOutputPlan::namesShowAsWritten() {
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(visibleName(name.toStdString())), shown);
    // The same name inside a numbered line must come out just as it does alone.
    QCOMPARE(QString::fromStdString(portLine(3, {PortService::Jack, name.toStdString()})),
             "3  Jack  " + shown);
}

// A newline in a name would start a line without a number, which a script reading the list takes for
// a port of its own.
void TestOutputPlan::listsHaveOneNumberedLineAPort() {
    // Left raw, the two newlines would turn four entries into six lines, two of them without a
    // number.
    const std::vector<OutputPort> ports{{PortService::Jack, "two\nlines:in"},
                                        {PortService::Jack, "\r\nthree:in"},
                                        {PortService::Jack, "plain:in"}};
    const QStringList lines =
        QString::fromStdString(formatOutputList(outputList(ports))).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4); // with the built-in synthesizer
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(lines[i].startsWith(QString::number(i) + "  "), qPrintable(lines[i]));
}

void TestOutputPlan::namesMatchCaseBlindInEveryLocale_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("matches");
    QTest::newRow("a capital I for a small one") << "rec:in"
                                                 << "REC:IN" << true;
    QTest::newRow("a small i for a capital one") << "MIDIKEYS:out"
                                                 << "midikeys" << true;
    // U+0130 and U+0131 are letters of their own. Folding them to a plain i, as Turkish rules
    // suggest, would match names the user did not type.
    QTest::newRow("a dotted capital is not an I") << "rec:in" << QString::fromUtf8("REC:\xc4\xb0N") << false;
    QTest::newRow("a dotless small is not an i")
        << "MIDIKEYS:out" << QString::fromUtf8("m\xc4\xb1d") << false;
}

// Under a Turkish locale the C library lowers "I" to itself: the match must not ask it.
void TestOutputPlan::namesMatchCaseBlindInEveryLocale() {
    QFETCH(QString, name);
    QFETCH(QString, part);
    QFETCH(bool, matches);
    if (!turkish_) {
        turkish_ = std::make_unique<QTemporaryDir>();
        QProcess localedef;
        // Builds the locale into the temporary folder, so the system needs the localedef tool and
        // its sources but no installed Turkish locale.
        localedef.start("localedef", {"-i", "tr_TR", "-f", "UTF-8", turkish_->path() + "/tr_TR.UTF-8"});
        QVERIFY2(localedef.waitForFinished(60000) && localedef.exitCode() == 0,
                 "localedef could not make tr_TR.UTF-8 (Debian's locales package): " +
                     localedef.readAllStandardError());
        // The C library looks in LOCPATH for locales, so it has to be set before setlocale() asks
        // for this one.
        qputenv("LOCPATH", turkish_->path().toLocal8Bit());
    }
    QVERIFY(std::setlocale(LC_ALL, "tr_TR.UTF-8"));
    // A failing check returns from the function at once; the guard still puts the "C" locale back
    // for whatever runs next.
    const auto restore = qScopeGuard([] { std::setlocale(LC_ALL, "C"); });
    // Proves that the Turkish rules are really in force. Without it the rows could pass under a
    // locale that never puts the match to the test.
    QCOMPARE(std::tolower('I'), int{'I'}); // the locale that breaks a match through the C library
    QCOMPARE(nameContains(name.toStdString(), part.toStdString()), matches);
    const std::vector<OutputPort> ports{{PortService::Jack, "MIDIKEYS:out"}, {PortService::Jack, "rec:in"}};
    const OutputPlan plan = planOutput({part.toStdString(), false, std::nullopt}, ports);
    // The match is tried again through a whole plan: "midikeys" must lead to the first port and
    // "REC:IN" to the second, while the parts with foreign letters must not lead to the port in
    // their row.
    QCOMPARE(plan.kind == OutputPlan::Kind::Port && plan.port.name == name.toStdString(), matches);
}

QTEST_GUILESS_MAIN(TestOutputPlan)
#include "test_output_plan.moc"
