#include "Application.h"
#include "ClassicLook.h"
#include "CommandLine.h"
#include "DeferredOutput.h"
#include "MidiChannel.h"
#include "MidiService.h"
#include "NullOutput.h"
#include "RtMidiPorts.h"
#include "Unit1.h"

#include <cstdio>
#include <exception>
#include <memory>

namespace {

constexpr int badUsage = 2;

int fail(const std::string& message) {
    std::fprintf(stderr, "velorin: %s\n", message.c_str());
    return badUsage;
}

std::unique_ptr<MidiOutput> openAutomatically(RtMidiPorts& ports) {
    const OutputChoice choice = chooseOutput(ports.ports(), {});
    return choice.kind == OutputChoice::Kind::Port ? ports.open(choice.index) : nullptr;
}

// Device 0 is what the command line chose, or the first port worth playing through. Ports open on a
// worker thread while the window comes up; only a request that may not match waits for the port list,
// so that a bad one ends the program before any window shows.
bool installOutput(const std::string& request, const std::shared_ptr<RtMidiPorts>& ports) {
    if (request.empty()) {
        setMidiDevice(MidiDeviceId, [ports] {
            return std::make_unique<DeferredOutput>([ports] { return openAutomatically(*ports); });
        });
        return true;
    }
    const bool none = chooseOutput({}, request).kind == OutputChoice::Kind::None;
    const OutputChoice choice =
        none ? OutputChoice{OutputChoice::Kind::None, 0, {}} : chooseOutput(ports->ports(), request);
    switch (choice.kind) {
    case OutputChoice::Kind::Invalid:
        fail(choice.error);
        return false;
    case OutputChoice::Kind::None:
        setMidiDevice(MidiDeviceId, [] { return std::make_unique<NullOutput>(); });
        break;
    case OutputChoice::Kind::NotFound:
        setMidiDevice(MidiDeviceId, nullptr);
        break;
    case OutputChoice::Kind::Port:
        setMidiDevice(MidiDeviceId, [ports, index = choice.index] {
            return std::make_unique<DeferredOutput>([ports, index] { return ports->open(index); });
        });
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
        std::fputs(formatOutputList(probeRtMidiPorts()).c_str(), stdout);
        return 0;
    case CommandLine::Action::Run:
        break;
    }

    // Started before Qt starts any thread; it runs while Qt sets up.
    auto ports = std::make_shared<RtMidiPorts>();
    int qtArgc = static_cast<int>(commandLine.rest.size());
    commandLine.rest.push_back(nullptr);
    Application::prepareEnvironment();
    Application app(qtArgc, commandLine.rest.data());
    const QStringList leftOver = app.arguments().mid(1);
    if (!leftOver.isEmpty())
        return fail("unknown option " + leftOver.first().toStdString() + " (see --help)");
    if (!installOutput(commandLine.output, ports))
        return badUsage;
    applyClassicLook(app);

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
    return 0;
}
