/*
 * Tells screen readers what the program's own widgets are and what they hold. A factory registered
 * with Qt picks an interface by class name: the main window gets a plain one with the window role,
 * the two kinds of combo box share one that gives the current text as value, and the keyboard
 * picture offers its last note as a number. The interfaces keep no copy of this state but read it
 * from the widget on each query.
 */
#include "app/window/AccessibleControls.h"

#include "app/widgets/PatchComboBox.h"
#include "app/window/ExpressionRow.h"
#include "app/window/KeyboardImage.h"
#include "app/window/Unit1.h"
#include "midi/MidiChannel.h"

#include <QAccessibleWidget>

namespace {

// The picture is a graphic with a value: the second base carries the note and its range, and
// interface_cast() is how Qt finds it.
class AccessibleKeyboard final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleKeyboard(KeyboardImage* image)
        : QAccessibleWidget(image, QAccessible::Graphic) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast comes before the conversion to void*: the value interface is a second base at
        // another address than `this`, and Qt casts the bare pointer straight back to that type.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // 0 before the first note. Listeners cannot set it.
    QVariant currentValue() const override { return static_cast<const KeyboardImage*>(object())->lastNote(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant minimumValue() const override { return LowestNote; }
    QVariant maximumValue() const override { return HighestNote; }
    QVariant minimumStepSize() const override { return 1; }
};

// Named by its accessible name; the instrument shown is its value, which its text field (a child)
// carries as well.
class AccessibleInstrumentBox final : public QAccessibleWidget {
public:
    explicit AccessibleInstrumentBox(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return static_cast<const QComboBox*>(object())->currentText();
        return QAccessibleWidget::text(kind);
    }
};

// Qt asks with the object's own class name first and then with those of its base classes, so a
// subclass of these widgets is served too. The name match is what makes each static_cast valid;
// null leaves the object to Qt's other factories.
QAccessibleInterface* accessibleControl(const QString& className, QObject* object) {
    if (className == QLatin1String(TForm1::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<TForm1*>(object), QAccessible::Window);
    if (className == QLatin1String(PatchComboBox::staticMetaObject.className()))
        return new AccessibleInstrumentBox(static_cast<PatchComboBox*>(object));
    if (className == QLatin1String(ChoiceBox::staticMetaObject.className()))
        return new AccessibleInstrumentBox(static_cast<ChoiceBox*>(object));
    if (className == QLatin1String(KeyboardImage::staticMetaObject.className()))
        return new AccessibleKeyboard(static_cast<KeyboardImage*>(object));
    return nullptr;
}

} // namespace

void installAccessibleControls() {
    // The comma expression registers the factory and yields true; as the initializer of a static
    // it runs on the first call only.
    static const bool installed = (QAccessible::installFactory(accessibleControl), true);
    Q_UNUSED(installed);
}
