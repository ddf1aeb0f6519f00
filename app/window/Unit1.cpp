#include "app/window/Unit1.h"

#include "app/widgets/PatchComboBox.h"
#include "app/widgets/PushButton.h"
#include "app/widgets/RadioGroup.h"
#include "app/widgets/TrackBar.h"
#include "app/window/AboutBox.h"
#include "app/window/AccessibleControls.h"
#include "app/window/ExpressionControl.h"
#include "app/window/ExpressionRow.h"
#include "app/window/FormLayout.h"
#include "app/window/KeyRouting.h"
#include "app/window/KeyboardImage.h"
#include "app/window/PlayThroughMenu.h"
#include "app/window/PostBack.h"
#include "app/window/RealPacer.h"
#include "app/window/TakeCommands.h"
#include "choices/RememberedChoices.h"
#include "inputs/InputExpression.h"
#include "inputs/MidiInput.h"
#include "keyboard/KeyboardLayout.h"
#include "keyboard/KeyboardPicture.h"
#include "midi/MidiChannel.h"
#include "midi/Report.h"
#include "outputs/OutputSwitch.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScopeGuard>
#include <QShortcut>

#include <utility>

TForm1* Form1 = nullptr;

namespace {

RealPacer& realPacer() {
    static RealPacer pacer;
    return pacer;
}

// The strike mode and the readouts, as the lookup and the computer keys are handed them.
KeyboardPanel keyboardPanelOf(TForm1& form) {
    return {
        .readStrikeMode = [&form] { return form.strikeMode(); },
        .showX = [&form](std::int32_t x) { showNumber(form.EditImageX, x); },
        .showY = [&form](std::int32_t y) { showNumber(form.EditImageY, y); },
        .showKeyNumber = [&form](std::int32_t note) { form.showKey(note); },
    };
}

// "Instrument #", which the instrument box follows.
InstrumentPanel instrumentPanelOf(TForm1& form) {
    return {.showProgramNumber = [&form](std::int32_t program) {
        showNumber(form.EditInstrument, program);
        form.ComboBoxPatch->showProgram(program);
    }};
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent)
    , pacer_(&realPacer())
    , keyboardPanel_(keyboardPanelOf(*this))
    , instrumentPanel_(instrumentPanelOf(*this)) {
    Form1 = this;
    installAccessibleControls();
    layOutForm(*this);
    chainTabOrder(*this);
    keys_ = std::make_unique<KeyRouting>(this, ImageKeyboard, keyboardPanel_,
                                         [this] { expression_->showPedal(); });
    expression_ = new ExpressionControl(this, keys_->pedal(), instrumentPanel_, [this] {
        return outputs_ && outputs_->current().kind == OutputPlan::Kind::Synth;
    });
    connectHandlers();
    connectLights();
    makeMenu();
    FormCreate();
}

TForm1::~TForm1() {
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::connectHandlers() {
    connect(ImageKeyboard, &KeyboardImage::mouseDown, this, &TForm1::ImageKeyboardMouseDown);
    connect(ImageKeyboard, &KeyboardImage::mouseMove, this, &TForm1::ImageKeyboardMouseMove);
    connect(ComboBoxPatch, &PatchComboBox::changed, this, &TForm1::ComboBoxPatchChange);
    connect(TrackBarTempo, &TrackBar::changed, this, &TForm1::TrackBarTempoChange);
    connect(TrackBarLoudness, &TrackBar::changed, this, &TForm1::TrackBarLoudnessChange);
    connect(ButtonPlayScale, &QPushButton::clicked, this, &TForm1::ButtonPlayScaleClick);
    connect(ButtonPlayTune, &QPushButton::clicked, this, &TForm1::ButtonPlayTuneClick);
    connect(ButtonPlayRandom1, &QPushButton::clicked, this, &TForm1::ButtonPlayRandom1Click);
    connect(ButtonRandom2, &QPushButton::clicked, this, &TForm1::ButtonRandom2Click);
    connect(ButtonQuiet, &QPushButton::clicked, this, &TForm1::ButtonQuietClick);
}

void TForm1::connectLights() {
    connect(ImageKeyboard, &KeyboardImage::leftReleased, this, [this] {
        if (strikeMode() == 0)
            pointAt(0);
    });
    connect(ImageKeyboard, &KeyboardImage::pointerLeft, this, [this] { pointAt(0); });
    connect(this, &TForm1::inputKeyHeld, this, [this](int note, bool held) {
        ImageKeyboard->lights().setHeld(note, LightSource::MidiInput, held);
    });
    connect(this, &TForm1::fileKeyHeld, this, [this](int note, bool held) {
        // The file's player says whether it holds the key after each of its notes; the picture counts holds.
        if (note < 0 || note >= int(fileKeys_.size()) || fileKeys_.test(std::size_t(note)) == held)
            return;
        fileKeys_.set(std::size_t(note), held);
        held ? holdKey(note) : releaseKey(note);
    });
}

void TForm1::makeMenu() {
    playThroughMenu_ = new PlayThroughMenu(
        this, [this] { return outputs_ ? outputs_->current() : OutputPlan{}; },
        [this](const OutputPlan& plan) { PlayThrough(plan); });
    playThroughMenu_->setKeyLabelsItem([this] { return keyLabelsShown(); },
                                       [this](bool shown) {
                                           ShowKeyLabels(shown);
                                           rememberShowKeyLabels(shown);
                                       });
    playThroughMenu_->setExpressionToggle([this] { return expressionControlsShown(); },
                                          [this](bool shown) {
                                              showExpressionControls(shown);
                                              rememberShowExpression(shown);
                                          });
    takeCommands_ = new TakeCommands(this);
    auto* aboutLine = new QAction(this);
    aboutLine->setSeparator(true);
    auto* about = new QAction(tr("About Velorin"), this);
    connect(about, &QAction::triggered, this, [this] {
        if (!aboutBox_) // one box, brought forward when asked for again
            aboutBox_ = new AboutBox(this, soundFont_);
        aboutBox_->show();
        aboutBox_->raise();
        aboutBox_->activateWindow();
    });
    playThroughMenu_->setCommands(
        {takeCommands_->saveAction(), takeCommands_->playAction(), aboutLine, about});
    setAcceptDrops(true);
    // The keyboard's way to a context menu besides the Menu key, on the controls that have none and on
    // the row's spin boxes.
    connect(new QShortcut(Qt::SHIFT | Qt::Key_F10, this), &QShortcut::activated, this, [this] {
        QWidget* focused = focusWidget();
        if (qobject_cast<QAbstractSlider*>(focused) || qobject_cast<QAbstractButton*>(focused) ||
            qobject_cast<QAbstractSpinBox*>(focused))
            openPlayThroughMenu(focused->mapToGlobal(focused->rect().center()));
    });
}

void TForm1::setMidiInput(MidiInput* input) {
    input_ = input;
    expression_->setInput(input);
    // From the source's thread to the window's.
    input->watchExpression([this, back = PostBack(this)](std::span<const std::uint8_t> message) {
        if (const std::optional<ExpressionMessage> expression = readInputExpression(message))
            back.post([this, shown = *expression] { expression_->showInput(shown); });
    });
    playThroughMenu_->setInput(input);
}

void TForm1::useKeyMap(ComputerKeyMap map) {
    keys_->useKeyMap(std::move(map));
}

void TForm1::ShowKeyLabels(bool shown) {
    if (shown == keyLabelsShown())
        return;
    if (!shown) {
        delete std::exchange(keyboardLayout_, nullptr);
        ImageKeyboard->setKeyLabels(std::nullopt);
        return;
    }
    keyboardLayout_ = new KeyboardLayout(this);
    connect(keyboardLayout_, &KeyboardLayout::changed, this,
            [this] { ImageKeyboard->setKeyLabels(keyboardLayout_->labels()); });
    ImageKeyboard->setKeyLabels(keyboardLayout_->labels());
}

void TForm1::FormCreate() {
    OpenMidiOutput();
}

void TForm1::ImageKeyboardMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int X, int Y) {
    if (strikeMode() != 0)
        return;
    ImageX = X;
    ImageY = Y;
    LookUpKey(keyboardPanel_);
    if (button == Qt::LeftButton)
        pointAt(CurrentKey);
}

void TForm1::ImageKeyboardMouseMove(Qt::MouseButtons, Qt::KeyboardModifiers, int X, int Y) {
    if (strikeMode() != 1)
        return;
    ImageX = X;
    ImageY = Y;
    LookUpKey(keyboardPanel_);
    pointAt(CurrentKey);
}

void TForm1::ComboBoxPatchChange() {
    ChooseInstrument(ComboBoxPatch->currentIndex(), instrumentPanel_);
    expression_->showProgramName();
}

void TForm1::TrackBarTempoChange() {
    NoteDelay = 1000 - TrackBarTempo->Position();
}

void TForm1::TrackBarLoudnessChange() {
    SetLoudness(TrackBarLoudness->Position());
}

void TForm1::ButtonPlayScaleClick() {
    play(PlayScale);
}

void TForm1::ButtonPlayTuneClick() {
    play(PlayTune);
}

void TForm1::ButtonPlayRandom1Click() {
    play(PlayRandom1);
}

void TForm1::ButtonRandom2Click() {
    play(PlayRandom2);
}

void TForm1::ButtonQuietClick() {
    SendAllQuiet();
    keys_->forgetAll();
    expression_->releaseLatch();
    if (input_)
        input_->quiet();
    takeCommands_->quiet();
    CentreBendsLeftOffCentre();
}

int TForm1::strikeMode() const {
    return RadioGroupKeyStrike->ItemIndex();
}

void TForm1::showKey(std::int32_t note) {
    showNumber(EditKey, note);
    if (note != 0)
        ImageKeyboard->setLastNote(note);
    // A play routine pauses next: the number is painted now, inside the pause, rather than by the pump
    // after it, where the paint would hold up the next note.
    if (playing_ > 0)
        EditKey->repaint();
}

int TForm1::keySustain() const {
    return RadioGroupKeySustain->ItemIndex();
}

int TForm1::tempoPosition() const {
    return TrackBarTempo->Position();
}

void TForm1::setTempoPosition(int position) {
    TrackBarTempo->SetPosition(position);
}

void TForm1::holdKey(std::int32_t note) {
    ImageKeyboard->lights().hold(note, LightSource::Routine);
    // The routine pauses next: the key is painted now, as "Key #" is.
    if (playing_ > 0)
        ImageKeyboard->repaint(keyArea(note));
}

void TForm1::releaseKey(std::int32_t note) {
    ImageKeyboard->lights().release(note, LightSource::Routine);
}

void TForm1::pointAt(std::int32_t note) {
    ImageKeyboard->lights().holdOnly(note, LightSource::Pointer);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (!event->isAutoRepeat())
            ButtonQuietClick();
        return;
    }
    if (!keys_->press(event))
        QWidget::keyPressEvent(event);
}

