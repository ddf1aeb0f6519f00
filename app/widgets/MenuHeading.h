#pragma once

class QAction;
class QMenu;
class QString;
class QWidget;

// The look of the program's menus, over the application's style: headings drawn as text, a line no
// wider than menuLineLimit() (shortened in the middle; the action keeps its whole text, which screen
// readers read), and a menu taller than the screen scrolling, so the keyboard and the mouse reach
// every item. Idempotent.
void useMenuLook(QMenu* menu);

// Adds a heading to the menu (and the look above): its text is shown, in every style, the keyboard
// and the mouse never select it, and a screen reader reads it as a heading.
QAction* addHeading(QMenu* menu, const QString& text);

// Adds a line that shows `text` as it is (an "&" is no mark of a shortcut key); one too wide for the
// screen is shortened, with the whole text in its tool tip.
QAction* addMenuLine(QMenu* menu, const QString& text);

// The widest a menu line is drawn, in pixels: half the width of the screen the menu is on.
int menuLineLimit(const QWidget* menu);
