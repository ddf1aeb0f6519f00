#include "AppIcon.h"
#include "Application.h"
#include "ClassicLook.h"
#include "CommandLine.h"
#include "FluidSynthOutput.h"
#include "MidiChannel.h"
#include "MidiService.h"
#include "NullOutput.h"
#include "QuitOnSignal.h"
#include "RtMidiPorts.h"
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

// The ports first, numbered as RtMidiPorts numbers them, then the built-in synthesizer.
std::vector<OutputPort> outputList(const RtMidiPorts& ports) {
    std::vector<OutputPort> list = ports.ports();
    list.push_back(builtInSynthPort());
    return list;
}

// Device 0 is what the command line chose, or the first port worth playing through, or the built-in
// synthesizer. The synthesizer's options choose it when no output is named.
bool installOutput(const CommandLine& commandLine, const std::shared_ptr<RtMidiPorts>& ports) {
    const bool synthOptions = !commandLine.soundFont.empty() || !commandLine.audioFile.empty();
    const std::vector<OutputPort> list = outputList(*ports);
    const OutputChoice choice =
        chooseOutput(list, commandLine.output.empty() && synthOptions ? "synth" : commandLine.output);
    if (choice.kind == OutputChoice::Kind::Invalid) {
        fail(choice.error);
        return false;
    }
    if (synthOptions && !(choice.kind == OutputChoice::Kind::Port && list[choice.index].builtIn)) {
        fail("--soundfont and --audio-file are for the built-in synthesizer (--output synth)");
        return false;
    }
    if (!commandLine.audioFile.empty()) {
        const std::string problem = audioFileProblem(commandLine.audioFile);
        if (!problem.empty()) {
            fail("cannot write the audio file \"" + commandLine.audioFile + "\": " + problem);
            return false;
        }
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
        if (list[choice.index].builtIn) {
            setMidiDevice(MidiDeviceId,
                          [options = SynthOptions{commandLine.soundFont, commandLine.audioFile}] {
                              return std::make_unique<FluidSynthOutput>(options);
                          });
        } else {
            setMidiDevice(MidiDeviceId, [ports, index = choice.index] { return ports->open(index); });
        }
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
        std::fputs(formatOutputList(outputList(RtMidiPorts())).c_str(), stdout);
        return 0;
    case CommandLine::Action::Run:
        break;
    }

    int qtArgc = static_cast<int>(commandLine.rest.size());
    commandLine.rest.push_back(nullptr);
    Application app(qtArgc, commandLine.rest.data());
    const QStringList leftOver = app.arguments().mid(1);
    if (!leftOver.isEmpty())
        return fail("unknown option " + leftOver.first().toStdString() + " (see --help)");
    QuitOnSignal quitOnSignal;
    if (!installOutput(commandLine, std::make_shared<RtMidiPorts>()))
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
