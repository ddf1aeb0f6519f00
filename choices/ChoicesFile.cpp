/*
 * Turns a map of choices into INI text and back, and keeps that text in a file without letting the
 * caller wait long for the disk. On the way out, ChoicesStore::set() changes the map in memory and
 * posts a copy of it to the write queue, whose job formats the text and replaces the file. On the
 * way in, load() has a worker read and parse the file, and takes the result if it comes before the
 * deadline. The escaping and unescaping functions are two halves of one format, so a change to one
 * needs its match in the other.
 */
#include "choices/ChoicesFile.h"

#include "midi/FileDescriptor.h"
#include "midi/ReplacingFile.h"
#include "midi/Report.h"

#include <QFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// QSettings puts the keys of no group under this heading.
constexpr QLatin1StringView generalGroup{"General"};

// Spelled-out ranges do not depend on the locale, and they refuse bytes above 0x7f whether char is
// signed or not.
bool isKeyCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

// all_of() is true for an empty range, so emptiness is tested apart: "[]" and "=value" must not
// pass.
bool isKeyWord(QByteArrayView word) {
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), isKeyCharacter);
}

// Shared by the writer and the reader, so that both agree on where a \x escape ends.
bool isHexDigit(char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A value as QSettings writes a string: C-like escapes, control characters as \x escapes (a hex digit
// right after one escaped too, since a reader takes every hex digit that follows), the rest as UTF-8,
// and quotes around a value with ';', ',' or '=' or a space at either end. A leading '@' is doubled:
// QSettings reads "@..." as a typed value.
QByteArray escapedValue(const QString& value) {
    // NUL is written as an octal escape, so unescapedValue() reads it through its digit loop and
    // not through its table.
    static constexpr std::array<std::pair<char16_t, const char*>, 10> named{{{u'\0', "\\0"},
                                                                             {u'\a', "\\a"},
                                                                             {u'\b', "\\b"},
                                                                             {u'\f', "\\f"},
                                                                             {u'\n', "\\n"},
                                                                             {u'\r', "\\r"},
                                                                             {u'\t', "\\t"},
                                                                             {u'\v', "\\v"},
                                                                             {u'"', "\\\""},
                                                                             {u'\\', "\\\\"}}};
    const QString text = value.startsWith('@') ? '@' + value : value;
    QString result; // escapes are ASCII: the whole is encoded at the end, surrogate pairs intact
    bool needsQuotes = false;
    bool escapeNextIfHex = false;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        // The flag stays set after a digit is escaped, since the new \x escape would swallow the
        // next digit as well: U+0001 followed by "ab" becomes \x1\x61\x62. The first character
        // that is not a hex digit clears it.
        if (escapeNextIfHex && isHexDigit(c)) {
            result += "\\x" + QString::number(c, 16);
            continue;
        }
        escapeNextIfHex = false;
        const auto* escape = std::ranges::find(named, c, &std::pair<char16_t, const char*>::first);
        if (escape != named.end()) {
            result += QLatin1StringView(escape->second);
            // Of the named escapes, \0 alone is read as a run of digits: without this, NUL
            // followed by "1" would come back as the single character \01.
            escapeNextIfHex = c == u'\0';
        } else if (c <= 0x1f) {
            result += "\\x" + QString::number(c, 16);
            escapeNextIfHex = true;
        } else {
            result += qc;
        }
    }
    // parseChoices() trims the text after '=', so a bare space at either end would be lost. Quotes
    // inside the value are already escaped here, which leaves the outer pair as the only bare
    // ones.
    if (needsQuotes || result.startsWith(' ') || result.endsWith(' '))
        result = '"' + result + '"';
    return result.toUtf8();
}

// Reverses escapedValue(), as QSettings reads a string: quotes group, backslash escapes. `raw` has no
// space at either end. Nothing when an escape is unknown or a quote is left open.
std::optional<QString> unescapedValue(QStringView raw) {
    // \' is accepted here although escapedValue() writes that character bare.
    static constexpr std::array<std::pair<char16_t, char16_t>, 10> named{{{u'a', u'\a'},
                                                                          {u'b', u'\b'},
                                                                          {u'f', u'\f'},
                                                                          {u'n', u'\n'},
                                                                          {u'r', u'\r'},
                                                                          {u't', u'\t'},
                                                                          {u'v', u'\v'},
                                                                          {u'"', u'"'},
                                                                          {u'\\', u'\\'},
                                                                          {u'\'', u'\''}}};
    QString result;
    bool quoted = false;
    const qsizetype size = raw.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = raw[i++];
        // A bare quote only toggles the state and is dropped, so a"b c"d reads as ab cd. An
        // escaped quote does not get here, because the backslash branch below consumes it.
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c != '\\') {
            result += c;
            continue;
        }
        // A backslash at the very end has nothing to escape.
        if (i >= size)
            return std::nullopt;
        const char16_t e = raw[i++].unicode();
        const auto* escape = std::ranges::find(named, e, &std::pair<char16_t, char16_t>::first);
        if (escape != named.end()) {
            result += QChar(escape->second);
            continue;
        }
        const bool hex = e == 'x';
        if (!hex && !(e >= '0' && e <= '7'))
            return std::nullopt;
        const auto isDigit = [hex](char16_t d) { return hex ? isHexDigit(d) : d >= '0' && d <= '7'; };
        // For \x the digits are still to come; for an octal escape, e is itself the first digit.
        // \101 starts at 1, then gives 1 * 8 + 0 = 8 and 8 * 8 + 1 = 65, which is 'A'.
        char32_t code = hex ? 0 : e - '0';
        while (i < size && isDigit(raw[i].unicode())) {
            // Reading a single digit in base 16 is right for octal too, as isDigit has already
            // limited it to 0 to 7.
            code = code * (hex ? 16 : 8) + raw.mid(i++, 1).toUInt(nullptr, 16);
            // Tested after each digit, so a long run of digits cannot overflow code, and the cast
            // to char16_t below loses nothing.
            if (code > 0xffff)
                return std::nullopt;
        }
        result += QChar(static_cast<char16_t>(code));
    }
    if (quoted)
        return std::nullopt;
    // Undoes the doubling done on writing: "@@x" is the text "@x", while a single '@' is refused.
    if (result.startsWith('@')) {
        if (!result.startsWith("@@"))
            return std::nullopt; // a typed value, which no choice is
        result.remove(0, 1);
    }
    return result;
}

