/*
 * Builds key maps from preset tables or text, writes them back as text, and edits them with undo.
 * A key is known by its scan code throughout; names matter only at the edges, where
 * scanCodeNamed() and namedKey() translate. Parsing goes line by line and gives up at the first
 * bad one, returning its number and no map. KeyMapEditor never edits its map in place: each change
 * is made on a copy and handed to step(), which stores the previous map for undo(). Parser and
 * editor both keep one rule: a key has one role, either a note or an octave shift.
 */
#include "keyboard/ComputerKeyMap.h"

#include "keyboard/KeyNames.h"
#include "midi/MidiChannel.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QList>

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

constexpr std::int32_t HighestMidiNote = 127;
constexpr std::string_view OctaveDownWord = "octave-down";
constexpr std::string_view OctaveUpWord = "octave-up";

// The view borrows the bytes and is valid only as long as they are. The length is passed along
// because a word cut from a line has no terminating zero.
std::string_view viewOf(QByteArrayView bytes) {
    return {bytes.data(), static_cast<std::size_t>(bytes.size())};
}

QString quoted(QByteArrayView word) {
    // Bytes that are no UTF-8 show as replacement characters.
    return '"' + QString::fromUtf8(word) + '"';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The words of a line, blanks between them.
QList<QByteArrayView> wordsOf(QByteArrayView line) {
    QList<QByteArrayView> words;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        const qsizetype start = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        // Blanks at the end of a line leave `start` at the line's end, so without this test they
        // would add an empty word and spoil the count of two.
        if (i > start)
            words.append(line.sliced(start, i - start));
    }
    return words;
}

std::optional<std::int32_t> noteIn(QByteArrayView word) {
    std::int32_t note = -1;
    const std::string_view text = viewOf(word);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), note);
    // The whole word must be the number: "60x" stops before the end, "-1" parses but is out of
    // range, and a value too large for the type sets the error.
    if (error != std::errc() || end != text.data() + text.size() || note < 0 || note > HighestMidiNote)
        return std::nullopt;
    return note;
}

// Takes away whatever role the key has, so that a caller can give it a new one. An empty octave
// slot equals no scan code and is left alone.
void dropKey(ComputerKeyMap& map, std::uint32_t scanCode) {
    std::erase_if(map.keys, [scanCode](const ComputerKeyMap::Key& key) { return key.scanCode == scanCode; });
    if (map.octaveDown == scanCode)
        map.octaveDown.reset();
    if (map.octaveUp == scanCode)
        map.octaveUp.reset();
}

} // namespace

ComputerKeyMap ComputerKeyMap::standard() {
    // The standard map is whichever preset stands first, so reordering KeyMapPresets changes it.
    return KeyMapPresets.front().map();
}

std::optional<std::int32_t> ComputerKeyMap::noteOf(std::uint32_t scanCode) const {
    const auto key = std::ranges::find(keys, scanCode, &Key::scanCode);
    return key == keys.end() ? std::nullopt : std::optional(key->note);
}

OctaveShifts ComputerKeyMap::octaveShifts() const {
    // std::ranges::minmax() must not be given an empty range.
    if (keys.empty())
        return {};
    const auto [lowest, highest] = std::ranges::minmax(keys, {}, &Key::note);
    // Both ends start at 0 and only move outwards, so lowest <= 0 <= highest holds, as
    // std::clamp() in ComputerKeys needs.
    OctaveShifts shifts;
    // The highest note limits the way down and the lowest the way up. For notes 48 to 79 and
    // playable keys 35 to 81, three octaves down still leave 79 at 43, while a fourth gives 31;
    // two up put 48 at 72, while a third gives 84. The result is -3 to 2.
    while (highest.note + (shifts.lowest - 1) * OctaveSpan >= LowestNote)
        --shifts.lowest;
    while (lowest.note + (shifts.highest + 1) * OctaveSpan <= HighestNote)
        ++shifts.highest;
    return shifts;
}

bool ComputerKeyMap::holds(std::uint32_t scanCode) const {
    // The last test asks whether there is a note, not whether it is nonzero, so a key mapped to
    // note 0 counts as held.
    return octaveDown == scanCode || octaveUp == scanCode || noteOf(scanCode);
}

ComputerKeyMap KeyMapPreset::map() const {
    ComputerKeyMap map;
    // Each key name in a preset must be one scanCodeNamed() knows, since its result is
    // dereferenced unchecked.
    for (const PresetKey& key : keys)
        map.keys.push_back({*scanCodeNamed(key.key), key.note});
    map.octaveDown = scanCodeNamed(octaveDown);
    map.octaveUp = scanCodeNamed(octaveUp);
    return map;
}

