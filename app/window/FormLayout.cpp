/*
 * Builds the main window's controls at fixed pixel positions. Small helpers name, place and colour
 * a widget; layOutForm creates the controls through them and stores each in the form, and
 * chainTabOrder links them for the Tab key afterwards, so it needs layOutForm to have run. A group
 * box has to be made before the controls inside it, which take it as their parent and count their
 * positions from its corner. Qt's parent ownership frees the widgets, so nothing here deletes
 * them.
 */
#include "app/window/FormLayout.h"

#include "app/widgets/PatchComboBox.h"
#include "app/widgets/PushButton.h"
#include "app/widgets/RadioGroup.h"
#include "app/widgets/TrackBar.h"
#include "app/window/KeyboardImage.h"
#include "app/window/Unit1.h"
#include "keyboard/KeyboardPicture.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>

#include <algorithm>

namespace {

// From back to front the greys get lighter: window, group boxes, then the fields to type in.
const QColor windowColour(125, 129, 145);
const QColor panelColour(171, 173, 184);
const QColor fieldColour(207, 208, 214);

// Changes one role in a copy of the widget's own palette, so its other colours stay. Without
// auto-fill a plain child widget would not paint the Window colour, and its parent would show
// through.
void paintBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void paintField(QWidget* widget) {
    QPalette palette = widget->palette();
    // Base is the role text-entry widgets fill behind their text, so unlike paintBackground this
    // needs no auto-fill.
    palette.setColor(QPalette::Base, fieldColour);
    widget->setPalette(palette);
}

// Returns the control with its own type, so a new widget can be created, placed and assigned in
// one expression. The position is relative to the parent: EditInstrument at 81, 20 in GroupBox2 at
// 288, 168 stands at 369, 188 in the window.
template <typename Control>
Control* place(Control* control, const char* name, int left, int top, int width, int height) {
    control->setObjectName(name);
    control->setGeometry(left, top, width, height);
    return control;
}

// Screen readers read a caption as it stands, so they get it without its framing blanks.
QGroupBox* panel(const QString& caption, QWidget* parent) {
    auto* box = new QGroupBox(caption, parent);
    box->setAccessibleName(caption.trimmed());
    paintBackground(box, panelColour);
    return box;
}

QLineEdit* field(const QString& text, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    paintField(edit);
    // The sunken frame and the field colour cover every pixel, so a new number repaints the box
    // alone, not the group box behind it: the play routines update "Key #" at every step.
    edit->setAttribute(Qt::WA_OpaquePaintEvent);
    return edit;
}

// A label as wide as its text in the window font, ending at the pixel column `right` (exclusive), beside
// the edit box it names: assistive technology reads the box by the label's text.
// A glyph may reach past the text's advance (the edge of "#" does), so the ink counts as well.
QLabel* label(const QString& text, const char* name, int right, int top, QLineEdit* buddy) {
    // Shares the edit box's parent, so `right` and `top` use the same coordinates as the box.
    auto* result = new QLabel(text, buddy->parentWidget());
    result->setBuddy(buddy);
    result->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QFontMetrics metrics = result->fontMetrics();
    // QRect's right() is the last column inside the rectangle, so one more makes it a width. With
    // an advance of 40 and ink up to column 40, the label gets 41 pixels; ending at 73, it starts
    // at 32 and its last column is 72.
    const int width = std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right() + 1);
    return place(result, name, right - width, top, width, 13);
}

} // namespace

void showNumber(QLineEdit* edit, std::int32_t value) {
    const QString text = QString::number(value);
    // setText moves the cursor to the end and drops the selection and undo history even for the
    // same text, so an unchanged number is left alone. An empty box differs from every number, so
    // a first 0 does appear.
    if (edit->text() != text)
        edit->setText(text);
}