// strerror() answers in the locale's encoding, hence the local 8-bit conversion.
QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Removes the temporary files that writes held up by a disk until the program ended left beside
// `target`; one younger than a minute may be another Velorin's, still writing.
void removeLeftTemporaries(const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    const std::string name = target.filename().string();
    std::error_code error;
    // Taken from the file clock, so that it can be compared with last_write_time(). A temporary
    // last written 70 seconds ago goes, one written 40 seconds ago stays.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    for (const fs::directory_entry& entry : fs::directory_iterator(target.parent_path(), error)) {
        if (ReplacingFile::isTemporaryOf(entry.path().filename().string(), name) &&
            entry.is_regular_file(error) && entry.last_write_time(error) < old)
            fs::remove(entry.path(), error);
    }
}

} // namespace

// Splits each key at its first '/': "output/kind" becomes the line kind=... under [output], and a
// key without a slash goes under [General]. Keys are written as they come, so they must consist of
// the characters isKeyCharacter() takes, with one slash at most; parseChoices() would refuse the
// whole file otherwise. An empty map gives an empty text.
QByteArray formatChoices(const ChoiceMap& choices) {
    std::map<QByteArray, std::vector<std::pair<QByteArray, QByteArray>>> groups;
    for (const auto& [key, value] : choices) {
        // Without a slash this is -1, and mid(slash + 1) below then takes the whole key.
        const qsizetype slash = key.indexOf('/');
        const QByteArray group = slash < 0 ? QByteArray(generalGroup.data()) : key.left(slash).toLatin1();
        groups[group].emplace_back(key.mid(slash + 1).toLatin1(), escapedValue(value));
    }
    QByteArray text;
    for (const auto& [group, lines] : groups) {
        if (!text.isEmpty())
            text += '\n';
        text += '[' + group + "]\n";
        for (const auto& [key, value] : lines)
            text += key + '=' + value + '\n';
    }
    return text;
}