const KeyMapPreset* keyMapPreset(std::string_view name) {
    const auto* preset = std::ranges::find(KeyMapPresets, name, &KeyMapPreset::name);
    // The pointer leads into the constant preset table, so nobody owns or frees it; null means
    // that no preset has the name.
    return preset == KeyMapPresets.end() ? nullptr : preset;
}

KeyMapParse parseKeyMap(const QByteArray& text) {
    if (text.size() > MaxKeyMapFileSize)
        return {
            {},
            0,
            QCoreApplication::translate("ComputerKeyMap", "is larger than %1 KiB, too large for a key map")
                .arg(MaxKeyMapFileSize / 1024)};
    ComputerKeyMap map;
    std::vector<std::pair<std::uint32_t, int>> named; // each key named so far, with its line
    bool octaveDownSeen = false;
    bool octaveUpSeen = false;
    int number = 0;
    // Each round cuts one line off the front of `rest`. A newline at the very end leaves `rest`
    // empty and so starts no further line.
    for (QByteArrayView rest = text; !rest.isEmpty();) {
        ++number;
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        // Lines may end in CR LF; a CR left here would be refused below as a control character.
        if (line.endsWith('\r'))
            line.chop(1);
        const auto badLine = [number](QString error) { return KeyMapParse{{}, number, std::move(error)}; };
        if (line.size() > MaxKeyMapLineLength)
            return badLine(
                QCoreApplication::translate("ComputerKeyMap", "the line is longer than %1 characters")
                    .arg(MaxKeyMapLineLength));
        // Cut after the length check and before the next one: a comment counts towards the line's
        // length but may hold control characters.
        if (const qsizetype comment = line.indexOf('#'); comment >= 0)
            line.truncate(comment);
        // Where char is signed, the bytes of UTF-8 letters are negative and would pass for control
        // characters without the cast.
        if (std::ranges::any_of(line, [](char c) {
                const auto byte = static_cast<unsigned char>(c);
                return (byte < ' ' && byte != '\t') || byte == 0x7f;
            }))
            return badLine(
                QCoreApplication::translate("ComputerKeyMap", "the line holds a control character"));
        const QList<QByteArrayView> words = wordsOf(line);
        if (words.isEmpty())
            continue;
        if (words.size() != 2)
            return badLine(QCoreApplication::translate("ComputerKeyMap",
                                                       "expected a key name and a note, or octave-down or "
                                                       "octave-up and a key name"));
        // The first word decides the form: "AB01 48" has the key first, "octave-down KPSU" has it
        // second.
        const bool down = viewOf(words[0]) == OctaveDownWord;
        const bool up = viewOf(words[0]) == OctaveUpWord;
        const QByteArrayView keyWord = down || up ? words[1] : words[0];
        const std::optional<std::uint32_t> scanCode = scanCodeNamed(viewOf(keyWord));
        if (!scanCode)
            return badLine(
                QCoreApplication::translate("ComputerKeyMap", "%1 is no key name").arg(quoted(keyWord)));
        // Note lines and octave lines share this list, so a key cannot both play a note and shift
        // the octave.
        if (const auto before = std::ranges::find(named, *scanCode, &std::pair<std::uint32_t, int>::first);
            before != named.end())
            return badLine(
                QCoreApplication::translate("ComputerKeyMap", "%1 is named twice, here and on line %2")
                    .arg(QString::fromLatin1(keyWord))
                    .arg(before->second));
        named.emplace_back(*scanCode, number);
        if (down || up) {
            bool& seen = down ? octaveDownSeen : octaveUpSeen;
            // Reached when a second line for the same shift names a different key; the same key
            // again was refused above.
            if (seen)
                return badLine(QCoreApplication::translate("ComputerKeyMap", "a second %1 line")
                                   .arg(QString::fromLatin1(words[0])));
            seen = true;
            (down ? map.octaveDown : map.octaveUp) = *scanCode;
            continue;
        }
        const std::optional<std::int32_t> note = noteIn(words[1]);
        if (!note)
            return badLine(
                QCoreApplication::translate("ComputerKeyMap", "note %1 is not a number from 0 to 127")
                    .arg(quoted(words[1])));
        map.keys.push_back({*scanCode, *note});
    }
    return {std::move(map), 0, {}};
}

