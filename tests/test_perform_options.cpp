// The values of the performance options, as the command line will give them: each good one read, each
// bad one refused with a line naming the option, the text and what it takes.
#include "perform/PerformOptions.h"

#include <QTest>

// Qt Test pairs each slot with the slot of the same name plus _data: the _data slot runs once to
// fill a table, then the test slot runs once per row and QFETCH reads that row's columns by name.
// A column's name and type must agree in both places. Each pair here sends its text through one
// parse function and checks either the value or the refusal, so a further case of a known kind
// needs just one row.
class TestPerformOptions : public QObject {
    Q_OBJECT

private slots:
    void transpose_data();
    void transpose();
    void split_data();
    void split();
    void layer_data();
    void layer();
    void chord_data();
    void chord();
    void arp_data();
    void arp();
    void bpm_data();
    void bpm();
};

namespace {

// A refusal names the option and the text, then says what is wanted.
template <typename T> void checkRefusal(const Parsed<T>& parsed, const char* option, const QString& text) {
    // A failed QVERIFY returns from this helper alone, not from the slot that called it. The slots
    // therefore leave with "return checkRefusal(...)", so nothing after the call runs on a refused
    // value.
    QVERIFY(!parsed.value);
    const QString error = QString::fromStdString(parsed.error);
    // The text appears exactly as it was given. An empty one leaves two spaces in a row, as in
    // "bad --transpose  (".
    QVERIFY2(error.startsWith(QString("bad %1 %2 (").arg(option, text)), qPrintable(error));
    QVERIFY2(error.endsWith(')'), qPrintable(error));
}

} // namespace

void TestPerformOptions::transpose_data() {
    QTest::addColumn<QString>("text");
    // 99 can mark a refusal because it lies far outside the accepted range of -24 to 24, so no
    // good row could need it as a result.
    QTest::addColumn<int>("semitones"); // 99: refused
    QTest::newRow("12") << "12" << 12;
    QTest::newRow("+12") << "+12" << 12;
    QTest::newRow("-24") << "-24" << -24;
    QTest::newRow("24") << "24" << 24;
    QTest::newRow("0") << "0" << 0;
    // 25 and -25 are the first values past each end, next to the accepted 24 and -24.
    QTest::newRow("25") << "25" << 99;
    QTest::newRow("-25") << "-25" << 99;
    // One leading sign is accepted, as "+12" shows, but a second sign or a sign with no digits
    // after it is not a number.
    QTest::newRow("+-3") << "+-3" << 99;
    QTest::newRow("+") << "+" << 99;
    QTest::newRow("3.5") << "3.5" << 99;
    QTest::newRow("twelve") << "twelve" << 99;
    QTest::newRow("empty") << "" << 99;
}

void TestPerformOptions::transpose() {
    QFETCH(QString, text);
    QFETCH(int, semitones);
    const Parsed<int> parsed = parseTranspose(text.toStdString());
    if (semitones == 99)
        return checkRefusal(parsed, "--transpose", text);
    // The whole optional is compared, so a parse that gave no value fails here and is never
    // dereferenced.
    QCOMPARE(parsed.value, std::optional<int>(semitones));
    QVERIFY(parsed.error.empty());
}

