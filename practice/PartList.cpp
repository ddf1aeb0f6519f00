#include "practice/PartList.h"

#include "midi/GeneralMidi.h"

#include <QCoreApplication>

#include <array>

namespace {

constexpr std::array<const char*, 12> NoteLetters{"C",  "C#", "D",  "D#", "E",  "F",
                                                  "F#", "G",  "G#", "A",  "A#", "B"};
constexpr int notesInOctave = 12;

// A track's name as a line can show it: the file may hold any bytes, tabs and line ends among them.
QString shownName(const std::string& name) {
    QString text = QString::fromUtf8(name).simplified();
    for (QChar& c : text)
        if (!c.isPrint())
            c = QChar(u'?');
    return text;
}

} // namespace

QString noteName(int note) {
    return QString::fromLatin1(NoteLetters[std::size_t(note % notesInOctave)]) +
           QString::number(note / notesInOctave - 1);
}

QString describePart(int number, const MidiPart& part) {
    const QString name = shownName(part.name);
    const QString instrument =
        part.program < 0
            ? QCoreApplication::translate("PartList", "no program change")
            : QString::fromUtf8(GeneralMidiPrograms[std::size_t(part.program)].data(),
                                qsizetype(GeneralMidiPrograms[std::size_t(part.program)].size()));
    return QCoreApplication::translate("PartList", "%1  %2  channel %3  %4  %n notes  %5-%6", nullptr,
                                       int(part.notes))
        // In one pass: a name may hold "%1" of its own.
        .arg(QString::number(number),
             name.isEmpty() ? QCoreApplication::translate("PartList", "(track %1)").arg(part.track + 1)
                            : name,
             QString::number(part.channel + 1), instrument, noteName(part.lowest), noteName(part.highest));
}

QString describeParts(const MidiPiece& piece) {
    QString lines;
    for (std::size_t i = 0; i < piece.parts.size(); ++i)
        lines += describePart(int(i) + 1, piece.parts[i]) + '\n';
    return lines;
}
