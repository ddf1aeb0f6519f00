#include "AppIcon.h"
#include "Application.h"
#include "ClassicLook.h"
#include "CommandLine.h"
#include "Instruments.h"
#include "MidiChannel.h"
#include "MidiFileWriter.h"
#include "MidiService.h"
#include "OutputSwitch.h"
#include "QuitOnSignal.h"
#include "RtMidiPorts.h"
#include "SoundLibraries.h"
#include "SynthModule.h"
#include "Unit1.h"

#include <QIcon>
#include <QPixmap>

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

constexpr int badUsage = 2;
// Closing the outputs at the end may take this long; an output that takes longer is left behind.
constexpr std::chrono::milliseconds closeTime{1500};

int fail(const std::string& message) {
    std::fprintf(stderr, "velorin: %s\n", message.c_str());
    return badUsage;
}

// Checks what can be checked before any window shows and starts playing through the output the
// command line asks for: a bad request ends the program with exit code 2. The automatic choice and
// every opening run off the window's thread.
bool startOutput(const CommandLine& commandLine, RtMidiPorts& ports, OutputSwitch& outputs) {
    // Files are checked, not created: a request that fails later must not empty an existing file.
    for (const auto& [path, what] :
         {std::pair{&commandLine.audioFile, "audio"}, std::pair{&commandLine.midiFile, "MIDI"}}) {
        const std::string problem = path->empty() ? std::string() : audioFileProblem(*path);
        if (!problem.empty()) {
            fail(std::string("cannot write the ") + what + " file \"" + *path + "\": " + problem);
            return false;
        }
    }
    const OutputRequest request{commandLine.output,
                                !commandLine.soundFont.empty() || !commandLine.audioFile.empty()};
    if (request.output.empty() && !request.synthOptions) {
        outputs.playAutomatically(request, Instrument);
        return true;
    }
    const OutputPlan plan =
        planOutput(request, needsPortList(request) ? ports.ports() : std::vector<OutputPort>{});
    if (plan.kind == OutputPlan::Kind::Invalid) {
        fail(plan.error);
        return false;
    }
    outputs.playThrough(plan, Instrument);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    CommandLine commandLine = parseCommandLine(argc, argv);
    switch (commandLine.action) {
    case CommandLine::Action::Error:
        return fail(commandLine.error);
    case CommandLine::Action::Help:
        std::fputs(usageText().c_str(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("velorin %s\n", VELORIN_VERSION);
        return 0;
    case CommandLine::Action::ListOutputs: {
        RtMidiPorts ports;
        std::fputs(formatOutputList(outputList(ports.ports())).c_str(), stdout);
        return 0;
    }
    case CommandLine::Action::ProbeOutputs:
        writePortProbe(STDOUT_FILENO);
        return 0;
    case CommandLine::Action::Run:
        break;
    }

    // Before any thread exists: it sets environment variables.
    prepareSoundLibraries();
    // Started before Qt starts any thread; it runs while Qt sets up.
    auto ports = std::make_shared<RtMidiPorts>();
    int qtArgc = static_cast<int>(commandLine.rest.size());
    commandLine.rest.push_back(nullptr);
    Application::watchStartUp();
    Application app(qtArgc, commandLine.rest.data());
    Application::startedUp();
    const QStringList leftOver = app.arguments().mid(1);
    if (!leftOver.isEmpty())
        return fail("unknown option " + leftOver.first().toStdString() + " (see --help)");
    QuitOnSignal quitOnSignal;
    const SynthOptions synth{commandLine.soundFont, commandLine.audioFile};
    OutputSwitch outputs(
        std::make_shared<ServiceBackends>(ports, [synth] { return openBuiltInSynth(synth); }));
    if (!startOutput(commandLine, *ports, outputs))
        return badUsage;
    setMidiDevice(MidiDeviceId, [&outputs] { return outputs.handle(); });
    std::unique_ptr<MidiFileWriter> midiFile;
    if (!commandLine.midiFile.empty()) {
        midiFile = std::make_unique<MidiFileWriter>(commandLine.midiFile);
        if (!midiFile->problem().empty()) {
            fail("cannot write the MIDI file \"" + commandLine.midiFile + "\": " + midiFile->problem());
            // The output's thread may be inside a service still: it is not waited for past the deadline.
            outputs.close(std::chrono::steady_clock::now() + closeTime);
            std::fflush(nullptr);
            _exit(badUsage);
        }
        setMidiRecorder([&file = *midiFile](auto message, auto at) { file.record(message, at); });
    }
    applyClassicLook(app);
    app.setWindowIcon(QIcon(QPixmap::fromImage(velorinIcon())));

    try {
        TForm1 form;
        form.setOutputSwitch(&outputs);
        form.show();
        app.exec();
    } catch (const std::exception& error) {
        Form1 = nullptr;
        Application::showException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        Form1 = nullptr;
        Application::showException(QString());
    }
    const bool closed = outputs.close(std::chrono::steady_clock::now() + closeTime);
    closeMidiDevices();
    MidiOut = nullptr;
    setMidiRecorder({});
    midiFile.reset(); // completes the file
    if (!closed) {
        // An output's thread is stuck in a service that does not answer: end without waiting for it.
        std::fflush(nullptr);
        _exit(0);
    }
    return 0;
}
