#include "app/StartUp.h"

#include "app/AppIcon.h"
#include "app/Application.h"
#include "app/window/PostBack.h"
#include "app/window/TakeCommands.h"
#include "app/window/Unit1.h"
#include "inputs/FilePlayer.h"
#include "inputs/InputChoice.h"
#include "inputs/MidiInput.h"
#include "keyboard/KeyMapFiles.h"
#include "midi/DeadlineWorker.h"
#include "midi/Instruments.h"
#include "midi/MidiChannel.h"
#include "midi/MidiService.h"
#include "midi/Report.h"
#include "midifile/MidiFileWriter.h"
#include "outputs/ServiceBackends.h"
#include "ports/SystemPorts.h"
#include "synth/SynthModule.h"

#include <unistd.h>

#include <cstdio>
#include <exception>

namespace {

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

// What --input named, else what the input listened to last time, else every hardware source.
void listen(MidiInput& input, const std::string& request, const RememberedChoices& remembered,
            const std::optional<OutputPort>& source) {
    if (source)
        input.listenTo(*source);
    else if (!request.empty())
        input.listenToNothing();
    else if (remembered.input)
        input.listenAsRemembered(*remembered.input);
    else
        input.listenAutomatically();
}

// How long the start waits for a key map file, as for the choices file: a disk may not answer.
constexpr std::chrono::milliseconds keyMapPatience{500};

// The key map --key-map names; one that cannot be read is one line, and the keys play the two rows.
void useKeyMap(TForm1& form, const std::string& name) {
    const KeyMapRead read =
        loadKeyMap(QString::fromLocal8Bit(name.c_str()), std::chrono::steady_clock::now() + keyMapPatience);
    if (read.map)
        form.useKeyMap(*read.map);
    else
        report("cannot play by the key map %s; the keys play the two rows",
               read.error.toLocal8Bit().constData());
}

} // namespace

std::optional<int> runWithoutWindow(const CommandLine& commandLine) {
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
    return std::nullopt;
}

std::optional<MidiFileContents> readFileToPlay(const std::string& path) {
    if (path.empty())
        return MidiFileContents{};
    MidiFileContents contents = loadMidiFile(path);
    if (!contents.problem.empty()) {
        fail("cannot play \"" + path + "\": " + contents.problem);
        return std::nullopt;
    }
    return contents;
}

bool nothingLeftOver() {
    const QStringList leftOver = QCoreApplication::arguments().mid(1);
    if (!leftOver.isEmpty())
        fail("unknown option " + leftOver.first().toStdString() + " (see --help)");
    return leftOver.isEmpty();
}

bool findInputSource(const std::string& request, std::optional<OutputPort>& source) {
    if (!inputNeedsList(request))
        return true;
    const PortSnapshot sources = listAllSources(portProbeTime);
    reportSilentServices(sources, portProbeTime);
    const InputChoice choice = chooseInputs(sources.ports, request);
    if (choice.kind == InputChoice::Kind::Invalid) {
        fail(choice.error);
        return false;
    }
    source = sources.ports[choice.sources.front()];
    return true;
}

Playing::Playing(const CommandLine& commandLine, const RememberedChoices& remembered)
    : commandLine_(commandLine)
    , request_(requestOf(commandLine, remembered))
    , outputs_(std::make_shared<ServiceBackends>(
          [synth = SynthOptions{commandLine.soundFont, commandLine.audioFile}] {
              return openBuiltInSynth(synth);
          })) {
    // The window starts with the machine to itself: the output opens once it shows.
    outputs_.holdOpening();
}

Playing::~Playing() = default;

bool Playing::start() {
    // Files are checked, not created: a request that fails later must not empty an existing file.
    struct File {
        const std::string& path;
        const char* what;
        std::string (*problemOf)(const std::string&);
    };
    for (const File& file : {File{commandLine_.audioFile, "audio", audioFileProblem},
                             File{commandLine_.midiFile, "MIDI", midiFileProblem}}) {
        const std::string& path = file.path;
        const std::string problem = path.empty() ? std::string() : file.problemOf(path);
        if (!problem.empty()) {
            fail(std::string("cannot write the ") + file.what + " file \"" + path + "\": " + problem);
            return false;
        }
    }
    // Listing the ports and opening the output run off the window's thread.
    if (needsPortList(request_) || (request_.output.empty() && !request_.synthOptions)) {
        outputs_.playAutomatically(request_, Instrument);
    } else {
        const OutputPlan plan = planOutput(request_, {});
        if (plan.kind == OutputPlan::Kind::Invalid) {
            fail(plan.error);
            return false;
        }
        outputs_.playThrough(plan, Instrument);
    }
    setMidiDevice(MidiDeviceId, [this] { return outputs_.handle(); });
    if (!commandLine_.midiFile.empty()) {
        midiFile_ = std::make_unique<MidiFileWriter>(commandLine_.midiFile);
        if (!midiFile_->problem().empty()) {
            fail("cannot write the MIDI file \"" + commandLine_.midiFile + "\": " + midiFile_->problem());
            return false;
        }
    }
    setMidiRecorder([&take = take_, file = midiFile_.get()](auto message, auto at) {
        take.keep(message, at);
        if (file)
            file->record(message, at);
    });
    return true;
}