void TestPerformOptions::split_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("good");
    QTest::addColumn<int>("key");
    // The text counts channels from 1 and the parsed value from 0: "60:2:33" must give channel 1,
    // and 16 gives 15.
    QTest::addColumn<int>("channel"); // from 0
    QTest::addColumn<int>("program");
    QTest::newRow("bass below middle C") << "60:2:33" << true << 60 << 1 << 33;
    QTest::newRow("the ends") << "0:1:0" << true << 0 << 0 << 0;
    QTest::newRow("the other ends") << "127:16:127" << true << 127 << 15 << 127;
    // In refused rows the last three columns are fillers: split() returns before it uses them.
    QTest::newRow("channel 0") << "60:0:33" << false << 0 << 0 << 0;
    QTest::newRow("channel 17") << "60:17:33" << false << 0 << 0 << 0;
    QTest::newRow("note 128") << "128:2:33" << false << 0 << 0 << 0;
    QTest::newRow("program 128") << "60:2:128" << false << 0 << 0 << 0;
    QTest::newRow("two fields") << "60:2" << false << 0 << 0 << 0;
    QTest::newRow("four fields") << "60:2:33:1" << false << 0 << 0 << 0;
    // The number of colons is right here, so this row checks that an empty field is refused and
    // not read as 0.
    QTest::newRow("an empty field") << "60::33" << false << 0 << 0 << 0;
    QTest::newRow("a name") << "C4:2:33" << false << 0 << 0 << 0;
}

void TestPerformOptions::split() {
    QFETCH(QString, text);
    QFETCH(bool, good);
    QFETCH(int, key);
    QFETCH(int, channel);
    QFETCH(int, program);
    const Parsed<Split> parsed = parseSplit(text.toStdString());
    if (!good)
        return checkRefusal(parsed, "--split", text);
    // QVERIFY leaves the slot when there is no value, which keeps the dereference on the next line
    // valid.
    QVERIFY(parsed.value);
    // The outer parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    QCOMPARE(*parsed.value, (Split{key, channel, program}));
}

void TestPerformOptions::layer_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("good");
    QTest::addColumn<int>("channel"); // from 0
    QTest::addColumn<int>("program");
    QTest::newRow("strings on 3") << "3:48" << true << 2 << 48;
    QTest::newRow("channel 16, program 0") << "16:0" << true << 15 << 0;
    QTest::newRow("channel 0") << "0:48" << false << 0 << 0;
    // The sign makes this a well-formed number, so it is the range that has to refuse it.
    QTest::newRow("program -1") << "3:-1" << false << 0 << 0;
    QTest::newRow("no program") << "3" << false << 0 << 0;
    QTest::newRow("three fields") << "3:48:1" << false << 0 << 0;
    // Spaces inside a field are not skipped.
    QTest::newRow("space") << "3: 48" << false << 0 << 0;
}

void TestPerformOptions::layer() {
    QFETCH(QString, text);
    QFETCH(bool, good);
    QFETCH(int, channel);
    QFETCH(int, program);
    const Parsed<Layer> parsed = parseLayer(text.toStdString());
    if (!good)
        return checkRefusal(parsed, "--layer", text);
    QVERIFY(parsed.value);
    // The text has two fields, so the third member of Layer is expected to be 0.
    QCOMPARE(*parsed.value, (Layer{channel, program, 0}));
}

void TestPerformOptions::chord_data() {
    QTest::addColumn<QString>("text");
    // An empty list can stand for a refusal because each accepted chord holds at least its own
    // root, 0.
    QTest::addColumn<QList<int>>("intervals"); // empty: refused
    QTest::newRow("major") << "major" << QList<int>{0, 4, 7};
    QTest::newRow("minor") << "minor" << QList<int>{0, 3, 7};
    QTest::newRow("7") << "7" << QList<int>{0, 4, 7, 10};
    QTest::newRow("maj7") << "maj7" << QList<int>{0, 4, 7, 11};
    QTest::newRow("m7") << "m7" << QList<int>{0, 3, 7, 10};
    QTest::newRow("dim") << "dim" << QList<int>{0, 3, 6};
    QTest::newRow("sus4") << "sus4" << QList<int>{0, 5, 7};
    QTest::newRow("power") << "power" << QList<int>{0, 7};
    QTest::newRow("octave") << "octave" << QList<int>{0, 12};
    // Names are matched with their case: "major" is accepted and "Major" is not.
    QTest::newRow("Major") << "Major" << QList<int>{};
    QTest::newRow("sus2") << "sus2" << QList<int>{};
    QTest::newRow("empty") << "" << QList<int>{};
}

