#include "PlayThroughMenu.h"

#include <QMenu>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

namespace {

// How long the menu waits for the probe before it opens without the services that have not answered:
// long enough for a service that answers (tens of milliseconds), short enough not to be noticed. An
// emulated machine, where starting the probe alone takes seconds, asks for a longer wait through
// VELORIN_MENU_PATIENCE_MS; a probe that answers sooner still opens the menu at once.
int patienceMs() {
    static const int patience = [] {
        bool valid = false;
        const int ms = qEnvironmentVariableIntValue("VELORIN_MENU_PATIENCE_MS", &valid);
        return valid && ms > 0 ? ms : 400;
    }();
    return patience;
}

// One running probe, watched by the event loop; it answers once, at its end or at the deadline.
class ProbeWatch : public QObject {
public:
    ProbeWatch(QObject* context, std::function<void(PortList)> done)
        : QObject(context)
        , done_(std::move(done)) {
        if (probe_.fd() >= 0) {
            notifier_ = new QSocketNotifier(probe_.fd(), QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, [this] {
                if (probe_.readAvailable())
                    answer();
            });
        }
        QTimer::singleShot(probe_.fd() < 0 ? 0 : patienceMs(), this, [this] { answer(); });
    }

private:
    void answer() {
        if (answered_)
            return;
        answered_ = true;
        delete notifier_; // before the probe closes the pipe it watches
        done_(probe_.finish());
        deleteLater();
    }

    PortProbe probe_;
    QSocketNotifier* notifier_ = nullptr;
    std::function<void(PortList)> done_;
    bool answered_ = false;
};

} // namespace

void ProbePortLister::list(QObject* context, std::function<void(PortList)> done) {
    new ProbeWatch(context, std::move(done));
}

PlayThroughMenu::PlayThroughMenu(QWidget* owner, std::function<OutputPlan()> current,
                                 std::function<void(const OutputPlan&)> pick)
    : QObject(owner)
    , owner_(owner)
    , current_(std::move(current))
    , pick_(std::move(pick))
    , lister_(std::make_unique<ProbePortLister>()) {}

PlayThroughMenu::~PlayThroughMenu() = default;

void PlayThroughMenu::open(const QPoint& where) {
    if (opening_)
        return;
    opening_ = true;
    lister_->list(this, [this, where](PortList list) {
        opening_ = false;
        show(list, where);
    });
}

void PlayThroughMenu::show(const PortList& list, const QPoint& where) {
    delete menu_;
    menu_ = new QMenu(owner_);
    menu_->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu_, &QObject::destroyed, this, [this, shown = menu_] {
        if (menu_ == shown)
            menu_ = nullptr;
    });
    menu_->setTitle("Play through");
    menu_->addAction(menu_->title())->setEnabled(false);
    menu_->addSeparator();
    for (const OutputMenuEntry& entry : playThroughEntries(list, current_())) {
        QAction* action = menu_->addAction(QString::fromStdString(entry.text));
        action->setEnabled(entry.enabled);
        if (!entry.enabled)
            continue;
        action->setCheckable(true);
        action->setChecked(entry.checked);
        connect(action, &QAction::triggered, this, [this, plan = entry.plan] { pick_(plan); });
    }
    menu_->popup(where);
}