void Playing::open(std::function<void()> playsNow) {
    outputs_.openHeld();
    const bool checkPlan = needsPortList(request_);
    if (!checkPlan && !playsNow)
        return;
    // Waited for off the window's thread: the ALSA sequencer answers as fast as the machine runs, a JACK
    // server within the probe's time.
    const auto deadline = std::chrono::steady_clock::now() + portProbeTime + std::chrono::seconds(5);
    opening_ = std::make_unique<DeadlineWorker>(
        [&outputs = outputs_, deadline, checkPlan, playsNow = std::move(playsNow), back = PostBack(qApp)] {
            if (checkPlan) {
                const std::optional<OutputPlan> plan = outputs.waitForPlan(deadline);
                const std::string problem = !plan ? "the MIDI services did not answer"
                                            : plan->kind == OutputPlan::Kind::Invalid ? plan->error
                                                                                      : std::string();
                if (!problem.empty()) {
                    back.post([problem] {
                        fail(problem);
                        QCoreApplication::exit(badUsage);
                    });
                    return;
                }
            }
            if (playsNow) {
                outputs.waitUntilOpen(deadline);
                back.post(playsNow);
            }
        });
}

int Playing::close(int status) {
    const auto closeBy = std::chrono::steady_clock::now() + closeBudget;
    opening_.reset();
    setMidiRecorder({});
    if (midiFile_)
        midiFile_->stop();
    outputs_.close(closeBy);
    closeMidiDevices();
    MidiOut = nullptr;
    if (midiFile_)
        midiFile_->finish(closeBy); // completes the file
    finishRememberingChoices(closeBy);
    return status;
}

int runWindow(const CommandLine& commandLine, const RememberedChoices& remembered,
              const std::optional<OutputPort>& inputSource, Playing& playing, MidiFileContents playFile) {
    try {
        TForm1 form;
        form.setOutputSwitch(&playing.outputs());
        form.setSoundFont(commandLine.soundFont);
        // Held keys reach the window through its event loop; ending, the input lets go of every note
        // before the outputs close.
        MidiInput input(playing.outputs().handle(), [&form, back = PostBack(&form)](int note, bool held) {
            back.post([&form, note, held] { emit form.inputKeyHeld(note, held); });
        });
        form.setMidiInput(&input);
        if (!commandLine.keyMap.empty())
            useKeyMap(form, commandLine.keyMap);
        if (commandLine.keyLabels || remembered.showKeyLabels.value_or(false))
            form.ShowKeyLabels(true);
        form.startExpression(commandLine.touch, commandLine.channel, commandLine.bank, commandLine.program);
        if (remembered.showExpression.value_or(false))
            form.showExpressionControls(true);
        // Its notes end before the input's, when the program ends.
        FilePlayer player(playing.outputs().handle(), [&form, back = PostBack(&form)](int note, bool held) {
            back.post([&form, note, held] { emit form.fileKeyHeld(note, held); });
        });
        form.takeCommands()->setTake(&playing.take(), commandLine.soundFont);
        form.takeCommands()->setPlayer(&player);
        form.show();
        // What the window's map need not wait for comes right after it, from the event loop: the output
        // opens (what was sent meanwhile waits for it), the input starts listening, and the window gets
        // its icon.
        QMetaObject::invokeMethod(
            &form,
            [&] {
                // A file to play starts once the output plays, so that its first notes keep their times.
                std::function<void()> playFileNow;
                if (!playFile.events.empty())
                    playFileNow = [&player, &playFile] {
                        player.play(std::move(playFile.events), playFile.endUs);
                    };
                playing.open(std::move(playFileNow));
                listen(input, commandLine.input, remembered, inputSource);
                QApplication::setWindowIcon(velorinWindowIcon());
            },
            Qt::QueuedConnection);
        return Application::exec();
    } catch (const std::exception& error) {
        Form1 = nullptr;
        Application::showException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        Form1 = nullptr;
        Application::showException(QString());
    }
    return 0;
}

int endWith(int status) {
    if (DeadlineWorker::leftBehind() > 0) {
        std::fflush(nullptr);
        _exit(status);
    }
    return status;
}
