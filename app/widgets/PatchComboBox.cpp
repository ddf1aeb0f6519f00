#include "app/widgets/PatchComboBox.h"

#include "midi/Instruments.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

#include <functional>
#include <utility>

namespace {

// The box's text field. Each user edit is reported once the event that made it has been handled,
// so the box can select and complete without reaching into the field's own key handling. The box
// hands real keystrokes to the field by calling event() directly, which this sees as well.
class TypeAheadEdit final : public QLineEdit {
public:
    TypeAheadEdit(std::function<void(bool typed)> edited, QWidget* parent)
        : QLineEdit(parent)
        , edited_(std::move(edited)) {
        connect(this, &QLineEdit::textEdited, this, [this] { textEdited_ = true; });
    }

protected:
    bool event(QEvent* event) override {
        const bool typed = typesText(event);
        // Events can nest inside QLineEdit::event(); each reports its own edit.
        const bool outer = std::exchange(textEdited_, false);
        const bool result = QLineEdit::event(event);
        if (std::exchange(textEdited_, outer))
            edited_(typed);
        return result;
    }

private:
    static bool typesText(const QEvent* event) {
        if (event->type() != QEvent::KeyPress)
            return false;
        const QString text = static_cast<const QKeyEvent*>(event)->text();
        return !text.isEmpty() && text.front().isPrint();
    }

    std::function<void(bool typed)> edited_;
    bool textEdited_ = false;
};

} // namespace

PatchComboBox::PatchComboBox(QWidget* parent)
    : QComboBox(parent) {
    // Read by its purpose, the instrument it shows being its value (see AccessibleControls).
    setAccessibleName(QStringLiteral("Instrument"));
    setLineEdit(new TypeAheadEdit([this](bool typed) { textEdited(typed); }, this));
    // Qt's completer completes the text without selecting the item; the box does its own type-ahead.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    // Enter and losing the focus would otherwise select an item whose text matches, unreported.
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    setMaxVisibleItems(21);
    // One insertion into the model rather than 104, each with its own signals and size update.
    QStringList names;
    names.reserve(static_cast<qsizetype>(InstrumentNames.size()));
    for (std::string_view name : InstrumentNames)
        names.append(QString::fromLatin1(name));
    addItems(names);
    connect(this, &QComboBox::activated, this, &PatchComboBox::changed);
}

void PatchComboBox::textEdited(bool typed) {
    QLineEdit* edit = lineEdit();
    const QString text = edit->text();
    const int item = typed ? firstItemStartingWith(text) : -1;
    if (item >= 0) {
        const bool itemChanged = item != currentIndex();
        setCurrentIndex(item);
        const QString completed = text + itemText(item).mid(text.size());
        edit->setText(completed);
        edit->setSelection(text.size(), completed.size() - text.size());
        if (itemChanged)
            emit changed();
        return;
    }
    // Deselecting shows the empty text of "no item"; the user's text and cursor stay.
    const int cursor = edit->cursorPosition();
    setCurrentIndex(-1);
    edit->setText(text);
    edit->setCursorPosition(cursor);
    emit changed();
}

void PatchComboBox::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

int PatchComboBox::firstItemStartingWith(const QString& text) const {
    for (int i = 0; i < count(); ++i) {
        if (itemText(i).startsWith(text, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

void PatchComboBox::showProgram(int program) {
    const int item = itemForProgram(program);
    if (item < 0) {
        setCurrentIndex(-1);
        setEditText(QString());
    } else if (item != currentIndex()) {
        setCurrentIndex(item);
    }
}
