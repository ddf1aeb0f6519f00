#pragma once

#include "OutputMenu.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>

class DeadlineWorker;
class QMenu;
class QWidget;

// Lists the ports without holding up the window: the answer arrives through the event loop.
class PortScanner {
public:
    virtual ~PortScanner() = default;
    virtual void scan(QObject* context, std::function<void(PortSnapshot)> done) = 0;
};

// Lists on a thread of its own; a JACK server that does not answer within 400 ms is left out (the menu
// says so). A scan still running when the scanner goes (the window closes) is abandoned.
class BackgroundPortScanner final : public PortScanner {
public:
    BackgroundPortScanner();
    ~BackgroundPortScanner() override;
    void scan(QObject* context, std::function<void(PortSnapshot)> done) override;

private:
    std::unique_ptr<DeadlineWorker> worker_;
};

// The "Play through" menu: filled afresh from the scanner each time it opens, at `where`; `pick`
// runs with the plan of the line the user chose.
class PlayThroughMenu : public QObject {
    Q_OBJECT

public:
    PlayThroughMenu(QWidget* owner, std::function<OutputPlan()> current,
                    std::function<void(const OutputPlan&)> pick);
    ~PlayThroughMenu() override;

    void setScanner(std::unique_ptr<PortScanner> lister) { scanner_ = std::move(lister); }
    void open(const QPoint& where);

    // The menu shown last, while it is shown; for tests.
    QMenu* menu() const { return menu_; }

private:
    void show(const PortSnapshot& list, const QPoint& where);

    QWidget* owner_;
    std::function<OutputPlan()> current_;
    std::function<void(const OutputPlan&)> pick_;
    std::unique_ptr<PortScanner> scanner_;
    QMenu* menu_ = nullptr;
    bool opening_ = false;
};
