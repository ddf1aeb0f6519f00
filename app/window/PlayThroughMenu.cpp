#include "app/window/PlayThroughMenu.h"

#include "app/widgets/MenuHeading.h"
#include "app/window/PostBack.h"
#include "choices/RememberedChoices.h"
#include "inputs/MidiInput.h"
#include "midi/DeadlineWorker.h"

#include <QActionGroup>
#include <QMenu>
#include <QWidget>

#include <algorithm>
#include <system_error>

namespace {

// How long the menu waits for a JACK server: long enough for one that answers (tens of
// milliseconds), short enough not to be noticed when it does not.
constexpr std::chrono::milliseconds patience{400};

} // namespace

void BackgroundPortScanner::scan(QObject* context, std::function<void(MenuLists)> done) {
    const auto work = [back = PostBack(context), done = std::move(done)] {
        // The sources get what the outputs left of the patience: a frozen server costs it once.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        MenuLists lists{listAllPorts(patience), {}};
        lists.sources = listAllSources(std::chrono::duration_cast<std::chrono::milliseconds>(std::max(
            deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())));
        back.post([done, lists = std::move(lists)] { done(lists); });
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
    scanner_->scan(this, [this, where](MenuLists lists) {
        opening_ = false;
        show(lists, where);
    });
}

void PlayThroughMenu::show(const MenuLists& lists, const QPoint& where) {
    delete menu_;
    menu_ = new QMenu(owner_);
    menu_->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu_, &QObject::destroyed, this, [this, shown = menu_] {
        if (menu_ == shown)
            menu_ = nullptr;
    });
    menu_->setTitle("Play through");
    useMenuLook(menu_);
    // Headings are not items: the arrow keys go from one port to the next.
    addHeading(menu_, menu_->title());
    // One output plays at a time: the lines are marked as one choice among them.
    auto* outputs = new QActionGroup(menu_);
    outputs->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const OutputMenuEntry& entry : playThroughEntries(lists.outputs, current_())) {
        QAction* action = addMenuLine(menu_, QString::fromStdString(entry.text));
        action->setEnabled(entry.enabled);
        if (!entry.enabled)
            continue;
        action->setCheckable(true);
        action->setChecked(entry.checked);
        outputs->addAction(action);
        connect(action, &QAction::triggered, this, [this, plan = entry.plan] { pick_(plan); });
    }
    if (input_)
        addListenTo(lists.sources);
    if (showExpression_ || showKeyLabels_)
        addShow();
    if (!commands_.isEmpty()) {
        menu_->addSeparator();
        menu_->addActions(commands_);
    }
    menu_->popup(where);
}

// The sources numbered as --list-inputs numbers them, every hardware keyboard (the automatic choice),
// then "Nothing", with what is listened to checked.
void PlayThroughMenu::addListenTo(const PortSnapshot& sources) {
    addHeading(menu_, "Listen to");
    const MidiInput::Listening listening = input_->listening();
    const auto addLine = [this](const QString& text, bool checked, auto pick) {
        QAction* action = addMenuLine(menu_, text);
        action->setCheckable(true);
        action->setChecked(checked);
        // What is picked is remembered for the next start.
        connect(action, &QAction::triggered, this, [this, pick] {
            pick();
            rememberInput(input_->listening());
        });
    };
    for (std::size_t i = 0; i < sources.ports.size(); ++i) {
        const OutputPort& source = sources.ports[i];
        addLine(QString::fromStdString(portLine(i, source)), listening.includes(source),
                [this, source] { input_->listenTo(source); });
    }
    // The choice Velorin makes by itself, so that a pick of one source can be undone.
    addLine("Every MIDI keyboard plugged in", listening.kind == MidiInput::Listening::Kind::Automatic,
            [this] { input_->listenAutomatically(); });
    addLine("Nothing", listening.kind == MidiInput::Listening::Kind::Nothing,
            [this] { input_->listenToNothing(); });
    for (const std::string& service : sources.silent)
        menu_->addAction(QString::fromStdString(service + " did not answer"))->setEnabled(false);
}

// The parts of the window that are not shown unless asked for.
void PlayThroughMenu::addShow() {
    addHeading(menu_, "Show");
    const auto addToggle = [this](const QString& text, bool shown, const std::function<void(bool)>& show) {
        QAction* action = addMenuLine(menu_, text);
        action->setCheckable(true);
        action->setChecked(shown);
        connect(action, &QAction::triggered, this, [show](bool checked) { show(checked); });
    };
    if (showExpression_)
        addToggle("Expression controls", expressionShown_(), showExpression_);
    if (showKeyLabels_)
        addToggle("Computer key labels", keyLabelsShown_(), showKeyLabels_);
}
