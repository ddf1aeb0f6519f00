// Measures a WAV file for the end-to-end tests and the benchmarks:
//   wav_probe header FILE                    "ok", or what is wrong with the header (exit 1)
//   wav_probe measure FILE START DURATION    the length of the file, then over the span: peak (dBFS),
//                                            fundamental (Hz), share of energy in harmonics 3 to 10
//   wav_probe peak FILE START DURATION       over the span: peak (dBFS), how many frames reach it
//   wav_probe onset FILE FROM THRESHOLD_DB   the first moment (s) at or after FROM reaching the level
#include "tests/audio/WavAnalysis.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const std::string command = argc > 2 ? argv[1] : "";
    if (command == "header" && argc == 3) {
        const std::string problem = wavHeaderProblem(argv[2]);
        std::puts(problem.empty() ? "ok" : problem.c_str());
        return problem.empty() ? 0 : 1;
    }
    const auto wav = argc > 2 ? readWav(argv[2]) : std::nullopt;
    if ((command == "measure" || command == "peak" || command == "onset") && argc == 5 && !wav) {
        std::fprintf(stderr, "wav_probe: cannot read %s\n", argv[2]);
        return 1;
    }
    if (command == "measure" && argc == 5) {
        const double start = std::atof(argv[3]), duration = std::atof(argv[4]);
        const double frequency = fundamentalFrequency(*wav, start, duration);
        std::printf("seconds %.3f\npeak_db %.2f\nfundamental %.2f\nupper_share %.4f\n", wav->seconds(),
                    peakDb(*wav, start, duration), frequency,
                    upperHarmonicShare(*wav, start, duration, frequency));
        return 0;
    }
    if (command == "peak" && argc == 5) {
        const double start = std::atof(argv[3]), duration = std::atof(argv[4]);
        std::printf("peak_db %.2f\nframes_at_peak %zu\n", peakDb(*wav, start, duration),
                    framesAtPeak(*wav, start, duration));
        return 0;
    }
    if (command == "onset" && argc == 5) {
        std::printf("%.4f\n", onsetAfter(*wav, std::atof(argv[3]), std::atof(argv[4])));
        return 0;
    }
    std::fputs("usage: wav_probe header FILE | measure FILE START DURATION | peak FILE START DURATION |"
               " onset FILE FROM THRESHOLD_DB\n",
               stderr);
    return 2;
}