void TForm1::keyReleaseEvent(QKeyEvent* event) {
    keys_->release(event);
    QWidget::keyReleaseEvent(event);
}

SustainPedal& TForm1::pedal() {
    return keys_->pedal();
}

void TForm1::showExpressionControls(bool shown) {
    if (expression_->show(shown, FormHeight, EditImageY))
        resize(width(), FormHeight + (shown ? ExpressionRow::RowHeight : 0));
    ExpressionControls = expression_->row();
}

bool TForm1::expressionControlsShown() const {
    return expression_->shown();
}

void TForm1::startExpression(bool touch, int channel, std::optional<std::pair<int, int>> bank,
                             std::optional<int> program) {
    expression_->start(touch, channel, bank, program);
}

void TForm1::setSoundFont(std::string requested) {
    soundFont_ = requested;
    expression_->setSoundFont(std::move(requested));
}

void TForm1::InputExpression(const QByteArray& message) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
    if (const std::optional<ExpressionMessage> expression =
            readInputExpression(std::span(bytes, std::size_t(message.size()))))
        expression_->showInput(*expression);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile())
        takeCommands_->playFile(urls.first().toLocalFile());
}

void TForm1::play(void (*routine)(PlayerPanel&, Pacer&)) {
    // Every nested routine holds a frame of its own on the stack: past the bound a click starts
    // nothing, with one line for each run of such clicks.
    if (playing_ >= MaxNestedRoutines) {
        if (!std::exchange(refusing_, true))
            report("%d routines are playing inside one another; play clicks start nothing until one of "
                   "them ends",
                   MaxNestedRoutines);
        return;
    }
    refusing_ = false;
    ++playing_;
    // However the routine is left, an exception included (the application shows it and goes on),
    // the count comes down; when the outermost routine is over, a close asked for meanwhile is
    // carried out as soon as control is back in the event loop.
    const auto leave = qScopeGuard([this] {
        if (--playing_ == 0 && std::exchange(closePending_, false))
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
    routine(*this, *pacer_);
}

void TForm1::PlayThrough(const OutputPlan& plan) {
    if (!outputs_ || outputs_->current().sameAs(plan))
        return;
    ButtonQuietClick();
    outputs_->playThrough(plan, Instrument);
    expression_->sendProgram();
    rememberOutput(plan);
    expression_->showProgramName();
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
    // Every press over the keyboard picture, and any while its left-button capture lasts, is the
    // picture's; the edit boxes and the instrument box keep their own menus.
    const bool picturePress =
        event->reason() == QContextMenuEvent::Mouse &&
        (ImageKeyboard->geometry().contains(event->pos()) || (QApplication::mouseButtons() & Qt::LeftButton));
    if (picturePress)
        return;
    openPlayThroughMenu(event->globalPos());
}

void TForm1::openPlayThroughMenu(const QPoint& where) {
    if (outputs_)
        playThroughMenu_->open(where);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A close request taken in while a routine pumps events (the window manager's close button, or
    // QCoreApplication::quit(), which asks every window to close and gives up when one refuses) only
    // marks the window as closing: the window stays up, the routines play to their end, and the
    // outermost one closes the window when it returns, which ends the event loop.
    if (playing_ > 0) {
        closePending_ = true;
        event->ignore();
        return;
    }
    event->accept();
}