void TestPerformOptions::chord() {
    QFETCH(QString, text);
    QFETCH(QList<int>, intervals);
    const Parsed<Chord> parsed = parseChord(text.toStdString());
    if (intervals.isEmpty())
        return checkRefusal(parsed, "--chord", text);
    QVERIFY(parsed.value);
    // The notes are copied into a list of int so that both sides of the comparison have the type
    // the table uses.
    QList<int> got;
    for (const std::uint8_t interval : parsed.value->notes())
        got << interval;
    QCOMPARE(got, intervals);
}

void TestPerformOptions::arp_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("good");
    // The order travels through the table as an int and is cast back to ArpOrder in arp().
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("division");
    QTest::addColumn<bool>("triplet");
    QTest::newRow("up, eighths by default") << "up" << true << int(ArpOrder::Up) << 8 << false;
    QTest::newRow("up:1/8") << "up:1/8" << true << int(ArpOrder::Up) << 8 << false;
    QTest::newRow("down:1/4") << "down:1/4" << true << int(ArpOrder::Down) << 4 << false;
    QTest::newRow("up-down:1/16") << "up-down:1/16" << true << int(ArpOrder::UpDown) << 16 << false;
    QTest::newRow("played:1/32") << "played:1/32" << true << int(ArpOrder::AsPlayed) << 32 << false;
    // A "t" after the division sets the triplet flag and leaves the division itself at 8.
    QTest::newRow("random:1/8t") << "random:1/8t" << true << int(ArpOrder::Random) << 8 << true;
    QTest::newRow("up:1/32t") << "up:1/32t" << true << int(ArpOrder::Up) << 32 << true;
    QTest::newRow("sideways") << "sideways" << false << 0 << 0 << false;
    QTest::newRow("up:1/64") << "up:1/64" << false << 0 << 0 << false;
    // Leaving out the rate with its colon gives the default of eighths, but a colon with nothing
    // after it is refused.
    QTest::newRow("up:") << "up:" << false << 0 << 0 << false;
    QTest::newRow(":1/8") << ":1/8" << false << 0 << 0 << false;
    QTest::newRow("up:1/8:2") << "up:1/8:2" << false << 0 << 0 << false;
}

void TestPerformOptions::arp() {
    QFETCH(QString, text);
    QFETCH(bool, good);
    QFETCH(int, order);
    QFETCH(int, division);
    QFETCH(bool, triplet);
    const Parsed<ArpChoice> parsed = parseArp(text.toStdString());
    if (!good)
        return checkRefusal(parsed, "--arp", text);
    QVERIFY(parsed.value);
    QCOMPARE(*parsed.value, (ArpChoice{ArpOrder(order), ArpRate{division, triplet}}));
}

void TestPerformOptions::bpm_data() {
    QTest::addColumn<QString>("text");
    // 0 can mark a refusal because the accepted range runs from 40 to 300; 39 and 301 below test
    // both edges.
    QTest::addColumn<int>("bpm"); // 0: refused
    QTest::newRow("120") << "120" << 120;
    QTest::newRow("40") << "40" << 40;
    QTest::newRow("300") << "300" << 300;
    QTest::newRow("39") << "39" << 0;
    QTest::newRow("301") << "301" << 0;
    QTest::newRow("120.5") << "120.5" << 0;
    QTest::newRow("fast") << "fast" << 0;
}

void TestPerformOptions::bpm() {
    QFETCH(QString, text);
    QFETCH(int, bpm);
    const Parsed<int> parsed = parseBpm(text.toStdString());
    if (bpm == 0)
        return checkRefusal(parsed, "--bpm", text);
    QCOMPARE(parsed.value, std::optional<int>(bpm));
}

// This main creates a QCoreApplication without any GUI, which is enough because no test here makes
// a widget.
QTEST_GUILESS_MAIN(TestPerformOptions)
#include "test_perform_options.moc"
