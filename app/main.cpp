#include "AppIcon.h"
#include "Application.h"
#include "ClassicLook.h"
#include "CommandLine.h"
#include "DeferredOutput.h"
#include "MidiChannel.h"
#include "MidiService.h"
#include "NullOutput.h"
#include "QuitOnSignal.h"
#include "RtMidiPorts.h"
#include "SoundLibraries.h"
#include "SynthModule.h"
#include "Unit1.h"

#include <QIcon>
#include <QPixmap>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

constexpr int badUsage = 2;

int fail(const std::string& message) {
    std::fprintf(stderr, "velorin: %s\n", message.c_str());
    return badUsage;
}

// The ports, numbered as RtMidiPorts numbers them, then the built-in synthesizer.
std::vector<OutputPort> outputList(std::vector<OutputPort> ports) {
    ports.push_back(builtInSynthPort());
    return ports;
}

MidiOutputOpener deferred(DeferredOutput::Opener opener) {
    return [opener = std::move(opener)] { return std::make_unique<DeferredOutput>(opener); };
}

std::unique_ptr<MidiOutput> openAutomatically(RtMidiPorts& ports, const DeferredOutput::Opener& openSynth) {
    const std::vector<OutputPort> list = outputList(ports.ports());
    const OutputChoice choice = chooseOutput(list, {});
    if (choice.kind != OutputChoice::Kind::Port)
        return nullptr;
    return list[choice.index].builtIn ? openSynth() : ports.open(choice.index);
}

// Device 0 is what the command line chose, or the first port worth playing through, or else the
// built-in synthesizer; the synthesizer's own options choose it when no output is named. Outputs open
// on a worker thread while the window comes up; only a request that may not match waits for the port
// list, so that a bad one ends the program before any window shows.
bool installOutput(const CommandLine& commandLine, const std::shared_ptr<RtMidiPorts>& ports) {
    const SynthOptions synth{commandLine.soundFont, commandLine.audioFile};
    const bool synthOptions = !synth.soundFont.empty() || !synth.audioFile.empty();
    if (!synth.audioFile.empty()) {
        const std::string problem = audioFileProblem(synth.audioFile);
        if (!problem.empty()) {
            fail("cannot write the audio file \"" + synth.audioFile + "\": " + problem);
            return false;
        }
    }
    const DeferredOutput::Opener openSynth = [synth] { return openBuiltInSynth(synth); };
    const std::string request = commandLine.output.empty() && synthOptions ? "synth" : commandLine.output;
    if (request.empty()) {
        setMidiDevice(MidiDeviceId,
                      deferred([ports, openSynth] { return openAutomatically(*ports, openSynth); }));
        return true;
    }
    if (requestsBuiltInSynth(request)) {
        setMidiDevice(MidiDeviceId, deferred(openSynth));
        return true;
    }
    const bool none = chooseOutput({}, request).kind == OutputChoice::Kind::None;
    const std::vector<OutputPort> list = none ? std::vector<OutputPort>{} : outputList(ports->ports());
    const OutputChoice choice =
        none ? OutputChoice{OutputChoice::Kind::None, 0, {}} : chooseOutput(list, request);
    if (choice.kind == OutputChoice::Kind::Invalid) {
        fail(choice.error);
        return false;
    }
    const bool builtIn = choice.kind == OutputChoice::Kind::Port && list[choice.index].builtIn;
    if (synthOptions && !builtIn) {
        fail("--soundfont and --audio-file are for the built-in synthesizer (--output synth)");
        return false;
    }
    switch (choice.kind) {
    case OutputChoice::Kind::Invalid:
    case OutputChoice::Kind::NotFound:
        setMidiDevice(MidiDeviceId, nullptr);
        break;
    case OutputChoice::Kind::None:
        setMidiDevice(MidiDeviceId, [] { return std::make_unique<NullOutput>(); });
        break;
    case OutputChoice::Kind::Port:
        if (builtIn)
            setMidiDevice(MidiDeviceId, deferred(openSynth));
        else
            setMidiDevice(MidiDeviceId,
                          deferred([ports, index = choice.index] { return ports->open(index); }));
        break;
    }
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
    case CommandLine::Action::ListOutputs:
        std::fputs(formatOutputList(outputList(probeRtMidiPorts())).c_str(), stdout);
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
    Application app(qtArgc, commandLine.rest.data());
    const QStringList leftOver = app.arguments().mid(1);
    if (!leftOver.isEmpty())
        return fail("unknown option " + leftOver.first().toStdString() + " (see --help)");
    QuitOnSignal quitOnSignal;
    if (!installOutput(commandLine, ports))
        return badUsage;
    applyClassicLook(app);
    app.setWindowIcon(QIcon(QPixmap::fromImage(velorinIcon())));

    try {
        TForm1 form;
        form.show();
        app.exec();
    } catch (const std::exception& error) {
        Form1 = nullptr;
        Application::showException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        Form1 = nullptr;
        Application::showException(QString());
    }
    closeMidiDevices();
    MidiOut = nullptr;
    return 0;
}
