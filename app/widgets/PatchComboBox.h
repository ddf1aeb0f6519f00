#pragma once

#include <QComboBox>

// The editable instrument box. Its list is the fixed instrument list and never changes. changed()
// reports a new choice:
// - a pick from the list with the mouse or the keys, once the text shows the item's text;
// - typing: the first item, in list order, whose text begins with the typed text (ignoring case) is
//   selected and the text is completed with the rest of its text, selected so that further typing
//   replaces it; reported only when another item became selected;
// - no item matching the typed text, Backspace or any other edit: no item selected, always reported.
// Enter and leaving the box select nothing and add nothing to the list. The mouse wheel picks
// nothing: scrolling over the window must not change the instrument.
class PatchComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit PatchComboBox(QWidget* parent);

    // Shows the item that plays `program`, or no item (and no text) when the list does not offer it.
    // Reports nothing: the program is already chosen.
    void showProgram(int program);

signals:
    void changed();

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void textEdited(bool typed);
    int firstItemStartingWith(const QString& text) const;
};
