/*
 * An editable box that reports the user's choice of an item through changed().
 */
#include "PatchComboBox.h"

#include <QLineEdit>

PatchComboBox::PatchComboBox(QWidget* parent)
    : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(21);
    connect(this, &QComboBox::activated, this, &PatchComboBox::changed);
}
