/*
 * Builds the lines that list a piece's parts, each ended by a newline. Part index, track and
 * channel are held from 0 and shown from 1, and note numbers become letters with octaves.
 */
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
    // simplified() already turns tabs and line ends into single spaces, so the loop only has to
    // replace what still cannot be printed.
    QString text = QString::fromUtf8(name).simplified();
    for (QChar& c : text)
        if (!c.isPrint())
            c = QChar(u'?');
    return text;
}

} // namespace

QString noteName(int note) {
    // Note 60 gives 60 % 12 = 0, "C", and 60 / 12 - 1 = 4, so "C4"; note 0 is "C-1". The note must
    // not be negative, as the remainder indexes the table.
    return QString::fromLatin1(NoteLetters[std::size_t(note % notesInOctave)]) +
           QString::number(note / notesInOctave - 1);
}

QString describePart(int number, const MidiPart& part) {
    const QString name = shownName(part.name);
    // A negative program means the part has none, and has to be caught before it is used as an
    // index.
    const QString instrument =
        part.program < 0
            ? QCoreApplication::translate("PartList", "no program change")
            : QString::fromUtf8(GeneralMidiPrograms[std::size_t(part.program)].data(),
                                qsizetype(GeneralMidiPrograms[std::size_t(part.program)].size()));
    const int notes = int(part.notes);
    const QString count = notes == 1 ? QCoreApplication::translate("PartList", "1 note")
                                     : QCoreApplication::translate("PartList", "%1 notes").arg(notes);
    // In one pass: a name may hold "%1" of its own.
    return QCoreApplication::translate("PartList", "%1  %2  channel %3  %4  %5  %6-%7")
        .arg(QString::number(number),
             name.isEmpty() ? QCoreApplication::translate("PartList", "(track %1)").arg(part.track + 1)
                            : name,
             QString::number(part.channel + 1), instrument, count, noteName(part.lowest),
             noteName(part.highest));
}

QString describeParts(const MidiPiece& piece) {
    QString lines;
    for (std::size_t i = 0; i < piece.parts.size(); ++i)
        lines += describePart(int(i) + 1, piece.parts[i]) + '\n';
    return lines;
}
