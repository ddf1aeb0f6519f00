#pragma once

#include "outputs/OutputMenu.h"

#include <QList>
#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>

class DeadlineWorker;
class MidiInput;
class QAction;
class QMenu;
class QWidget;

// What the menu shows: the outputs to play through and the sources to listen to.
struct MenuLists {
    PortSnapshot outputs;
    PortSnapshot sources;
};

// Lists the ports without holding up the window: the answer arrives through the event loop.
class PortScanner {
public:
    virtual ~PortScanner() = default;
    virtual void scan(QObject* context, std::function<void(MenuLists)> done) = 0;
};

// Lists on a thread of its own; a JACK server that does not answer within 400 ms in all is left out (the
// menu says so). A scan still running when the scanner goes (the window closes) is abandoned.
class BackgroundPortScanner final : public PortScanner {
public:
    BackgroundPortScanner();
    ~BackgroundPortScanner() override;
    void scan(QObject* context, std::function<void(MenuLists)> done) override;

private:
    std::unique_ptr<DeadlineWorker> worker_;
};

// The context menu: "Play through" and, with an input, "Listen to", filled afresh from the scanner each
// time it opens, at `where`. `pick` runs with the plan of the output line the user chose; a source
// line (or "Nothing") goes to the input.
class PlayThroughMenu : public QObject {
    Q_OBJECT

public:
    PlayThroughMenu(QWidget* owner, std::function<OutputPlan()> current,
                    std::function<void(const OutputPlan&)> pick);
    ~PlayThroughMenu() override;

    void setScanner(std::unique_ptr<PortScanner> lister) { scanner_ = std::move(lister); }
    void setInput(MidiInput* input) { input_ = input; }
    // The checkable "Computer key labels" under "Show": whether they are shown, and what a pick does.
    void setKeyLabelsItem(std::function<bool()> shown, std::function<void(bool)> show) {
        keyLabelsShown_ = std::move(shown);
        showKeyLabels_ = std::move(show);
    }
    // The "Show" part's "Expression controls": whether the row is shown, and what showing it or not does.
    void setExpressionToggle(std::function<bool()> shown, std::function<void(bool)> show) {
        expressionShown_ = std::move(shown);
        showExpression_ = std::move(show);
    }
    // Commands shown after everything else, behind a separator.
    void setCommands(QList<QAction*> commands) { commands_ = std::move(commands); }
    void open(const QPoint& where);

    // The menu shown last, while it is shown; for tests.
    QMenu* menu() const { return menu_; }

private:
    void show(const MenuLists& lists, const QPoint& where);
    void addListenTo(const PortSnapshot& sources);
    void addShow();

    QWidget* owner_;
    std::function<OutputPlan()> current_;
    std::function<void(const OutputPlan&)> pick_;
    std::unique_ptr<PortScanner> scanner_;
    MidiInput* input_ = nullptr;
    std::function<bool()> keyLabelsShown_;
    std::function<void(bool)> showKeyLabels_;
    std::function<bool()> expressionShown_;
    std::function<void(bool)> showExpression_;
    QList<QAction*> commands_;
    QMenu* menu_ = nullptr;
    bool opening_ = false;
};
