/*
 * Checks how a request typed by the user picks one output from a list of ports. chooseOutput()
 * answers with a kind and, when that is Port, an index into the list it was given, so the order of
 * the lists below is part of what is tested. The built-in synthesizer takes part only when
 * withSynth() has put it at the end.
 */
#include "outputs/OutputPlan.h"

#include <QTest>

// Lets a data column hold the enum; it has to stand outside any namespace.
Q_DECLARE_METATYPE(OutputChoice::Kind)

namespace {

// Rows refer to these ports by position: Midi Through must stay first, and "Synth" must stay in
// the name of the second.
const std::vector<OutputPort> desktopPorts{
    {PortService::Alsa, "Midi Through:Midi Through Port-0 14:0"},
    {PortService::Alsa, "FLUID Synth (1234):Synth input port (1234:0) 128:0"},
    {PortService::Jack, "dump:input"},
};
const OutputPort synth{PortService::BuiltIn, "General MIDI synthesizer", true};

// Takes the ports by value and appends to the copy. The synthesizer's number is thus the count of
// ports before it: 3, 1 or 0.
std::vector<OutputPort> withSynth(std::vector<OutputPort> ports) {
    ports.push_back(synth);
    return ports;
}

} // namespace

class TestOutputChooser : public QObject {
    Q_OBJECT

private slots:
    void choose_data();
    void choose();
    void listIsNumberedFromZero();
};

void TestOutputChooser::choose_data() {
    QTest::addColumn<std::vector<OutputPort>>("ports");
    QTest::addColumn<QString>("request");
    QTest::addColumn<OutputChoice::Kind>("kind");
    QTest::addColumn<int>("index");

    using Kind = OutputChoice::Kind;
    const std::vector<OutputPort> onlyThrough{desktopPorts[0]};
    QTest::newRow("automatic skips Midi Through") << desktopPorts << "" << Kind::Port << 1;
    QTest::newRow("automatic, only Midi Through") << onlyThrough << "" << Kind::NotFound << 0;
    QTest::newRow("automatic, no ports") << std::vector<OutputPort>{} << "" << Kind::NotFound << 0;
    QTest::newRow("number 0 may be Midi Through") << desktopPorts << "0" << Kind::Port << 0;
    QTest::newRow("number 2") << desktopPorts << "2" << Kind::Port << 2;
    QTest::newRow("number out of range") << desktopPorts << "3" << Kind::Invalid << 0;
    // The number does not fit in 64 bits and must be refused like any other out of range, not wrap
    // round to a valid index.
    QTest::newRow("huge number") << desktopPorts << "99999999999999999999999" << Kind::Invalid << 0;
    QTest::newRow("name part, case ignored") << desktopPorts << "DUMP" << Kind::Port << 2;
    QTest::newRow("first name that matches") << desktopPorts << "port" << Kind::Port << 0;
    QTest::newRow("name that matches nothing") << desktopPorts << "piano" << Kind::Invalid << 0;
    QTest::newRow("none") << desktopPorts << "None" << Kind::None << 0;
    QTest::newRow("none without ports") << std::vector<OutputPort>{} << "none" << Kind::None << 0;
    QTest::newRow("automatic prefers a port to the synth")
        << withSynth(desktopPorts) << "" << Kind::Port << 1;
    QTest::newRow("automatic, only Midi Through: synth") << withSynth(onlyThrough) << "" << Kind::Port << 1;
    QTest::newRow("automatic, no ports: synth") << withSynth({}) << "" << Kind::Port << 0;
    // The bare word, in any case, means the built-in synthesizer at 3, although port 1 contains it
    // too. The longer "synth input" is an ordinary name part and finds port 1.
    QTest::newRow("synth beats a port named Synth") << withSynth(desktopPorts) << "Synth" << Kind::Port << 3;
    QTest::newRow("synth by number") << withSynth(desktopPorts) << "3" << Kind::Port << 3;
    QTest::newRow("synth part of a port name") << withSynth(desktopPorts) << "synth input" << Kind::Port << 1;
    QTest::newRow("synth without the synth") << desktopPorts << "synth" << Kind::Invalid << 0;
}

void TestOutputChooser::choose() {
    QFETCH(std::vector<OutputPort>, ports);
    QFETCH(QString, request);
    QFETCH(OutputChoice::Kind, kind);
    QFETCH(int, index);

    const OutputChoice choice = chooseOutput(ports, request.toStdString());
    QCOMPARE(choice.kind, kind);
    // For the other kinds the 0 in the row is only a filler.
    if (kind == OutputChoice::Kind::Port)
        QCOMPARE(choice.index, std::size_t(index));
    // NotFound carries no error text: finding nothing automatically is not a mistake in the
    // request.
    QCOMPARE(choice.error.empty(), kind != OutputChoice::Kind::Invalid);
}

void TestOutputChooser::listIsNumberedFromZero() {
    QCOMPARE(QString::fromStdString(formatOutputList(desktopPorts)),
             "0  ALSA  Midi Through:Midi Through Port-0 14:0\n"
             "1  ALSA  FLUID Synth (1234):Synth input port (1234:0) 128:0\n"
             "2  Jack  dump:input\n");
}

QTEST_GUILESS_MAIN(TestOutputChooser)
#include "test_output_chooser.moc"
