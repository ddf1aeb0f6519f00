#include "synth/audio/WavWriter.h"
#include "tests/FileSizeCap.h"
#include "tests/audio/WavAnalysis.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A ramp on the left and its negative on the right, so every frame is different and checkable.
float sampleAt(std::uint64_t frame) {
    return float(int(frame % 2000) - 1000) / 1024.0f;
}

// Writes `frames` frames of the ramp in periods of `period`; false at the first refused write.
bool writeRamp(WavWriter& writer, std::uint64_t frames, std::size_t period) {
    std::vector<float> left(period), right(period);
    for (std::uint64_t at = 0; at < frames; at += period) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(period, frames - at));
        for (std::size_t i = 0; i < n; ++i) {
            left[i] = sampleAt(at + i);
            right[i] = -left[i];
        }
        if (!writer.write(left.data(), right.data(), n))
            return false;
    }
    return true;
}

// The frames a WAV file's header says it holds, as any reader takes them.
std::int64_t framesInHeader(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray header = file.read(44);
    if (header.size() < 44 || !header.startsWith("RIFF") || header.mid(36, 4) != "data")
        return -1;
    return qFromLittleEndian<quint32>(header.constData() + 40) / 4;
}

// The left channel read back holds the ramp, frame for frame.
void expectRamp(const QString& path, std::uint64_t frames) {
    const std::optional<Wav> wav = readWav(path.toStdString());
    QVERIFY(wav);
    QCOMPARE(wav->sampleRate, 48000.0);
    QCOMPARE(wav->mix.size(), std::size_t(frames));
    for (std::uint64_t i = 0; i < frames; ++i) {
        // The mix of left and its negative is silence; the peak is the left's magnitude.
        if (std::abs(wav->peak[i] - std::abs(sampleAt(i))) > 1.0f / 16000)
            QFAIL(qPrintable(QString("frame %1 reads %2").arg(i).arg(wav->peak[i])));
    }
}

} // namespace

class TestWavWriter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(folder_.isValid()); }
    void theFileHoldsWhatWasWritten_data();
    void theFileHoldsWhatWasWritten();
    void theHeaderKeepsUpWhileWriting_data();
    void theHeaderKeepsUpWhileWriting();
    void aFileThatCannotGrowKeepsItsWholeFrames_data();
    void aFileThatCannotGrowKeepsItsWholeFrames();
    void aFileThereIsReplacedWhenWritingEnds();
    void aFileThatCannotBeOpenedSaysWhy();
    void aPipeNoProgramReadsSaysWhy();
    void aPipeReaderGetsAStream();
    void aReaderThatStopsNeverHoldsUpTheWriter();

private:
    QTemporaryDir folder_;
};

void TestWavWriter::theFileHoldsWhatWasWritten_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("period");

    QTest::newRow("one frame") << 1 << 256;
    QTest::newRow("one period") << 256 << 256;
    QTest::newRow("1.5 s in periods of 256") << 72000 << 256;
    QTest::newRow("odd periods") << 10001 << 333;
}

void TestWavWriter::theFileHoldsWhatWasWritten() {
    QFETCH(int, frames);
    QFETCH(int, period);

    const QString path = folder_.filePath(QString(QTest::currentDataTag()) + ".wav");
    {
        WavWriter writer(path.toStdString(), 48000, 12000);
        QCOMPARE(QString::fromStdString(writer.problem()), QString());
        QVERIFY(writeRamp(writer, std::uint64_t(frames), std::size_t(period)));
        QCOMPARE(writer.framesWritten(), std::uint64_t(frames));
    }
    QCOMPARE(QString::fromStdString(wavHeaderProblem(path.toStdString())), QString());
    // The header is the plain 44 bytes that the tools measuring a growing file count on.
    QCOMPARE(QFile(path).size(), 44 + 4 * qint64(frames));
    expectRamp(path, std::uint64_t(frames));
}

// What a killed process leaves: the file as it is while the writer is still open.
void TestWavWriter::theHeaderKeepsUpWhileWriting_data() {
    QTest::addColumn<int>("headerEvery");
    QTest::addColumn<int>("frames");

    QTest::newRow("just opened") << 12000 << 0;
    QTest::newRow("before the first update") << 12000 << 11000;
    QTest::newRow("many updates, between two") << 12000 << 100000;
    QTest::newRow("right after an update") << 12000 << 48128;
}

