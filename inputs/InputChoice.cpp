/*
 * Turns a request into positions in the list of sources, trying its readings in a fixed order:
 * empty, "none", a number, then part of a name. The first reading that fits decides, so what
 * isPortNumber() accepts is never looked for in the names. An automatic choice that finds no
 * source is still Kind::Sources with an empty list, not an error.
 */
#include "inputs/InputChoice.h"

InputChoice chooseInputs(const std::vector<OutputPort>& sources, std::string_view request) {
    InputChoice choice;
    if (request.empty()) {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (sources[i].hardware && !isMidiThrough(sources[i]))
                choice.sources.push_back(i);
        }
        return choice;
    }
    if (sameWord(request, "none"))
        return {InputChoice::Kind::None, {}, {}};
    if (isPortNumber(request)) {
        const std::optional<std::size_t> number = portNumber(request, sources.size());
        // A number that names no source ends here as Invalid instead of going on to the names.
        if (!number)
            return {InputChoice::Kind::Invalid,
                    {},
                    "there is no MIDI input number " + std::string(request) + " (" +
                        std::to_string(sources.size()) + " found; see --list-inputs)"};
        choice.sources.push_back(*number);
        return choice;
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (nameContains(sources[i].name, request)) {
            choice.sources.push_back(i);
            return choice;
        }
    }
    return {InputChoice::Kind::Invalid,
            {},
            "no MIDI input matches \"" + std::string(request) + "\" (see --list-inputs)"};
}

bool inputNeedsList(std::string_view request) {
    // An empty request needs no check beforehand, as chooseInputs() never answers it with Invalid.
    return !request.empty() && !sameWord(request, "none");
}

std::string formatInputList(const std::vector<OutputPort>& sources) {
    std::string text;
    for (std::size_t i = 0; i < sources.size(); ++i)
        text += portLine(i, sources[i]) + "\n";
    return text;
}