// All or nothing: one bad line discards the choices already collected, so a caller does not get
// half of a damaged file. An empty text is valid and gives an empty map.
std::optional<ChoiceMap> parseChoices(const QByteArray& text) {
    if (text.contains('\0'))
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts when its result is turned into a QString, so the type must be named
    // here: with auto, hasError() would be asked before anything was decoded.
    const QString decoded = utf8(text);
    if (utf8.hasError())
        return std::nullopt;
    ChoiceMap choices;
    std::optional<QString> group;
    for (QStringView line : QStringView(decoded).split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#'))
            continue;
        if (trimmed.startsWith('[')) {
            // A character outside Latin-1 turns into '?', which is no key character, so
            // isKeyWord() refuses the name.
            const QByteArray name = trimmed.mid(1, trimmed.size() - 2).toLatin1();
            if (!trimmed.endsWith(']') || !isKeyWord(name))
                return std::nullopt;
            group = QString::fromLatin1(name);
            continue;
        }
        // The first '=' ends the key; later ones belong to the value. A line without '=' gives -1,
        // which max() turns into an empty key, and the test below refuses the line.
        const qsizetype equals = trimmed.indexOf('=');
        const QByteArray key = trimmed.left(std::max<qsizetype>(equals, 0)).trimmed().toLatin1();
        if (!group || equals < 0 || !isKeyWord(key))
            return std::nullopt;
        const std::optional<QString> value = unescapedValue(trimmed.mid(equals + 1).trimmed());
        if (!value)
            return std::nullopt;
        const QString name = QString::fromLatin1(key);
        // Puts back the key that formatChoices() split, without a prefix for [General]. When a key
        // comes twice, the last one wins.
        choices[*group == generalGroup ? name : *group + '/' + name] = *value;
    }
    return choices;
}

ChoicesRead readChoicesFile(const QString& path) {
    // Non-blocking: a FIFO put there would otherwise wait for a writer for ever.
    const FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) {
        if (errno == ENOENT)
            return {};
        return {{}, "cannot be read (" + systemError(errno) + ")"};
    }
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    struct stat status {};
    if (fstat(file.get(), &status) != 0)
        return {{}, "cannot be read (" + systemError(errno) + ")"};
    if (S_ISDIR(status.st_mode))
        return {{}, "cannot be read (it is a folder)"};
    if (!S_ISREG(status.st_mode))
        return {{}, "cannot be read (it is not a plain file)"};
    if (status.st_size > MaxChoicesFileSize)
        return {{}, QString("are not a choices file (%1 bytes)").arg(status.st_size)};
    // One byte more than the limit, to notice a file that grew after fstat(): 16385 bytes read
    // means more than the 16384 allowed.
    QByteArray text(MaxChoicesFileSize + 1, Qt::Uninitialized);
    qsizetype length = 0;
    while (length < text.size()) {
        // read() may return less than was asked for, so the loop goes on until the end of the file
        // (0) or a full buffer.
        const ssize_t got =
            ::read(file.get(), text.data() + length, static_cast<size_t>(text.size() - length));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {{}, "cannot be read (" + systemError(errno) + ")"};
        if (got == 0)
            break;
        length += got;
    }
    if (length > MaxChoicesFileSize)
        return {{}, QString("are not a choices file (more than %1 bytes)").arg(MaxChoicesFileSize)};
    text.truncate(length);
    std::optional<ChoiceMap> choices = parseChoices(text);
    if (!choices)
        return {{}, "are damaged"};
    return {std::move(*choices), {}};
}

