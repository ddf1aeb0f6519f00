#include "app/AppIcon.h"
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/QuitOnSignal.h"
#include "app/widgets/ClassicLook.h"
#include "app/window/TakeCommands.h"
#include "app/window/Unit1.h"
#include "choices/RememberedChoices.h"
#include "inputs/FilePlayer.h"
#include "inputs/InputChoice.h"
#include "inputs/MidiInput.h"
#include "midi/DeadlineWorker.h"
#include "midi/Instruments.h"
#include "midi/MidiChannel.h"
#include "midi/MidiService.h"
#include "midi/Report.h"
#include "midifile/KeptTake.h"
#include "midifile/MidiFileReader.h"
#include "midifile/MidiFileWriter.h"
#include "outputs/OutputSwitch.h"
#include "outputs/ServiceBackends.h"
#include "ports/SoundLibraries.h"
#include "ports/SystemPorts.h"
#include "synth/SynthModule.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

namespace {

constexpr int badUsage = 2;

int fail(const std::string& message) {
    report("%s", message.c_str());
    return badUsage;
}

// Why the MIDI file cannot be written at `path`, or empty when it can. Creates nothing.
std::string midiFileProblem(const std::string& path) {
    const std::string place = MidiFileWriter::placeProblem(path);
    return place.empty() ? audioFileProblem(path) : place;
}

// The command line's request, else what was picked in the menu last time, else the automatic choice.
OutputRequest requestOf(const CommandLine& commandLine, const RememberedChoices& remembered) {
    OutputRequest request{commandLine.output,
                          !commandLine.soundFont.empty() || !commandLine.audioFile.empty()};
    if (request.output.empty() && !request.synthOptions && remembered.output) {
        request = {outputRequestFor(*remembered.output), false, std::nullopt};
        if (remembered.output->kind == OutputPlan::Kind::Port)
            request.remembered = remembered.output->port;
    }
    return request;
}

// Checks what can be checked at once and starts playing through the output the command line asks
// for: a bad request ends the program with exit code 2. Listing the ports and opening the output run
// off the window's thread.
bool startOutput(const CommandLine& commandLine, const OutputRequest& request, OutputSwitch& outputs) {
    // Files are checked, not created: a request that fails later must not empty an existing file.
    struct File {
        const std::string& path;
        const char* what;
        std::string (*problemOf)(const std::string&);
    };
    for (const File& file : {File{commandLine.audioFile, "audio", audioFileProblem},
                             File{commandLine.midiFile, "MIDI", midiFileProblem}}) {
        const std::string& path = file.path;
        const std::string problem = path.empty() ? std::string() : file.problemOf(path);
        if (!problem.empty()) {
            fail(std::string("cannot write the ") + file.what + " file \"" + path + "\": " + problem);
            return false;
        }
    }
    if (needsPortList(request) || (request.output.empty() && !request.synthOptions)) {
        outputs.playAutomatically(request, Instrument);
        return true;
    }
    const OutputPlan plan = planOutput(request, {});
    if (plan.kind == OutputPlan::Kind::Invalid) {
        fail(plan.error);
        return false;
    }
    outputs.playThrough(plan, Instrument);
    return true;
}

// An output named by number or by name must be among the listed ports; true when it is (or when the
// request needs no list). Waits for the listing: the ALSA sequencer answers as fast as the machine
// runs, a JACK server within the probe's time.
bool outputFound(const OutputRequest& request, const OutputSwitch& outputs) {
    if (!needsPortList(request))
        return true;
    const std::optional<OutputPlan> plan =
        outputs.waitForPlan(std::chrono::steady_clock::now() + portProbeTime + std::chrono::seconds(5));
    if (!plan) {
        fail("the MIDI services did not answer");
        return false;
    }
    if (plan->kind == OutputPlan::Kind::Invalid) {
        fail(plan->error);
        return false;
    }
    return true;
}

// Ends the program with `status`; while a thread is still held up in a service or by the disk, without
// destroying what that thread may still use.
int endWith(int status) {
    if (DeadlineWorker::leftBehind() > 0) {
        std::fflush(nullptr);
        _exit(status);
    }
    return status;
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
        const PortSnapshot list = listAllPorts(portProbeTime);
        reportSilentServices(list, portProbeTime);
        std::fputs(formatOutputList(outputList(list.ports)).c_str(), stdout);
        return endWith(0);
    }
    case CommandLine::Action::ListInputs: {
        const PortSnapshot list = listAllSources(portProbeTime);
        reportSilentServices(list, portProbeTime);
        std::fputs(formatInputList(list.ports).c_str(), stdout);
        return endWith(0);
    }
    case CommandLine::Action::Run:
        break;
    }

    // A file to play that cannot be played is a bad argument: nothing starts.
    MidiFileContents playFile;
    if (!commandLine.playFile.empty()) {
        playFile = loadMidiFile(commandLine.playFile);
        if (!playFile.problem.empty())
            return fail("cannot play \"" + commandLine.playFile + "\": " + playFile.problem);
    }

    // Before any thread exists: it sets environment variables.
    prepareSoundLibraries();
    int qtArgc = static_cast<int>(commandLine.rest.size());
    commandLine.rest.push_back(nullptr);
    Application::watchStartUp();
    Application app(qtArgc, commandLine.rest.data());
    Application::startedUp();
    const QStringList leftOver = app.arguments().mid(1);
    if (!leftOver.isEmpty())
        return fail("unknown option " + leftOver.first().toStdString() + " (see --help)");
    QuitOnSignal quitOnSignal;
    // A source named by number or by name must be listed; the automatic choice and none need no list.
    std::optional<OutputPort> inputSource;
    if (inputNeedsList(commandLine.input)) {
        const PortSnapshot sources = listAllSources(portProbeTime);
        reportSilentServices(sources, portProbeTime);
        const InputChoice choice = chooseInputs(sources.ports, commandLine.input);
        if (choice.kind == InputChoice::Kind::Invalid)
            return endWith(fail(choice.error));
        inputSource = sources.ports[choice.sources.front()];
    }
    const SynthOptions synth{commandLine.soundFont, commandLine.audioFile};
    OutputSwitch outputs(std::make_shared<ServiceBackends>([synth] { return openBuiltInSynth(synth); }));
    const RememberedChoices remembered = readRememberedChoices();
    const OutputRequest request = requestOf(commandLine, remembered);
    if (!startOutput(commandLine, request, outputs)) {
        outputs.close(std::chrono::steady_clock::now() + closeBudget);
        return endWith(badUsage);
    }
    setMidiDevice(MidiDeviceId, [&outputs] { return outputs.handle(); });
    // Everything sent is kept from the start, whatever else records it.
    KeptTake take;
    std::unique_ptr<MidiFileWriter> midiFile;
    if (!commandLine.midiFile.empty()) {
        midiFile = std::make_unique<MidiFileWriter>(commandLine.midiFile);
        if (!midiFile->problem().empty()) {
            fail("cannot write the MIDI file \"" + commandLine.midiFile + "\": " + midiFile->problem());
            outputs.close(std::chrono::steady_clock::now() + closeBudget);
            closeMidiDevices();
            return endWith(badUsage);
        }
    }
    setMidiRecorder([&take, file = midiFile.get()](auto message, auto at) {
        take.keep(message, at);
        if (file)
            file->record(message, at);
    });
    applyClassicLook(app);
    app.setWindowIcon(velorinWindowIcon());

    int status = 0;
    try {
        TForm1 form;
        form.setOutputSwitch(&outputs);
        form.setSoundFont(commandLine.soundFont);
        // Held keys reach the window through its event loop; ending, the input lets go of every note
        // before the outputs close.
        MidiInput input(outputs.handle(), [&form](int note, bool held) {
            QMetaObject::invokeMethod(
                &form, [&form, note, held] { emit form.inputKeyHeld(note, held); }, Qt::QueuedConnection);
        });
        form.setMidiInput(&input);
        if (commandLine.keyLabels || remembered.showKeyLabels.value_or(false))
            form.ShowKeyLabels(true);
        form.startExpression(commandLine.touch, commandLine.channel, commandLine.bank, commandLine.program);
        if (remembered.showExpression.value_or(false))
            form.showExpressionControls(true);
        // Its notes end before the input's, when the program ends.
        FilePlayer player(outputs.handle(), [&form](int note, bool held) {
            QMetaObject::invokeMethod(
                &form, [&form, note, held] { emit form.fileKeyHeld(note, held); }, Qt::QueuedConnection);
        });
        form.takeCommands()->setTake(&take, commandLine.soundFont);
        form.takeCommands()->setPlayer(&player);
        if (inputSource)
            input.listenTo(*inputSource);
        else if (!commandLine.input.empty())
            input.listenToNothing();
        else if (remembered.input)
            input.listenAsRemembered(*remembered.input);
        else
            input.listenAutomatically();
        // The window is built while the services list their ports; it shows once the output is found.
        if (outputFound(request, outputs)) {
            form.show();
            if (!playFile.events.empty())
                player.play(std::move(playFile.events), playFile.endUs);
            app.exec();
        } else {
            status = badUsage;
        }
    } catch (const std::exception& error) {
        Form1 = nullptr;
        Application::showException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        Form1 = nullptr;
        Application::showException(QString());
    }
    // One budget for the whole close. Every thread is told to end before any is waited for, so that a
    // frozen service does not take the disk's time, nor the other way round.
    const auto closeBy = std::chrono::steady_clock::now() + closeBudget;
    setMidiRecorder({});
    if (midiFile)
        midiFile->stop();
    outputs.close(closeBy);
    closeMidiDevices();
    MidiOut = nullptr;
    if (midiFile)
        midiFile->finish(closeBy); // completes the file
    finishRememberingChoices(closeBy);
    return endWith(status);
}
