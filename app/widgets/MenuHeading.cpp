#include "app/widgets/MenuHeading.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace {

// Marks an action made by addHeading(), for the style and the screen readers.
constexpr char headingProperty[] = "velorinMenuHeading";
// Pixels around a heading's text.
constexpr int headingMargin = 4;

bool isHeading(const QStyleOption* option) {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    return item && item->menuItemType == QStyleOptionMenuItem::Separator && !item->text.isEmpty();
}

QFont headingFont(const QStyleOptionMenuItem& item) {
    QFont font = item.font;
    font.setBold(true);
    return font;
}

// The line's text as drawn: what shows (an "&&" is one "&") shortened in the middle to fit the limit,
// then escaped again. The part after a tab, a shortcut, stays.
QString shortened(const QStyleOptionMenuItem& item, int limit) {
    const qsizetype tab = item.text.indexOf('\t');
    QString shown = item.text.left(tab).replace("&&", "&");
    shown = item.fontMetrics.elidedText(shown, Qt::ElideMiddle, limit);
    return shown.replace('&', "&&") + (tab < 0 ? QString() : item.text.mid(tab));
}

// The application's style, for menus: see useMenuLook().
class MenuStyle final : public QProxyStyle {
public:
    MenuStyle()
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_Menu_Scrollable)
            return true;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type != CT_MenuItem || !item)
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        if (isHeading(option)) {
            const QFontMetrics metrics(headingFont(*item));
            return {metrics.horizontalAdvance(item->text) + 4 * headingMargin,
                    metrics.height() + headingMargin};
        }
        QStyleOptionMenuItem drawn = *item;
        drawn.text = shortened(*item, menuLineLimit(widget));
        const auto widthOf = [&item](const QString& text) {
            return item->fontMetrics.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic, text)
                .width();
        };
        QSize measured = size;
        measured.rwidth() -= widthOf(item->text) - widthOf(drawn.text);
        return QProxyStyle::sizeFromContents(type, &drawn, measured, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !item)
            return QProxyStyle::drawControl(element, option, painter, widget);
        QStyleOptionMenuItem drawn = *item;
        if (!isHeading(option)) {
            drawn.text = shortened(*item, menuLineLimit(widget));
            return QProxyStyle::drawControl(element, &drawn, painter, widget);
        }
        // The background of an empty, unselected item, then the text and a rule after it.
        drawn.menuItemType = QStyleOptionMenuItem::Normal;
        drawn.text.clear();
        drawn.state &= ~(State_Selected | State_Sunken);
        QProxyStyle::drawControl(element, &drawn, painter, widget);
        painter->save();
        painter->setFont(headingFont(*item));
        const QRect text = item->rect.adjusted(headingMargin, 0, -headingMargin, 0);
        const int end = text.left() + painter->fontMetrics().horizontalAdvance(item->text) + headingMargin;
        painter->setPen(item->palette.color(QPalette::Active, QPalette::WindowText));
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item->text);
        if (end < text.right()) {
            painter->setPen(item->palette.color(QPalette::Dark));
            painter->drawLine(end, text.center().y(), text.right(), text.center().y());
        }
        painter->restore();
    }
};

// A heading as a screen reader finds it among the menu's items.
class AccessibleHeading final : public QAccessibleInterface {
public:
    explicit AccessibleHeading(QAction* action)
        : action_(action) {}

    bool isValid() const override { return action_ && menu(); }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return menu() ? menu()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name && action_ ? action_->text() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect area = menu()->actionGeometry(action_);
        return {menu()->mapToGlobal(area.topLeft()), area.size()};
    }
    QAccessible::Role role() const override { return QAccessible::Heading; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !isValid() || !menu()->isVisible();
        state.readOnly = true;
        return state;
    }

private:
    QMenu* menu() const { return action_ ? qobject_cast<QMenu*>(action_->parent()) : nullptr; }

    QPointer<QAction> action_;
};

// Up with nothing selected goes round to the last item, but Qt does not scroll a tall menu to it then
// (it does when Up goes round from the first): the first item is selected before such an Up.
class UpFromTheTop final : public QObject {
public:
    explicit UpFromTheTop(QMenu* menu)
        : QObject(menu)
        , menu_(menu) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Up ||
            menu_->activeAction())
            return false;
        const QList<QAction*> actions = menu_->actions();
        const auto first = std::ranges::find_if(actions, [](const QAction* action) {
            return action->isVisible() && action->isEnabled() && !action->isSeparator();
        });
        if (first != actions.end())
            menu_->setActiveAction(*first);
        return false;
    }

private:
    QMenu* menu_;
};

QAccessibleInterface* headingInterface(const QString&, QObject* object) {
    auto* action = qobject_cast<QAction*>(object);
    if (!action || !action->property(headingProperty).toBool())
        return nullptr;
    return new AccessibleHeading(action);
}

} // namespace

int menuLineLimit(const QWidget* menu) {
    const QScreen* screen = menu ? menu->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().width() / 2 : 400;
}

void useMenuLook(QMenu* menu) {
    if (dynamic_cast<MenuStyle*>(menu->style()))
        return;
    // The style goes with the menu; the menu does not own it otherwise.
    auto* style = new MenuStyle;
    style->setParent(menu);
    menu->setStyle(style);
    menu->installEventFilter(new UpFromTheTop(menu));
    // The whole of a shortened line in its tool tip.
    menu->setToolTipsVisible(true);
}

QAction* addMenuLine(QMenu* menu, const QString& text) {
    useMenuLook(menu);
    // A menu would take an "&" for the mark of a shortcut key: it would not show, a screen reader would
    // not read it, and its letter would pick the line.
    QAction* line = menu->addAction(QString(text).replace('&', "&&"));
    if (menu->fontMetrics().horizontalAdvance(text) > menuLineLimit(menu))
        line->setToolTip(text);
    return line;
}

QAction* addHeading(QMenu* menu, const QString& text) {
    static const bool installed = [] {
        QAccessible::installFactory(headingInterface);
        return true;
    }();
    Q_UNUSED(installed);
    useMenuLook(menu);
    // A separator with text: no style lets the keyboard or the mouse select one.
    auto* heading = new QAction(text, menu);
    heading->setSeparator(true);
    // Disabled as well, so that a click on it does not close the menu either.
    heading->setEnabled(false);
    heading->setProperty(headingProperty, true);
    menu->addAction(heading);
    return heading;
}