void TestWavWriter::theHeaderKeepsUpWhileWriting() {
    QFETCH(int, headerEvery);
    QFETCH(int, frames);

    const QString path = folder_.filePath(QString(QTest::currentDataTag()) + ".wav");
    WavWriter writer(path.toStdString(), 48000, std::size_t(headerEvery));
    QVERIFY(writeRamp(writer, std::uint64_t(frames), 256));
    const std::int64_t inHeader = framesInHeader(path);
    QVERIFY2(inHeader <= frames && inHeader > frames - headerEvery - 256,
             qPrintable(QString("the header says %1 frames of %2").arg(inHeader).arg(frames)));
    QCOMPARE(QFile(path).size(), 44 + 4 * qint64(frames));
}

void TestWavWriter::aFileThatCannotGrowKeepsItsWholeFrames_data() {
    QTest::addColumn<int>("capBytes");
    QTest::addColumn<int>("period");

    QTest::newRow("cap at a frame's end") << 44 + 4 * 30000 << 256;
    QTest::newRow("cap inside a frame") << 44 + 4 * 30000 + 3 << 256;
    QTest::newRow("cap inside a large write") << 44 + 4 * 5000 + 2 << 8192;
}

void TestWavWriter::aFileThatCannotGrowKeepsItsWholeFrames() {
    QFETCH(int, capBytes);
    QFETCH(int, period);

    const QString path = folder_.filePath(QString(QTest::currentDataTag()) + ".wav");
    const std::uint64_t fits = std::uint64_t(capBytes - 44) / 4;
    {
        FileSizeCap cap{rlim_t(capBytes)};
        WavWriter writer(path.toStdString(), 48000, 12000);
        QCOMPARE(QString::fromStdString(writer.problem()), QString());
        QVERIFY(!writeRamp(writer, 48000, std::size_t(period)));
        QCOMPARE(QString::fromStdString(writer.problem()), QString(std::strerror(EFBIG)));
        QCOMPARE(writer.framesWritten(), fits);
        // On disk now, before the writer closes: whole frames and a header that says so.
        QCOMPARE(QFile(path).size(), 44 + 4 * qint64(fits));
        QCOMPARE(framesInHeader(path), std::int64_t(fits));
        // Nothing more is taken.
        const float silence[1] = {0};
        QVERIFY(!writer.write(silence, silence, 1));
        QCOMPARE(writer.framesWritten(), fits);
    }
    QCOMPARE(QString::fromStdString(wavHeaderProblem(path.toStdString())), QString());
    expectRamp(path, fits);
}

// A file written as it plays over one that is there: the old one stays until the writer closes, the
// new one, beside it, has a header that keeps up (what a killed process leaves), and then takes its place.
void TestWavWriter::aFileThereIsReplacedWhenWritingEnds() {
    QTemporaryDir folder;
    const QString path = folder.filePath("take.wav");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an earlier take");
    }
    {
        WavWriter writer(path.toStdString(), 48000, 12000);
        QCOMPARE(QString::fromStdString(writer.problem()), QString());
        QVERIFY(writeRamp(writer, 30000, 256));
        const QStringList aside =
            QDir(folder.path()).entryList({"take.wav.saving-*"}, QDir::Files | QDir::Hidden);
        QCOMPARE(aside.size(), 1);
        const std::int64_t inHeader = framesInHeader(folder.filePath(aside.front()));
        QVERIFY2(inHeader > 30000 - 12000 - 256 && inHeader <= 30000, qPrintable(QString::number(inHeader)));
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("an earlier take"));
    }
    QCOMPARE(QString::fromStdString(wavHeaderProblem(path.toStdString())), QString());
    expectRamp(path, 30000);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"take.wav"});
}

void TestWavWriter::aFileThatCannotBeOpenedSaysWhy() {
    WavWriter writer(folder_.filePath("nowhere/take.wav").toStdString(), 48000, 12000);
    QVERIFY(!writer.problem().empty());
    const float silence[1] = {0};
    QVERIFY(!writer.write(silence, silence, 1));
}

