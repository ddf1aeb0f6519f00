#pragma once

#include "keyboard/KeyLights.h"
#include "midi/MidiChannel.h"

#include <QList>

// The notes whose keys the picture shows held, lowest first.
inline QList<int> litNotes(const KeyLights& lights) {
    QList<int> lit;
    for (int note = LowestNote; note <= HighestNote; ++note) {
        if (lights.lit(note))
            lit << note;
    }
    return lit;
}
