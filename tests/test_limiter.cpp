#include "synth/audio/Limiter.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double rate = 48000;
const Limiter::Settings settings{rate, -6, -1, 2, 200};
const float ceiling = float(std::pow(10.0, -1.0 / 20));

// One channel of test sound, built from a few shapes.
struct Signal {
    enum Shape { Silence, Sine, Chord, Noise, Spike, Square };
    Shape shape;
    double
        levelDb; // the peak level of a sine, each note of a chord, the noise's bound, the spike, the square
};

std::vector<float> make(const Signal& signal, std::size_t frames, std::size_t offset = 0) {
    std::vector<float> out(frames);
    const double level = std::pow(10.0, signal.levelDb / 20);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1, 1);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i + offset) / rate;
        double value = 0;
        switch (signal.shape) {
        case Signal::Silence:
            break;
        case Signal::Sine:
            value = std::sin(2 * std::numbers::pi * 440 * t);
            break;
        case Signal::Chord: // 47 notes from 61.7 Hz up in semitones, like a sweep over every key
            for (int note = 35; note <= 81; ++note)
                value += std::sin(2 * std::numbers::pi * 440 * std::pow(2, (note - 69) / 12.0) * t + note);
            break;
        case Signal::Noise:
            value = uniform(random);
            break;
        case Signal::Spike:
            value = (i + offset) % 4800 == 1000 ? 1 : 0;
            break;
        case Signal::Square:
            value = std::fmod(t * 100, 1.0) < 0.5 ? 1 : -1;
            break;
        }
        out[i] = float(value * level);
    }
    return out;
}

// Limits the two channels in periods of `period` frames, as an audio driver would ask for them.
void limit(Limiter& limiter, std::vector<float>& left, std::vector<float>& right, std::size_t period) {
    for (std::size_t at = 0; at < left.size(); at += period) {
        const std::size_t n = std::min(period, left.size() - at);
        limiter.process(left.data() + at, right.data() + at, n);
    }
}

float peak(const std::vector<float>& samples, std::size_t from = 0) {
    float largest = 0;
    for (std::size_t i = from; i < samples.size(); ++i)
        largest = std::max(largest, std::abs(samples[i]));
    return largest;
}

} // namespace

Q_DECLARE_METATYPE(Signal)

class TestLimiter : public QObject {
    Q_OBJECT

private slots:
    void belowTheThresholdTheSoundIsOnlyDelayed_data();
    void belowTheThresholdTheSoundIsOnlyDelayed();
    void noSampleLeavesAboveTheCeiling_data();
    void noSampleLeavesAboveTheCeiling();
    void louderPeaksStayLouder();
    void theGainMovesSmoothlyAndAlikeOnBothChannels_data();
    void theGainMovesSmoothlyAndAlikeOnBothChannels();
    void theGainComesBackSlowlyAfterALoudPassage();
};

void TestLimiter::belowTheThresholdTheSoundIsOnlyDelayed_data() {
    QTest::addColumn<Signal>("signal");
    QTest::addColumn<int>("period");

    QTest::newRow("silence") << Signal{Signal::Silence, 0} << 256;
    QTest::newRow("sine at -20 dBFS") << Signal{Signal::Sine, -20} << 256;
    QTest::newRow("sine just below the threshold") << Signal{Signal::Sine, -6.02} << 64;
    QTest::newRow("noise at -7 dBFS, odd periods") << Signal{Signal::Noise, -7} << 37;
    QTest::newRow("square wave at -6.5 dBFS") << Signal{Signal::Square, -6.5} << 1;
}

void TestLimiter::belowTheThresholdTheSoundIsOnlyDelayed() {
    QFETCH(Signal, signal);
    QFETCH(int, period);

    Limiter limiter(settings);
    const std::size_t latency = limiter.latencyFrames();
    QVERIFY(latency > 0 && latency <= std::size_t(rate * 0.005));
    const std::vector<float> in = make(signal, 48000);
    std::vector<float> left = in, right = make(Signal{Signal::Noise, -6}, 48000);
    limit(limiter, left, right, std::size_t(period));
    for (std::size_t i = 0; i < latency; ++i)
        QCOMPARE(left[i], 0.0f);
    for (std::size_t i = latency; i < in.size(); ++i) {
        if (left[i] != in[i - latency])
            QFAIL(qPrintable(QString("frame %1: %2 instead of %3").arg(i).arg(left[i]).arg(in[i - latency])));
    }
}

void TestLimiter::noSampleLeavesAboveTheCeiling_data() {
    QTest::addColumn<Signal>("signal");
    QTest::addColumn<bool>("flatTops"); // the signal itself has runs of equal samples at its peaks

    QTest::newRow("sine at +6 dBFS") << Signal{Signal::Sine, 6} << false;
    QTest::newRow("47 held notes at -10 dBFS each") << Signal{Signal::Chord, -10} << false;
    QTest::newRow("noise at +12 dBFS") << Signal{Signal::Noise, 12} << false;
    QTest::newRow("single-sample spikes at +20 dBFS") << Signal{Signal::Spike, 20} << false;
    QTest::newRow("square wave at +20 dBFS") << Signal{Signal::Square, 20} << true;
}