void TestWavWriter::aPipeNoProgramReadsSaysWhy() {
    const std::string path = folder_.filePath("unread.wav").toStdString();
    QCOMPARE(mkfifo(path.c_str(), 0600), 0);
    WavWriter writer(path, 48000, 12000);
    QCOMPARE(QString::fromStdString(writer.problem()),
             "it is a pipe that no program reads; start the program that reads it before Velorin");
    const float silence[1] = {0};
    QVERIFY(!writer.write(silence, silence, 1));
}

// What a program reading the pipe gets (`cat PIPE > take.wav`, an encoder): a header that says
// "until the end", then every frame.
void TestWavWriter::aPipeReaderGetsAStream() {
    const std::string path = folder_.filePath("read.wav").toStdString();
    QCOMPARE(mkfifo(path.c_str(), 0600), 0);
    const int readEnd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    QVERIFY(readEnd >= 0);
    QByteArray stream;
    std::atomic<qsizetype> bytesRead{0};
    std::jthread reader([&] {
        pollfd ready{readEnd, POLLIN, 0};
        char chunk[8192];
        // Until the writer closes its end: poll() then reports the hang-up and read() the end.
        while (poll(&ready, 1, 5000) > 0) {
            const ssize_t got = read(readEnd, chunk, sizeof chunk);
            if (got <= 0)
                break;
            stream.append(chunk, got);
            bytesRead += got;
        }
    });
    constexpr int frames = 100001; // more than a pipe holds at once
    {
        WavWriter writer(path, 48000, 12000);
        QCOMPARE(QString::fromStdString(writer.problem()), QString());
        std::vector<float> left(333), right(333);
        for (int at = 0; at < frames;) {
            const int n = std::min(333, frames - at);
            for (int i = 0; i < n; ++i) {
                left[std::size_t(i)] = sampleAt(std::uint64_t(at + i));
                right[std::size_t(i)] = -left[std::size_t(i)];
            }
            QVERIFY(writer.write(left.data(), right.data(), std::size_t(n)));
            at += n;
            // A reader that keeps up, as an encoder does with sound that comes in real time.
            QTRY_COMPARE_WITH_TIMEOUT(bytesRead.load(), qsizetype(44 + 4 * at), 5000);
        }
        QCOMPARE(writer.framesWritten(), std::uint64_t(frames));
        QCOMPARE(writer.framesDropped(), std::uint64_t(0));
    }
    reader.join();
    close(readEnd);
    QCOMPARE(stream.size(), 44 + 4 * frames);
    QCOMPARE(stream.mid(0, 4), "RIFF");
    QCOMPARE(qFromLittleEndian<quint32>(stream.constData() + 4), 0xFFFFFFFFu);
    QCOMPARE(stream.mid(36, 4), "data");
    QCOMPARE(qFromLittleEndian<quint32>(stream.constData() + 40), 0xFFFFFFFFu);
    const QString saved = folder_.filePath("saved.wav");
    QFile file(saved);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(stream);
    file.close();
    expectRamp(saved, frames);
}

// A reader that stops reading fills the pipe: from then on frames are dropped, never waited for; a
// reader that closes the pipe ends the writing without ending the process (SIGPIPE).
void TestWavWriter::aReaderThatStopsNeverHoldsUpTheWriter() {
    const std::string path = folder_.filePath("stalled.wav").toStdString();
    QCOMPARE(mkfifo(path.c_str(), 0600), 0);
    const int readEnd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    QVERIFY(readEnd >= 0);
    WavWriter writer(path, 48000, 12000);
    QCOMPARE(QString::fromStdString(writer.problem()), QString());
    QVERIFY(writeRamp(writer, 48000 * 3, 256));
    // The pipe filled up, to within a page (the kernel keeps it in pages), and the rest was dropped.
    const auto pipeFrames = std::uint64_t(fcntl(readEnd, F_GETPIPE_SZ) - 44) / 4;
    QVERIFY2(writer.framesWritten() <= pipeFrames && writer.framesWritten() > pipeFrames - 1024,
             qPrintable(QString("%1 frames went in, of %2").arg(writer.framesWritten()).arg(pipeFrames)));
    QCOMPARE(writer.framesWritten() + writer.framesDropped(), std::uint64_t(48000 * 3));
    close(readEnd);
    QVERIFY(!writeRamp(writer, 256, 256));
    QCOMPARE(QString::fromStdString(writer.problem()), "the program reading the pipe closed it");
}

QTEST_GUILESS_MAIN(TestWavWriter)
#include "test_wav_writer.moc"
