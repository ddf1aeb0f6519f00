/*
 * Keeps the chosen output, the chosen input and whether the expression row is shown in an INI file
 * between runs. Each remember function opens the file, sets the keys of its own group and leaves
 * the others alone; the changes are written when its QSettings object goes out of scope. Reading
 * checks output and input together and gives back the defaults for everything if either is
 * damaged. The two tables of kinds serve both directions.
 */
#include "RememberedChoices.h"

#include "Report.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <array>
#include <string_view>

namespace {

// How each kind is written in the file.
constexpr std::array<std::pair<OutputPlan::Kind, std::string_view>, 3> outputKinds{
    {{OutputPlan::Kind::Port, "port"}, {OutputPlan::Kind::Synth, "synth"}, {OutputPlan::Kind::None, "none"}}};
// These words are the file's format: after changing one, files that hold the old word count as
// damaged.
constexpr std::array<std::pair<MidiInput::Listening::Kind, std::string_view>, 3> inputKinds{
    {{MidiInput::Listening::Kind::Automatic, "automatic"},
     {MidiInput::Listening::Kind::Source, "source"},
     {MidiInput::Listening::Kind::Nothing, "nothing"}}};

// The comparison is exact, case included. An absent key arrives as an empty name and also gives
// nullopt, so the reader needs contains() to tell it from an unknown word.
template <typename Kind, std::size_t N>
std::optional<Kind> kindNamed(const std::array<std::pair<Kind, std::string_view>, N>& table,
                              const QString& name) {
    for (const auto& [kind, text] : table) {
        if (name.toStdString() == text)
            return kind;
    }
    return std::nullopt;
}

template <typename Kind, std::size_t N>
QString nameOf(const std::array<std::pair<Kind, std::string_view>, N>& table, Kind kind) {
    for (const auto& [known, text] : table) {
        if (known == kind)
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    return {};
}

// `why` continues the sentence after the path, so it has to start with a verb, as in "are
// damaged".
void reportDamaged(const char* why) {
    report("the remembered choices in %s %s; Velorin starts with its defaults",
           rememberedChoicesPath().toLocal8Bit().constData(), why);
}

OutputPort portIn(const QSettings& settings, const QString& group) {
    return {settings.value(group + "/api").toString().toStdString(),
            settings.value(group + "/name").toString().toStdString()};
}

} // namespace

QString rememberedChoicesPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/velorin/choices.conf";
}

RememberedChoices readRememberedChoices() {
    const QString path = rememberedChoicesPath();
    const QFileInfo file(path);
    // No file is not an error, so the defaults are used without a report.
    if (!file.exists())
        return {};
    if (!file.isReadable()) {
        reportDamaged("cannot be read");
        return {};
    }
    const QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        reportDamaged("are damaged");
        return {};
    }
    RememberedChoices choices;
    const bool hasOutput = settings.contains("output/kind");
    const bool hasInput = settings.contains("input/kind");
    const auto outputKind = kindNamed(outputKinds, settings.value("output/kind").toString());
    const auto inputKind = kindNamed(inputKinds, settings.value("input/kind").toString());
    const OutputPort port = portIn(settings, "output");
    const OutputPort source = portIn(settings, "input");
    // A kind that is absent is fine; one that is present must be known, and a port or source also
    // needs a name. So "port" without output/name discards a good input choice as well. An empty
    // api is let through.
    const bool damaged =
        (hasOutput && (!outputKind || (*outputKind == OutputPlan::Kind::Port && port.name.empty()))) ||
        (hasInput &&
         (!inputKind || (*inputKind == MidiInput::Listening::Kind::Source && source.name.empty())));
    if (damaged) {
        reportDamaged("are damaged");
        return {};
    }
    if (outputKind)
        choices.output = OutputPlan{*outputKind, port, {}};
    if (inputKind)
        choices.input = MidiInput::Listening{*inputKind, source};
    if (settings.contains("show/expression"))
        choices.showExpression = settings.value("show/expression").toBool();
    return choices;
}

void rememberOutput(const OutputPlan& plan) {
    const QString kind = nameOf(outputKinds, plan.kind);
    // A kind without a word in the table is not written, and the choice stored before stays.
    if (kind.isEmpty())
        return;
    QSettings settings(rememberedChoicesPath(), QSettings::IniFormat);
    settings.setValue("output/kind", kind);
    settings.setValue("output/api", QString::fromStdString(plan.port.api));
    settings.setValue("output/name", QString::fromStdString(plan.port.name));
}

void rememberInput(const MidiInput::Listening& listening) {
    QSettings settings(rememberedChoicesPath(), QSettings::IniFormat);
    // All three keys are written each time, so no api or name of an earlier source is left beside
    // the new kind.
    settings.setValue("input/kind", nameOf(inputKinds, listening.kind));
    settings.setValue("input/api", QString::fromStdString(listening.source.api));
    settings.setValue("input/name", QString::fromStdString(listening.source.name));
}

void rememberShowExpression(bool shown) {
    QSettings settings(rememberedChoicesPath(), QSettings::IniFormat);
    settings.setValue("show/expression", shown);
}

// Gives the plan as one text, with the same words "synth" and "none" that --output takes. The api
// itself is not part of the text; it only decides whether the name goes through
// withoutAlsaAddress().
std::string outputRequestFor(const OutputPlan& plan) {
    switch (plan.kind) {
    case OutputPlan::Kind::Synth:
        return "synth";
    case OutputPlan::Kind::None:
        return "none";
    default:
        return plan.port.api == "ALSA" ? std::string(withoutAlsaAddress(plan.port.name)) : plan.port.name;
    }
}