void TestLimiter::noSampleLeavesAboveTheCeiling() {
    QFETCH(Signal, signal);
    QFETCH(bool, flatTops);

    // The sound starts at full strength after silence, as a note's onset does.
    Limiter limiter(settings);
    std::vector<float> left(4800, 0.0f), right(4800, 0.0f);
    const std::vector<float> loud = make(signal, 96000);
    left.insert(left.end(), loud.begin(), loud.end());
    right.insert(right.end(), loud.begin(), loud.end());
    std::transform(right.begin(), right.end(), right.begin(), [](float v) { return -0.5f * v; });
    limit(limiter, left, right, 256);
    QVERIFY2(peak(left) <= ceiling * 1.00001f, qPrintable(QString::number(20 * std::log10(peak(left)))));
    QVERIFY(peak(right) <= ceiling * 1.00001f);
    // Limited, not silenced: the loudest samples come close to the ceiling.
    QVERIFY2(peak(left) > ceiling * 0.7f, qPrintable(QString::number(20 * std::log10(peak(left)))));
    if (flatTops)
        return;
    // As 16-bit samples, the loudest value never comes twice in a row: no flat tops, as clipping
    // makes them.
    std::vector<int> samples(left.size());
    std::transform(left.begin(), left.end(), samples.begin(),
                   [](float v) { return int(std::lround(v * 32767)); });
    const int loudest = *std::max_element(samples.begin(), samples.end());
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i] == loudest && samples[i - 1] == loudest)
            QFAIL(qPrintable(
                QString("frames %1 and %2 both stand at the peak, %3").arg(i - 1).arg(i).arg(loudest)));
    }
}

// Peaks above the threshold keep their order: a louder one comes out louder, below the ceiling.
void TestLimiter::louderPeaksStayLouder() {
    double previous = 0;
    for (const double levelDb : {-6.0, -4.0, 0.0, 6.0, 12.0, 20.0, 30.0}) {
        Limiter limiter(settings);
        std::vector<float> left = make(Signal{Signal::Sine, levelDb}, 9600), right = left;
        limit(limiter, left, right, 256);
        const double out = peak(left, 4800);
        QVERIFY2(
            out > previous * 1.0005 && out <= ceiling * 1.00001,
            qPrintable(
                QString("a sine at %1 dBFS comes out at %2 dBFS").arg(levelDb).arg(20 * std::log10(out))));
        previous = out;
    }
}

void TestLimiter::theGainMovesSmoothlyAndAlikeOnBothChannels_data() {
    QTest::addColumn<Signal>("signal");

    QTest::newRow("sine at +12 dBFS") << Signal{Signal::Sine, 12};
    QTest::newRow("47 held notes at -6 dBFS each") << Signal{Signal::Chord, -6};
    QTest::newRow("square wave at +20 dBFS") << Signal{Signal::Square, 20};
}

// A gain that jumps is a click, or a clamp in disguise. Over the look-ahead the gain may fall at most
// from 1 to 0, so from one frame to the next it moves by at most 1 / look-ahead.
void TestLimiter::theGainMovesSmoothlyAndAlikeOnBothChannels() {
    QFETCH(Signal, signal);

    Limiter limiter(settings);
    const std::size_t latency = limiter.latencyFrames();
    std::vector<float> in(2400, 0.0f);
    const std::vector<float> loud = make(signal, 48000);
    in.insert(in.end(), loud.begin(), loud.end());
    std::vector<float> left = in, right = in;
    std::transform(right.begin(), right.end(), right.begin(), [](float v) { return 0.25f * v; });
    limit(limiter, left, right, 256);

    const double largestStep = 1.0 / double(latency + 1);
    double previous = -1;
    std::size_t previousFrame = 0;
    for (std::size_t i = latency; i < in.size(); ++i) {
        const float source = in[i - latency];
        if (std::abs(source) < 1e-3f)
            continue;
        const double gain = left[i] / source;
        QVERIFY2(std::abs(right[i] / (0.25 * source) - gain) < 1e-4, "the channels get different gains");
        if (previous >= 0 && std::abs(gain - previous) > largestStep * double(i - previousFrame) * 1.01)
            QFAIL(
                qPrintable(QString("frame %1: the gain jumps from %2 to %3").arg(i).arg(previous).arg(gain)));
        previous = gain;
        previousFrame = i;
    }
}

// A release of a few milliseconds makes the level pump with every loud peak; one that never ends
// leaves the sound quiet. After a loud passage the gain needs tens of milliseconds to come back, and
// is back within a second.
void TestLimiter::theGainComesBackSlowlyAfterALoudPassage() {
    Limiter limiter(settings);
    const std::size_t latency = limiter.latencyFrames();
    std::vector<float> in = make(Signal{Signal::Sine, 10}, 24000);
    const std::vector<float> quiet = make(Signal{Signal::Sine, -20}, 96000, in.size());
    in.insert(in.end(), quiet.begin(), quiet.end());
    std::vector<float> left = in, right = in;
    limit(limiter, left, right, 256);

    // The peak gain over one cycle of the sine (2.3 ms) `after` seconds after the loud passage ends.
    const auto gainAfter = [&](double after) {
        const std::size_t from = 24000 + latency + std::size_t(after * rate);
        float out = 0, source = 0;
        for (std::size_t i = from; i < from + 110; ++i) {
            out = std::max(out, std::abs(left[i]));
            source = std::max(source, std::abs(in[i - latency]));
        }
        return 20 * std::log10(out / source);
    };
    const double reduction = gainAfter(-0.05);
    QVERIFY2(reduction < -10, qPrintable(QString::number(reduction)));
    QVERIFY2(gainAfter(0.02) < reduction / 2, qPrintable(QString::number(gainAfter(0.02))));
    QVERIFY2(gainAfter(1.5) > -0.1, qPrintable(QString::number(gainAfter(1.5))));
}

QTEST_GUILESS_MAIN(TestLimiter)
#include "test_limiter.moc"
