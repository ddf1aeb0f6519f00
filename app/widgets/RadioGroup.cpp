/*
 * Lays out two exclusive radio buttons in a captioned frame and makes them act as one stop for the
 * keyboard. A button group, with the ids 0 and 1, holds the choice; each toggle it reports resets
 * which button Tab can reach. The frame also filters the events of both buttons, so that arrow
 * keys go through the group rather than through a button's own handling.
 */
#include "app/widgets/RadioGroup.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QRadioButton>
#include <QResizeEvent>

#include <algorithm>

RadioGroup::RadioGroup(const QString& caption, const QString& item0, const QString& item1, int checked,
                       QWidget* parent)
    : QGroupBox(caption, parent)
    , buttons_(new QButtonGroup(this)) {
    setAccessibleName(caption.trimmed());
    const QString texts[2] = {item0, item1};
    for (int index = 0; index < 2; ++index) {
        auto* button = new QRadioButton(texts[index], this);
        buttons_->addButton(button, index);
        button->installEventFilter(this);
    }
    // `checked` has to be 0 or 1: the group has no button for another id and would return null
    // here.
    buttons_->button(checked)->setChecked(true);
    // Connected after the first setChecked(), so the tab stops are set once by hand below.
    connect(buttons_, &QButtonGroup::idToggled, this, &RadioGroup::updateTabStops);
    updateTabStops();
}

int RadioGroup::ItemIndex() const {
    return buttons_->checkedId();
}

QRadioButton* RadioGroup::item(int index) const {
    return static_cast<QRadioButton*>(buttons_->button(index));
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    // Two columns below the caption, each item filling its column.
    constexpr int margin = 8;
    constexpr int top = 14;
    // At a width of 200 each column is (200 - 16) / 2 = 92 pixels, starting at 8 and 100. A row is
    // at least 16 pixels high, even where a low frame leaves less.
    const int columnWidth = (width() - 2 * margin) / 2;
    const int rowHeight = std::max(16, height() - top - 4);
    for (int index = 0; index < 2; ++index)
        item(index)->setGeometry(margin + index * columnWidth, top, columnWidth, rowHeight);
}

void RadioGroup::updateTabStops() {
    for (QAbstractButton* button : buttons_->buttons())
        button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

bool RadioGroup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QGroupBox::eventFilter(watched, event);
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down: {
        // With two items, the next item in either direction is the other one.
        QRadioButton* other = item(1 - buttons_->id(static_cast<QAbstractButton*>(watched)));
        // The exclusive group unchecks the watched button, and the toggles move the tab stop here
        // before the focus follows.
        other->setChecked(true);
        other->setFocus(Qt::OtherFocusReason);
        return true;
    }
    default:
        return QGroupBox::eventFilter(watched, event);
    }
}
