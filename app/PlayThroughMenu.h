#pragma once

#include "OutputMenu.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>

class QMenu;
class QWidget;

// Lists the ports without holding up the window: the answer arrives through the event loop.
class PortLister {
public:
    virtual ~PortLister() = default;
    virtual void list(QObject* context, std::function<void(PortList)> done) = 0;
};

// Lists on a thread of its own; a JACK server that does not answer within 400 ms is left out (the menu
// says so).
class ServicePortLister final : public PortLister {
public:
    void list(QObject* context, std::function<void(PortList)> done) override;
};

// The "Play through" menu: filled afresh from the lister each time it opens, at `where`; `pick`
// runs with the plan of the line the user chose.
class PlayThroughMenu : public QObject {
    Q_OBJECT

public:
    PlayThroughMenu(QWidget* owner, std::function<OutputPlan()> current,
                    std::function<void(const OutputPlan&)> pick);
    ~PlayThroughMenu() override;

    void setLister(std::unique_ptr<PortLister> lister) { lister_ = std::move(lister); }
    void open(const QPoint& where);

    // The menu shown last, while it is shown; for tests.
    QMenu* menu() const { return menu_; }

private:
    void show(const PortList& list, const QPoint& where);

    QWidget* owner_;
    std::function<OutputPlan()> current_;
    std::function<void(const OutputPlan&)> pick_;
    std::unique_ptr<PortLister> lister_;
    QMenu* menu_ = nullptr;
    bool opening_ = false;
};
