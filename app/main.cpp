/*
 * Takes the program from its command line to its exit code, where a step that fails ends the run
 * early. Requests that need no window are answered before Qt starts. After that, one Playing
 * object carries the output through start, window and close.
 */
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/QuitOnSignal.h"
#include "app/StartUp.h"
#include "app/widgets/ClassicLook.h"
#include "choices/RememberedChoices.h"
#include "ports/SoundLibraries.h"

int main(int argc, char** argv) {
    CommandLine commandLine = parseCommandLine(argc, argv);
    if (const std::optional<int> status = runWithoutWindow(commandLine))
        return *status;
    // A file to play that cannot be played is a bad argument: nothing starts.
    std::optional<MidiFileContents> playFile = readFileToPlay(commandLine.playFile);
    if (!playFile)
        return badUsage;

    // Before any thread exists: it sets environment variables.
    prepareSoundLibraries();
    // Counted before the terminating null is added: three arguments give qtArgc 3 and four
    // entries. Qt keeps references to both, so they must outlive app.
    int qtArgc = static_cast<int>(commandLine.rest.size());
    commandLine.rest.push_back(nullptr);
    Application::watchStartUp();
    Application app(qtArgc, commandLine.rest.data());
    Application::startedUp();
    if (!nothingLeftOver())
        return badUsage;
    QuitOnSignal quitOnSignal;
    std::optional<OutputPort> inputSource;
    if (!findInputSource(commandLine.input, inputSource))
        return endWith(badUsage);

    const RememberedChoices remembered = readRememberedChoices();
    Playing playing(commandLine, remembered);
    int status = badUsage;
    if (playing.start()) {
        applyClassicLook(app);
        status = runWindow(commandLine, remembered, inputSource, playing, std::move(*playFile));
    }
    // A failed start() also comes through here, with status still badUsage.
    return endWith(playing.close(status));
}
