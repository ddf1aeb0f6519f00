// The preset names read from a SoundFont's preset headers.
#include "synth/SoundFontNames.h"

#include <QTest>

#include <cstdint>

namespace {

// The low byte goes first, as RIFF stores its sizes: 300 (0x12c) is written as 2c 01 00 00.
void put32(QByteArray& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.append(char(value >> 8 * i));
}

// The size field counts the body alone, not the padding zero that keeps the next chunk on an even
// offset: "Small" is stored with size 5 but takes six bytes. `id` must have at least four
// characters, as four are read.
QByteArray chunk(const char* id, const QByteArray& body) {
    QByteArray bytes(id, 4);
    put32(bytes, std::uint32_t(body.size()));
    bytes += body;
    if (body.size() % 2)
        bytes.append('\0');
    return bytes;
}

// Makes a record of 38 bytes: 20 for the name, cut or padded with zeros, two each for program and
// bank, low byte first, and 14 left zero.
QByteArray presetHeader(const QByteArray& name, int program, int bank) {
    QByteArray header = name.left(20).leftJustified(20, '\0');
    header.append(char(program)).append(char(program >> 8)).append(char(bank)).append(char(bank >> 8));
    header.append(QByteArray(14, '\0'));
    return header;
}

// A SoundFont with an info list first and the presets' headers in the second list, as files have them.
QByteArray soundFont(const QByteArray& headers) {
    const QByteArray info =
        chunk("LIST", "INFO" + chunk("ifil", QByteArray(4, '\2')) + chunk("INAM", "Small"));
    const QByteArray pdta =
        chunk("LIST", "pdta" + chunk("phdr", headers) + chunk("pbag", QByteArray(4, '\0')));
    return chunk("RIFF", "sfbk" + info + pdta);
}

} // namespace

class TestSoundFontNames : public QObject {
    Q_OBJECT

private slots:
    void presetsOfTheHeaders();
    void notASoundFont_data();
    void notASoundFont();
};

void TestSoundFontNames::presetsOfTheHeaders() {
    // A name of the full 20 characters has no terminating zero.
    const QByteArray file =
        soundFont(presetHeader("Grand Piano", 0, 0) + presetHeader("Standard", 0, 128) +
                  presetHeader("Twenty characters ab", 127, 8) + presetHeader("EOP", 0, 0));
    // Four headers give three presets, as the last one, "EOP", only marks the end of the list.
    const std::vector<SoundFontPreset> presets = parseSoundFontPresets(file);
    QCOMPARE(presets.size(), 3u);
    QCOMPARE(QString::fromStdString(presets[0].name), "Grand Piano");
    QCOMPARE(presets[1].bank, 128);
    QCOMPARE(QString::fromStdString(presets[2].name), "Twenty characters ab");
    QCOMPARE(presets[2].program, 127);
    QCOMPARE(presets[2].bank, 8);
}

void TestSoundFontNames::notASoundFont_data() {
    QTest::addColumn<QByteArray>("file");
    const QByteArray good = soundFont(presetHeader("Piano", 0, 0) + presetHeader("EOP", 0, 0));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a WAV file") << QByteArray(good).replace(8, 4, "WAVE");
    // The last 60 bytes are the 12 of "pbag" and 48 of the 76 in the body of "phdr", while the
    // sizes before them still claim the full length.
    QTest::newRow("cut short") << good.left(good.size() - 60);
    QTest::newRow("no presets list") << chunk("RIFF", "sfbk" + chunk("LIST", "INFO"));
    // Offset 16 is the size of the first list, after the 12 bytes of the RIFF header and the four
    // of "LIST".
    QTest::newRow("a chunk longer than the file") << QByteArray(good).replace(16, 4, "\xff\xff\xff\x7f");
}

void TestSoundFontNames::notASoundFont() {
    QFETCH(QByteArray, file);
    QVERIFY(parseSoundFontPresets(file).empty());
}

QTEST_GUILESS_MAIN(TestSoundFontNames)
#include "test_soundfont_names.moc"