QString writeChoicesFile(const QString& path, const ChoiceMap& choices) {
    namespace fs = std::filesystem;
    // A link (to a folder of kept settings, say) stays a link: what it points to is replaced, made if
    // it is not there yet.
    const fs::path target = ReplacingFile::target(QFile::encodeName(path).toStdString());
    const fs::path folder = target.parent_path();
    if (const std::string problem = ReplacingFile::makeFolderOf(target); !problem.empty())
        return QString::fromLocal8Bit(problem.c_str());
    // Mode 0600: only the owner may read or write the choices.
    ReplacingFile file(target.string(), 0600);
    if (file.fd() < 0)
        return QString("cannot write in %1 (%2)")
            .arg(QFile::decodeName(folder.c_str()), systemError(file.openError()));
    const QByteArray text = formatChoices(choices);
    if (const int cause = file.writeAll(text.constData(), static_cast<std::size_t>(text.size())); cause != 0)
        return systemError(cause);
    if (const int cause = file.commit(); cause != 0)
        return systemError(cause);
    // Reached only after a successful commit; a failed write leaves old temporaries to a later
    // one.
    removeLeftTemporaries(target);
    return {};
}

// The messages are built from path_, not from the parameter, which has been moved from. That
// relies on path_ being declared before writes_. lastProblem_ starts as an empty text, meaning no
// problem.
ChoicesStore::ChoicesStore(QString path)
    : path_(std::move(path))
    , lastProblem_(std::make_shared<QString>())
    , writes_("cannot save the choices in " + QFile::encodeName(path_).toStdString() +
                  ": no thread to write them; the next start will not remember them",
              "the choices could not be saved in " + QFile::encodeName(path_).toStdString() +
                  " in time (the disk does not answer); the next start may not remember the last of them") {}

ChoicesStore::~ChoicesStore() = default;

ChoicesRead ChoicesStore::load(Clock::time_point deadline) {
    // Cleared first, so that each failure below leaves the store empty.
    choices_.clear();
    if (path_.isEmpty())
        return {};
    // The worker holds its own share of the result and a copy of the path: a read that finishes
    // after the deadline still has valid memory to write to.
    auto read = std::make_shared<ChoicesRead>();
    std::unique_ptr<DeadlineWorker> reader;
    try {
        reader = std::make_unique<DeadlineWorker>([read, path = path_] { *read = readChoicesFile(path); });
    } catch (const std::system_error&) {
        return {{}, "cannot be read (no thread to read them)"};
    }
    // Until this returns true the worker may still be writing to *read, so the result must not be
    // touched before.
    if (!reader->waitUntil(deadline))
        return {{}, "could not be read in time"};
    choices_ = read->choices;
    return *read;
}

// The map in memory changes even when there is no path to write to. The queued job gets a copy of
// the map, so later changes do not touch a write in progress.
void ChoicesStore::set(std::initializer_list<std::pair<QString, QString>> changes) {
    for (const auto& [key, value] : changes)
        choices_[key] = value;
    if (path_.isEmpty())
        return;
    // Queued as one file: a write not yet begun gives way to the newer choices. A problem is said
    // once, until another one comes or the file is written again.
    writes_.post(
        [path = path_, choices = choices_, lastProblem = lastProblem_] {
            // The same failure twice gives one line; success stores an empty text, so that failure
            // is reported again if it comes back later.
            const QString problem = writeChoicesFile(path, choices);
            if (!problem.isEmpty() && problem != *lastProblem)
                report("cannot save the choices in %s: %s; the next start will not remember them",
                       QFile::encodeName(path).constData(), problem.toLocal8Bit().constData());
            *lastProblem = problem;
        },
        "choices");
}
