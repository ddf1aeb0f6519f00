/*
 * Translates between the program's own types for outputs, inputs and shown rows and the
 * "group/key" texts of one ChoicesStore. Reading waits for writes still queued, loads the file,
 * checks the values together and gives either a full answer or an empty one. Each pick goes the
 * other way through rememberChoices(), which queues a write. All of this shares the store behind
 * store(), which is replaced when the environment names another path.
 */
#include "choices/RememberedChoices.h"

#include "midi/Report.h"

#include <QFile>

#include <array>
#include <chrono>
#include <memory>
#include <string_view>

namespace {

// How each kind is written in the file.
constexpr std::array<std::pair<OutputPlan::Kind, std::string_view>, 3> outputKinds{
    {{OutputPlan::Kind::Port, "port"}, {OutputPlan::Kind::Synth, "synth"}, {OutputPlan::Kind::None, "none"}}};
// These words are in users' files: readRememberedChoices() treats a word missing from its table as
// damage, so renaming one discards the choices saved with it.
constexpr std::array<std::pair<MidiInput::Listening::Kind, std::string_view>, 3> inputKinds{
    {{MidiInput::Listening::Kind::Automatic, "automatic"},
     {MidiInput::Listening::Kind::Source, "source"},
     {MidiInput::Listening::Kind::Nothing, "nothing"}}};

// An exact, case-sensitive match. An unknown word and an empty one both give nothing, so the
// caller must check by itself whether the key was there.
template <typename Kind, std::size_t N>
std::optional<Kind> kindNamed(const std::array<std::pair<Kind, std::string_view>, N>& table,
                              const QString& name) {
    for (const auto& [kind, text] : table) {
        if (name.toStdString() == text)
            return kind;
    }
    return std::nullopt;
}

// Empty for a kind the table lacks, which rememberOutput() uses to skip it.
template <typename Kind, std::size_t N>
QString nameOf(const std::array<std::pair<Kind, std::string_view>, N>& table, Kind kind) {
    for (const auto& [known, text] : table) {
        if (known == kind)
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    return {};
}

// Reading at start is given this long: a disk that does not answer costs the start no more.
constexpr std::chrono::milliseconds readPatience{500};

// `why` continues the sentence, so it must start with a verb, as in "are damaged".
void reportDamaged(const QString& path, const QString& why) {
    report("the remembered choices in %s %s; Velorin starts with its defaults",
           QFile::encodeName(path).constData(), why.toLocal8Bit().constData());
}

// A missing key reads as empty text. Whether an empty name is acceptable depends on the kind, so
// the caller decides that.
OutputPort portIn(const ChoiceMap& choices, const QString& group) {
    const auto text = [&choices, &group](const char* key) {
        const auto found = choices.find(group + '/' + key);
        return found == choices.end() ? std::string() : found->second.toStdString();
    };
    return {serviceFromText(text("api")), text("name")};
}

// Keeps a missing key apart from an empty value: the first means nothing was picked, the second
// counts as damage for a kind or a "show/..." choice.
std::optional<QString> valueOf(const ChoiceMap& choices, const QString& key) {
    const auto found = choices.find(key);
    return found == choices.end() ? std::nullopt : std::optional(found->second);
}

// A "show/..." choice: true or false, nothing when it is not there; any other text is damage.
std::optional<bool> shownIn(const ChoiceMap& choices, const QString& key, bool& damaged) {
    const std::optional<QString> text = valueOf(choices, key);
    if (!text)
        return std::nullopt;
    // Adds to the flag without clearing it, so one variable can collect the damage of several
    // calls.
    damaged = damaged || (*text != "true" && *text != "false");
    return *text == "true";
}

// The store of the configuration folder the environment names now (a test moves it).
ChoicesStore& store() {
    // Made at the first call and replaced when the path changes, which ends the life of the old
    // store: do not keep the returned reference across such a change. No lock guards it, so calls
    // must not run at the same time on several threads.
    static std::unique_ptr<ChoicesStore> current;
    const QString path = rememberedChoicesPath();
    if (!current || current->path() != path)
        current = std::make_unique<ChoicesStore>(path);
    return *current;
}

} // namespace

// With XDG_CONFIG_HOME=/a this gives /a/velorin/choices.conf. If that is unset or relative and
// HOME=/h, it gives /h/.config/velorin/choices.conf.
QString rememberedChoicesPath() {
    // Only an absolute folder counts, as the desktop's base folders say; without one nothing is
    // written, rather than under the root of the file system.
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    if (config.startsWith('/'))
        return QFile::decodeName(config) + "/velorin/choices.conf";
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/'))
        return QFile::decodeName(home) + "/.config/velorin/choices.conf";
    return {};
}

RememberedChoices readRememberedChoices() {
    ChoicesStore& choices = store();
    // One deadline covers both the wait for earlier writes and the read, so together they take 500
    // ms at most, not 500 ms each.
    const auto deadline = std::chrono::steady_clock::now() + readPatience;
    if (choices.path().isEmpty()) {
        report("no home folder (neither HOME nor XDG_CONFIG_HOME is set): the choices made in the menus "
               "will not be remembered");
        return {};
    }
    // Picks made before (in this process) are read back.
    choices.waitUntilWritten(deadline);
    const ChoicesRead read = choices.load(deadline);
    if (!read.problem.isEmpty()) {
        reportDamaged(choices.path(), read.problem);
        return {};
    }
    const ChoiceMap& values = read.choices;
    const std::optional<QString> outputName = valueOf(values, "output/kind");
    const std::optional<QString> inputName = valueOf(values, "input/kind");
    // A missing kind is looked up as empty text and matches nothing; outputName and inputName
    // still tell it from an unknown word in the check below.
    const auto outputKind = kindNamed(outputKinds, outputName.value_or(QString()));
    const auto inputKind = kindNamed(inputKinds, inputName.value_or(QString()));
    const OutputPort port = portIn(values, "output");
    const OutputPort source = portIn(values, "input");
    bool damaged = false;
    const std::optional<bool> keyLabels = shownIn(values, "show/keyLabels", damaged);
    const std::optional<bool> expression = shownIn(values, "show/expression", damaged);
    // A kind must be a known word, and a port or source must also have a name: output/kind=port
    // without output/name is damage, while synth needs no name. Without a kind, the api and name
    // are ignored. A single damaged entry discards everything, the valid ones included.
    damaged = damaged ||
              (outputName && (!outputKind || (*outputKind == OutputPlan::Kind::Port && port.name.empty()))) ||
              (inputName &&
               (!inputKind || (*inputKind == MidiInput::Listening::Kind::Source && source.name.empty())));
    if (damaged) {
        reportDamaged(choices.path(), "are damaged");
        choices.forget(); // the next pick writes its own choices, not these
        return {};
    }
    RememberedChoices remembered;
    if (outputKind)
        remembered.output = OutputPlan{*outputKind, port, {}};
    if (inputKind)
        remembered.input = MidiInput::Listening{*inputKind, source};
    remembered.showKeyLabels = keyLabels;
    remembered.showExpression = expression;
    return remembered;
}

// The pairs of one call go into one write, so related keys belong in the same call.
void rememberChoices(std::initializer_list<std::pair<QString, QString>> choices) {
    store().set(choices);
}

void rememberChoice(const QString& key, const QString& value) {
    rememberChoices({{key, value}});
}

// Writes the three keys together, even for a kind that needs no port, so that no name from an
// earlier pick stays beside the new kind.
void rememberOutput(const OutputPlan& plan) {
    const QString kind = nameOf(outputKinds, plan.kind);
    if (kind.isEmpty())
        return;
    rememberChoices({{"output/kind", kind},
                     {"output/api", QString::fromStdString(std::string(serviceText(plan.port.service)))},
                     {"output/name", QString::fromStdString(plan.port.name)}});
}

void rememberInput(const MidiInput::Listening& listening) {
    rememberChoices(
        {{"input/kind", nameOf(inputKinds, listening.kind)},
         {"input/api", QString::fromStdString(std::string(serviceText(listening.source.service)))},
         {"input/name", QString::fromStdString(listening.source.name)}});
}

bool waitForRememberedChoices(std::chrono::steady_clock::time_point deadline) {
    return store().waitUntilWritten(deadline);
}

// Ends the writer as well, so it belongs after the last pick; waitForRememberedChoices() is the
// one to use while more may follow.
bool finishRememberingChoices(std::chrono::steady_clock::time_point deadline) {
    return store().finish(deadline);
}

// shownIn() accepts exactly these two words; any other text would make the whole file count as
// damaged.
void rememberShowKeyLabels(bool shown) {
    rememberChoice("show/keyLabels", shown ? "true" : "false");
}

void rememberShowExpression(bool shown) {
    rememberChoice("show/expression", shown ? "true" : "false");
}

std::string outputRequestFor(const OutputPlan& plan) {
    switch (plan.kind) {
    case OutputPlan::Kind::Synth:
        return "synth";
    case OutputPlan::Kind::None:
        return "none";
    // A remembered port is asked for by name: without its address for ALSA, unchanged for the
    // other services.
    default:
        return plan.port.service == PortService::Alsa ? std::string(withoutAlsaAddress(plan.port.name))
                                                      : plan.port.name;
    }
}