void layOutForm(TForm1& form) {
    form.setWindowTitle(" Velorin - Revised for Windows 7 - 25 January 2011");
    form.setAccessibleName(form.windowTitle().trimmed());
    form.resize(726, FormHeight);
    paintBackground(&form, windowColour);

    form.ImageKeyboard =
        place(new KeyboardImage(&form), "ImageKeyboard", 16, 16, KeyboardPictureWidth, KeyboardPictureHeight);
    form.GroupBoxVolume = place(panel(" Volume ", &form), "GroupBoxVolume", 288, 256, 257, 49);
    form.TrackBarLoudness =
        place(new TrackBar(100, 100, 10, form.GroupBoxVolume), "TrackBarLoudness", 11, 16, 238, 20);
    // The slider has no caption of its own, so it is announced by its group box's name, already
    // trimmed by panel().
    form.TrackBarLoudness->setAccessibleName(form.GroupBoxVolume->accessibleName());
    form.RadioGroupKeyStrike = place(new RadioGroup(" Key Strike  ", "Click", "Move", 0, &form),
                                     "RadioGroupKeyStrike", 576, 104, 129, 49);
    // RadioGroup is not made through panel(), so it gets the panel colour here.
    paintBackground(form.RadioGroupKeyStrike, panelColour);
    form.ComboBoxPatch = place(new PatchComboBox(&form), "ComboBoxPatch", 568, 16, 145, 21);
    // Clearing the index also clears the edit text, so the starting name has to be set after it.
    // With no entry current, choosing any entry, the first included, counts as a change.
    form.ComboBoxPatch->setCurrentIndex(-1);
    form.ComboBoxPatch->setEditText("Acoustic grand piano");
    paintField(form.ComboBoxPatch);
    form.ButtonQuiet = place(new PushButton(" All Quiet ", &form), "ButtonQuiet", 576, 168, 129, 89);
    form.GroupBoxTempo = place(panel(" Tempo ", &form), "GroupBoxTempo", 16, 256, 257, 49);
    form.TrackBarTempo =
        place(new TrackBar(1000, 780, 100, form.GroupBoxTempo), "TrackBarTempo", 8, 16, 233, 20);
    form.TrackBarTempo->setAccessibleName(form.GroupBoxTempo->accessibleName());
    form.GroupBox1 = place(panel(" Play ", &form), "GroupBox1", 16, 168, 257, 81);
    form.ButtonRandom2 = place(new PushButton("Random 2", form.GroupBox1), "ButtonRandom2", 172, 48, 60, 20);
    form.ButtonPlayScale = place(new PushButton("Scale", form.GroupBox1), "ButtonPlayScale", 24, 16, 60, 20);
    form.ButtonPlayRandom1 =
        place(new PushButton("Random 1", form.GroupBox1), "ButtonPlayRandom1", 172, 16, 60, 20);
    form.GroupBox2 = place(panel(" Data ", &form), "GroupBox2", 288, 168, 257, 81);
    // Program 0 is General MIDI's acoustic grand piano, so this number agrees with the name put in
    // ComboBoxPatch; change both together.
    form.EditInstrument = place(field("0", form.GroupBox2), "EditInstrument", 81, 20, 40, 21);
    // This box and the two image boxes start empty, and stay so until there is a number to show.
    form.EditKey = place(field(QString(), form.GroupBox2), "EditKey", 81, 52, 40, 21);
    form.EditImageX = place(field(QString(), form.GroupBox2), "EditImageX", 185, 20, 40, 21);
    form.EditImageY = place(field(QString(), form.GroupBox2), "EditImageY", 185, 52, 40, 21);
    // Each label ends 8 pixels left of the box it names.
    form.Label4 = label("Instrument #", "Label4", 73, 24, form.EditInstrument);
    form.Label3 = label("Key #", "Label3", 73, 54, form.EditKey);
    form.Label1 = label("Image X", "Label1", 177, 22, form.EditImageX);
    form.Label2 = label("Image Y", "Label2", 177, 54, form.EditImageY);
    // Lies inside the Play box, not on the window like the Key Strike group, so 24, 40 counts from
    // GroupBox1's corner.
    form.RadioGroupKeySustain = place(new RadioGroup(" Key Sustain ", "Yes", "No", 1, form.GroupBox1),
                                      "RadioGroupKeySustain", 24, 40, 121, 33);
    paintBackground(form.RadioGroupKeySustain, panelColour);
    form.ButtonPlayTune = place(new PushButton("Tune", form.GroupBox1), "ButtonPlayTune", 98, 16, 60, 20);
    // Qt remembers this choice until the window becomes active. Starting in the instrument box or
    // an edit box would turn the first key presses into typed text; this control is also the first
    // in chainTabOrder.
    form.TrackBarLoudness->setFocus(Qt::OtherFocusReason);
}

// Without this, Tab would follow the order in which layOutForm creates the controls, which
// differs. A control added to the form needs its place in this list too.
void chainTabOrder(TForm1& form) {
    // Radio groups take part through their checked item; RadioGroup keeps the other item out.
    QWidget* const chain[] = {form.TrackBarLoudness,
                              form.RadioGroupKeyStrike->item(0),
                              form.RadioGroupKeyStrike->item(1),
                              form.ComboBoxPatch,
                              form.ButtonQuiet,
                              form.TrackBarTempo,
                              form.ButtonRandom2,
                              form.ButtonPlayScale,
                              form.ButtonPlayRandom1,
                              form.RadioGroupKeySustain->item(0),
                              form.RadioGroupKeySustain->item(1),
                              form.ButtonPlayTune,
                              form.EditInstrument,
                              form.EditKey,
                              form.EditImageX,
                              form.EditImageY};
    // Links each control to the one before it, 15 pairs for 16 controls. The pairs must run from
    // front to back, because a later setTabOrder call moves its second widget and could break a
    // link made earlier.
    for (std::size_t i = 1; i < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}
