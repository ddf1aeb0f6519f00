#include "PlayThroughMenu.h"

#include "DeadlineWorker.h"

#include <QMenu>
#include <QWidget>

#include <system_error>

namespace {

// How long the menu waits for a JACK server: long enough for one that answers (tens of
// milliseconds), short enough not to be noticed when it does not.
constexpr std::chrono::milliseconds patience{400};

// Carries a list from the thread that made it to the event loop; its signal's queued connection is
// gone, and the list dropped, when the receiver has gone first.
class ListCarrier : public QObject {
    Q_OBJECT

signals:
    void listed(const PortSnapshot& list);
};

} // namespace

void BackgroundPortScanner::scan(QObject* context, std::function<void(PortSnapshot)> done) {
    auto* carrier = new ListCarrier;
    QObject::connect(carrier, &ListCarrier::listed, context, std::move(done), Qt::QueuedConnection);
    // It belongs to no thread's event loop, so the scanner's thread may delete it.
    carrier->moveToThread(nullptr);
    const auto work = [carrier] {
        emit carrier->listed(listAllPorts(patience));
        delete carrier;
    };
    try {
        // One scan at a time: a menu opens once the one before has its list.
        worker_ = std::make_unique<DeadlineWorker>(work);
    } catch (const std::system_error&) {
        work(); // no thread to spare: listed here, the answer still comes through the event loop
    }
}

PlayThroughMenu::PlayThroughMenu(QWidget* owner, std::function<OutputPlan()> current,
                                 std::function<void(const OutputPlan&)> pick)
    : QObject(owner)
    , owner_(owner)
    , current_(std::move(current))
    , pick_(std::move(pick))
    , scanner_(std::make_unique<BackgroundPortScanner>()) {}

BackgroundPortScanner::BackgroundPortScanner() = default;

BackgroundPortScanner::~BackgroundPortScanner() = default;

PlayThroughMenu::~PlayThroughMenu() = default;

void PlayThroughMenu::open(const QPoint& where) {
    if (opening_)
        return;
    opening_ = true;
    scanner_->scan(this, [this, where](PortSnapshot list) {
        opening_ = false;
        show(list, where);
    });
}

void PlayThroughMenu::show(const PortSnapshot& list, const QPoint& where) {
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
        // A port's name may hold an "&", which a menu would take for the mark of a shortcut key.
        QAction* action = menu_->addAction(QString::fromStdString(entry.text).replace('&', "&&"));
        action->setEnabled(entry.enabled);
        if (!entry.enabled)
            continue;
        action->setCheckable(true);
        action->setChecked(entry.checked);
        connect(action, &QAction::triggered, this, [this, plan = entry.plan] { pick_(plan); });
    }
    menu_->popup(where);
}

#include "PlayThroughMenu.moc"