QByteArray formatKeyMap(const ComputerKeyMap& map) {
    QByteArray text = "# Velorin computer keys: one \"KEY NOTE\" line per key, KEY as xkbcommon names it\n";
    const auto octaveLine = [&text](std::string_view word, const std::optional<std::uint32_t>& scanCode) {
        // An unset octave key, or one without a name, writes no line.
        if (const NamedKey* key = scanCode ? namedKey(*scanCode) : nullptr)
            text.append(word.data(), static_cast<qsizetype>(word.size()))
                .append(' ')
                .append(key->name.data(), static_cast<qsizetype>(key->name.size()))
                .append('\n');
    };
    octaveLine(OctaveDownWord, map.octaveDown);
    octaveLine(OctaveUpWord, map.octaveUp);
    // The order is kept because it carries meaning: the last key of a note is the one its label
    // names, and comparing maps compares the order too.
    for (const ComputerKeyMap::Key& key : map.keys) {
        if (const NamedKey* named = namedKey(key.scanCode))
            text.append(named->name.data(), static_cast<qsizetype>(named->name.size()))
                .append(' ')
                .append(QByteArray::number(key.note))
                .append('\n');
    }
    return text;
}

KeyMapEditor::KeyMapEditor(ComputerKeyMap map, LabelOf labelOf)
    : map_(std::move(map))
    , labelOf_(std::move(labelOf)) {}

std::optional<QString> KeyMapEditor::assignKey(std::int32_t note, std::uint32_t scanCode) {
    if (!namedKey(scanCode) || note < 0 || note > HighestMidiNote)
        return std::nullopt;
    ComputerKeyMap changed = map_;
    // A key that moves keeps its place in the map; a new one comes last, the one its note's label names.
    if (const auto key = std::ranges::find(changed.keys, scanCode, &ComputerKeyMap::Key::scanCode);
        key != changed.keys.end()) {
        key->note = note;
    } else {
        // The key is not in `keys` here, so this can only clear an octave shift it had.
        dropKey(changed, scanCode);
        changed.keys.push_back({scanCode, note});
    }
    QString said =
        QCoreApplication::translate("ComputerKeyMap", "%1 plays %2").arg(labelOfKey(scanCode)).arg(note);
    // `said` is copied, as the caller gets the words even when step() finds nothing changed.
    step(std::move(changed), said);
    return said;
}

QString KeyMapEditor::clearNote(std::int32_t note) {
    ComputerKeyMap changed = map_;
    // Removes every key of the note, however many there are; octave keys stay.
    std::erase_if(changed.keys, [note](const ComputerKeyMap::Key& key) { return key.note == note; });
    QString said = QCoreApplication::translate("ComputerKeyMap", "No key plays %1").arg(note);
    step(std::move(changed), said);
    return said;
}

std::optional<QString> KeyMapEditor::setOctaveKey(bool up, std::uint32_t scanCode) {
    if (!namedKey(scanCode))
        return std::nullopt;
    ComputerKeyMap changed = map_;
    // Must come before the new role is set, or it would clear that as well. If the key did the
    // opposite shift, that shift is left without a key; the key that did this shift until now
    // loses its role.
    dropKey(changed, scanCode);
    (up ? changed.octaveUp : changed.octaveDown) = scanCode;
    QString said = up ? QCoreApplication::translate("ComputerKeyMap", "%1 shifts the octave up")
                            .arg(labelOfKey(scanCode))
                      : QCoreApplication::translate("ComputerKeyMap", "%1 shifts the octave down")
                            .arg(labelOfKey(scanCode));
    step(std::move(changed), said);
    return said;
}

std::optional<QString> KeyMapEditor::undo() {
    if (undo_.empty())
        return std::nullopt;
    // Moved out first, since pop_back() destroys the entry.
    Step last = std::move(undo_.back());
    undo_.pop_back();
    map_ = std::move(last.before);
    return QCoreApplication::translate("ComputerKeyMap", "Undone: %1").arg(last.said);
}

QString KeyMapEditor::labelOfKey(std::uint32_t scanCode) const {
    // Calling an empty std::function would throw, so an editor made without `labelOf` falls back
    // to key names.
    const QString label = labelOf_ ? labelOf_(scanCode) : QString();
    if (!label.trimmed().isEmpty())
        return label;
    // A key that prints nothing in this layout is told by its place's name.
    const NamedKey* key = namedKey(scanCode);
    return key ? QString::fromLatin1(key->name.data(), static_cast<qsizetype>(key->name.size())) : QString();
}

void KeyMapEditor::step(ComputerKeyMap changed, QString said) {
    // A step that changes nothing is still told, but leaves nothing to undo.
    if (changed == map_)
        return;
    // map_ is moved from here and valid again only after the next line.
    undo_.push_back({std::move(map_), std::move(said)});
    map_ = std::move(changed);
}
