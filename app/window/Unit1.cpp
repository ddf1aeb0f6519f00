#include "app/window/Unit1.h"

#include "app/widgets/PatchComboBox.h"
#include "app/widgets/PushButton.h"
#include "app/widgets/RadioGroup.h"
#include "app/widgets/TrackBar.h"
#include "app/window/AccessibleControls.h"
#include "app/window/ExpressionRow.h"
#include "app/window/KeyboardImage.h"
#include "app/window/PlayThroughMenu.h"
#include "app/window/RealPacer.h"
#include "app/window/TakeCommands.h"
#include "choices/RememberedChoices.h"
#include "inputs/MidiInput.h"
#include "keyboard/ComputerKeys.h"
#include "keyboard/KeyboardLayout.h"
#include "keyboard/KeyboardPicture.h"
#include "keyboard/SustainPedal.h"
#include "midi/GeneralMidi.h"
#include "midi/MidiChannel.h"
#include "midi/MidiStatus.h"
#include "midi/Report.h"
#include "outputs/OutputSwitch.h"
#include "synth/SoundFontNames.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

TForm1* Form1 = nullptr;

namespace {

using namespace std::chrono_literals;

const QColor windowColour(125, 129, 145);
const QColor panelColour(171, 173, 184);
const QColor fieldColour(207, 208, 214);

void paintBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void paintField(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, fieldColour);
    widget->setPalette(palette);
}

template <typename Control>
Control* place(Control* control, const char* name, int left, int top, int width, int height) {
    control->setObjectName(name);
    control->setGeometry(left, top, width, height);
    return control;
}

// Screen readers read a caption as it stands, so they get it without its framing blanks.
QGroupBox* panel(const QString& caption, QWidget* parent) {
    auto* box = new QGroupBox(caption, parent);
    box->setAccessibleName(caption.trimmed());
    paintBackground(box, panelColour);
    return box;
}

QLineEdit* field(const QString& text, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    paintField(edit);
    // The sunken frame and the field colour cover every pixel, so a new number repaints the box
    // alone, not the group box behind it: the play routines update "Key #" at every step.
    edit->setAttribute(Qt::WA_OpaquePaintEvent);
    return edit;
}

// A label as wide as its text in the window font, ending at the pixel column `right` (exclusive), beside
// the edit box it names: assistive technology reads the box by the label's text.
// A glyph may reach past the text's advance (the edge of "#" does), so the ink counts as well.
QLabel* label(const QString& text, const char* name, int right, int top, QLineEdit* buddy) {
    auto* result = new QLabel(text, buddy->parentWidget());
    result->setBuddy(buddy);
    result->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QFontMetrics metrics = result->fontMetrics();
    const int width = std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right() + 1);
    return place(result, name, right - width, top, width, 13);
}

// A readout shows a number as plain decimal text, replacing the text only when it differs.
void showNumber(QLineEdit* edit, std::int32_t value) {
    const QString text = QString::number(value);
    if (edit->text() != text)
        edit->setText(text);
}

constexpr auto RepeatPressWait = 20ms;

// The instrument box and the edit boxes take text: every key types there.
bool takesText(const QWidget* control) {
    return control && control->testAttribute(Qt::WA_InputMethodEnabled);
}

// Space is the sustain pedal where the focused control has no use for it: on a slider and a radio
// item. A push button keeps it for its own press.
bool leavesSpace(const QObject* control) {
    return qobject_cast<const QAbstractSlider*>(control) || qobject_cast<const QRadioButton*>(control);
}

// The height of the window's own controls; the expression row goes below them.
constexpr int FormHeight = 317;

RealPacer& realPacer() {
    static RealPacer pacer;
    return pacer;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent)
    , pacer_(&realPacer()) {
    Form1 = this;
    installAccessibleControls();
    createControls();
    chainTabOrder();
    connectHandlers();
    FormCreate();
}

TForm1::~TForm1() {
    // Deleting the controls moves the focus; the held keys are gone by then.
    disconnect(qApp, &QApplication::focusChanged, this, &TForm1::focusMoved);
    qApp->removeEventFilter(this);
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::createControls() {
    setWindowTitle(" Velorin - Revised for Windows 7 - 25 January 2011");
    setAccessibleName(windowTitle().trimmed());
    resize(726, FormHeight);
    paintBackground(this, windowColour);

    ImageKeyboard =
        place(new KeyboardImage(this), "ImageKeyboard", 16, 16, KeyboardPictureWidth, KeyboardPictureHeight);
    computerKeys_ = std::make_unique<ComputerKeys>(ImageKeyboard->lights());
    pedal_ = std::make_unique<SustainPedal>(ImageKeyboard->lights());
    GroupBoxVolume = place(panel(" Volume ", this), "GroupBoxVolume", 288, 256, 257, 49);
    TrackBarLoudness = place(new TrackBar(100, 100, 10, GroupBoxVolume), "TrackBarLoudness", 11, 16, 238, 20);
    TrackBarLoudness->setAccessibleName(GroupBoxVolume->accessibleName());
    RadioGroupKeyStrike = place(new RadioGroup(" Key Strike  ", "Click", "Move", 0, this),
                                "RadioGroupKeyStrike", 576, 104, 129, 49);
    paintBackground(RadioGroupKeyStrike, panelColour);
    ComboBoxPatch = place(new PatchComboBox(this), "ComboBoxPatch", 568, 16, 145, 21);
    ComboBoxPatch->setCurrentIndex(-1);
    ComboBoxPatch->setEditText("Acoustic grand piano");
    paintField(ComboBoxPatch);
    ButtonQuiet = place(new PushButton(" All Quiet ", this), "ButtonQuiet", 576, 168, 129, 89);
    GroupBoxTempo = place(panel(" Tempo ", this), "GroupBoxTempo", 16, 256, 257, 49);
    TrackBarTempo = place(new TrackBar(1000, 780, 100, GroupBoxTempo), "TrackBarTempo", 8, 16, 233, 20);
    TrackBarTempo->setAccessibleName(GroupBoxTempo->accessibleName());
    GroupBox1 = place(panel(" Play ", this), "GroupBox1", 16, 168, 257, 81);
    ButtonRandom2 = place(new PushButton("Random 2", GroupBox1), "ButtonRandom2", 172, 48, 60, 20);
    ButtonPlayScale = place(new PushButton("Scale", GroupBox1), "ButtonPlayScale", 24, 16, 60, 20);
    ButtonPlayRandom1 = place(new PushButton("Random 1", GroupBox1), "ButtonPlayRandom1", 172, 16, 60, 20);
    GroupBox2 = place(panel(" Data ", this), "GroupBox2", 288, 168, 257, 81);
    EditInstrument = place(field("0", GroupBox2), "EditInstrument", 81, 20, 40, 21);
    EditKey = place(field(QString(), GroupBox2), "EditKey", 81, 52, 40, 21);
    EditImageX = place(field(QString(), GroupBox2), "EditImageX", 185, 20, 40, 21);
    EditImageY = place(field(QString(), GroupBox2), "EditImageY", 185, 52, 40, 21);
    // Each label ends 8 pixels left of the box it names.
    Label4 = label("Instrument #", "Label4", 73, 24, EditInstrument);
    Label3 = label("Key #", "Label3", 73, 54, EditKey);
    Label1 = label("Image X", "Label1", 177, 22, EditImageX);
    Label2 = label("Image Y", "Label2", 177, 54, EditImageY);
    RadioGroupKeySustain = place(new RadioGroup(" Key Sustain ", "Yes", "No", 1, GroupBox1),
                                 "RadioGroupKeySustain", 24, 40, 121, 33);
    paintBackground(RadioGroupKeySustain, panelColour);
    ButtonPlayTune = place(new PushButton("Tune", GroupBox1), "ButtonPlayTune", 98, 16, 60, 20);
    TrackBarLoudness->setFocus(Qt::OtherFocusReason);
}

void TForm1::chainTabOrder() {
    // Radio groups take part through their checked item; RadioGroup keeps the other item out.
    QWidget* const chain[] = {TrackBarLoudness,
                              RadioGroupKeyStrike->item(0),
                              RadioGroupKeyStrike->item(1),
                              ComboBoxPatch,
                              ButtonQuiet,
                              TrackBarTempo,
                              ButtonRandom2,
                              ButtonPlayScale,
                              ButtonPlayRandom1,
                              RadioGroupKeySustain->item(0),
                              RadioGroupKeySustain->item(1),
                              ButtonPlayTune,
                              EditInstrument,
                              EditKey,
                              EditImageX,
                              EditImageY};
    for (std::size_t i = 1; i < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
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
    connect(ImageKeyboard, &KeyboardImage::leftReleased, this, [this] {
        if (strikeMode() == 0)
            pointAt(0);
    });
    connect(ImageKeyboard, &KeyboardImage::pointerLeft, this, [this] { pointAt(0); });
    connect(this, &TForm1::inputKeyHeld, this, [this](int note, bool held) {
        ImageKeyboard->lights().setHeld(note, LightSource::MidiInput, held);
    });
    // Keys held from the computer keyboard are let go wherever their releases could get lost: in a
    // box that takes text, in another window, a menu or the error box.
    connect(qApp, &QApplication::focusChanged, this, &TForm1::focusMoved);
    qApp->installEventFilter(this);
    // A release counts a moment later, unless an auto-repeat's press cancels it meanwhile: under X11
    // that press reaches the window up to about 2 ms after its release (measured under load).
    settleKeys_ = new QTimer(this);
    settleKeys_->setSingleShot(true);
    settleKeys_->setInterval(RepeatPressWait);
    connect(settleKeys_, &QTimer::timeout, this, [this] {
        computerKeys_->settle();
        pedal_->settle();
        showPedal();
    });
    bendDue_ = new QTimer(this);
    bendDue_->setSingleShot(true);
    bendDue_->setTimerType(Qt::PreciseTimer);
    connect(bendDue_, &QTimer::timeout, this, &TForm1::sendBend);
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
    playThroughMenu_->setCommands({takeCommands_->saveAction(), takeCommands_->playAction()});
    setAcceptDrops(true);
    connect(this, &TForm1::fileKeyHeld, this, [this](int note, bool held) {
        // The file's player says whether it holds the key after each of its notes; the picture counts holds.
        if (note < 0 || note >= int(fileKeys_.size()) || fileKeys_.test(std::size_t(note)) == held)
            return;
        fileKeys_.set(std::size_t(note), held);
        held ? holdKey(note) : releaseKey(note);
    });
    // The keyboard's way to a context menu besides the Menu key, on the controls that have none.
    connect(new QShortcut(Qt::SHIFT | Qt::Key_F10, this), &QShortcut::activated, this, [this] {
        QWidget* focused = focusWidget();
        if (qobject_cast<QAbstractSlider*>(focused) || qobject_cast<QAbstractButton*>(focused))
            openPlayThroughMenu(focused->mapToGlobal(focused->rect().center()));
    });
}

void TForm1::setMidiInput(MidiInput* input) {
    input_ = input;
    // From the source's thread to the window's.
    input->watchExpression([this](std::span<const std::uint8_t> message) {
        const QByteArray bytes(reinterpret_cast<const char*>(message.data()), qsizetype(message.size()));
        QMetaObject::invokeMethod(
            this, [this, bytes] { InputExpression(bytes); }, Qt::QueuedConnection);
    });
    playThroughMenu_->setInput(input);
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
    LookUpKey(*this);
    if (button == Qt::LeftButton)
        pointAt(CurrentKey);
}

void TForm1::ImageKeyboardMouseMove(Qt::MouseButtons, Qt::KeyboardModifiers, int X, int Y) {
    if (strikeMode() != 1)
        return;
    ImageX = X;
    ImageY = Y;
    LookUpKey(*this);
    pointAt(CurrentKey);
}

void TForm1::ComboBoxPatchChange() {
    ChooseInstrument(ComboBoxPatch->currentIndex(), *this);
    showProgramName();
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
    computerKeys_->forgetAll();
    pedal_->forgetAll();
    if (ExpressionControls)
        ExpressionControls->releaseLatch();
    showPedal();
    if (input_)
        input_->quiet();
    takeCommands_->quiet();
}

int TForm1::strikeMode() const {
    return RadioGroupKeyStrike->ItemIndex();
}

void TForm1::showImageX(std::int32_t x) {
    showNumber(EditImageX, x);
}

void TForm1::showImageY(std::int32_t y) {
    showNumber(EditImageY, y);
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
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!plain || takesText(focusWidget()) || !ComputerKeys::plays(event->nativeScanCode())) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Repeats included: a key still held plays nothing again, and one let go when the focus went
    // strikes, although Qt may mark its next press as a repeat.
    computerKeys_->press(event->nativeScanCode(), event->timestamp(), *this);
    ImageKeyboard->setOctaveShift(computerKeys_->octaveShift());
}

void TForm1::keyReleaseEvent(QKeyEvent* event) {
    if (!event->isAutoRepeat()) {
        computerKeys_->release(event->nativeScanCode(), event->timestamp());
        settleKeys_->start();
    }
    QWidget::keyReleaseEvent(event);
}

void TForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        releaseHeld();
}

void TForm1::focusMoved(QWidget*, QWidget* now) {
    if (!now || takesText(now))
        releaseHeld();
}

void TForm1::releaseHeld() {
    computerKeys_->releaseAll();
    pedal_->releaseHeld();
    showPedal();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // Any other window opening (a menu, the instrument list, the error box) takes the keyboard.
    if (event->type() == QEvent::Show && watched != this && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow())
        releaseHeld();
    const bool keyEvent = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (!keyEvent || watched != focusWidget())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier)
        return false;
    const bool pedalKey = leavesSpace(watched);
    if (key->isAutoRepeat())
        return pedalKey;
    if (event->type() == QEvent::KeyPress) {
        if (!pedalKey)
            return false;
        pedal_->pressKey(key->timestamp());
        showPedal();
    } else if (pedal_->held(PedalSource::SpaceKey)) {
        // Wherever the focus went meanwhile (Tab to a button), the release lets the pedal up.
        pedal_->releaseKey(key->timestamp());
        settleKeys_->start();
    }
    return pedalKey;
}

void TForm1::showExpressionControls(bool shown) {
    if (shown && !ExpressionControls) {
        ExpressionControls = new ExpressionRow(this);
        ExpressionControls->setGeometry(0, FormHeight, width(), ExpressionRow::RowHeight);
        connectExpression();
        soundFontNames_ = std::make_unique<SoundFontNames>(soundFont_);
        // The names come from the disk, off this thread: looked for until they are there.
        namesDue_ = new QTimer(this);
        namesDue_->setInterval(50);
        connect(namesDue_, &QTimer::timeout, this, [this] {
            if (!soundFontNames_->ready())
                return;
            namesDue_->stop();
            showProgramName();
        });
        namesDue_->start();
    }
    if (!ExpressionControls || shown == ExpressionControls->isVisible())
        return;
    ExpressionControls->setVisible(shown);
    resize(width(), FormHeight + (shown ? ExpressionRow::RowHeight : 0));
}

bool TForm1::expressionControlsShown() const {
    return ExpressionControls && ExpressionControls->isVisible();
}

void TForm1::connectExpression() {
    ExpressionRow* row = ExpressionControls;
    row->Velocity->setCurrentIndex(TouchVelocity ? 1 : 0);
    row->ChannelBox->setValue(Channel + 1);
    showProgramName();
    showPedal();
    QWidget* previous = EditImageY;
    for (QWidget* control : row->tabChain())
        QWidget::setTabOrder(std::exchange(previous, control), control);
    connect(row->Velocity, &QComboBox::currentIndexChanged, this, &TForm1::VelocityChange);
    connect(row->Pedal, &QPushButton::pressed, this, &TForm1::PedalChange);
    connect(row->Pedal, &QPushButton::released, this, &TForm1::PedalChange);
    connect(row->PedalLatch, &QCheckBox::toggled, this, &TForm1::PedalChange);
    connect(row->Bend, &QSlider::valueChanged, this, &TForm1::BendChange);
    connect(row->Modulation, &QSlider::valueChanged, this, &TForm1::ModulationChange);
    connect(row->ChannelBox, &QSpinBox::valueChanged, this, &TForm1::ChannelChange);
    connect(row->InputOnChannel, &QCheckBox::toggled, this, &TForm1::InputOnChannelChange);
    for (QSpinBox* box : {row->BankMsb, row->BankLsb, row->Program})
        connect(box, &QSpinBox::valueChanged, this, &TForm1::ProgramChange);
}

void TForm1::startExpression(bool touch, int channel, std::optional<std::pair<int, int>> bank,
                             std::optional<int> program) {
    TouchVelocity = touch;
    SetChannel(channel - 1);
    if (bank || program) {
        std::tie(bankMsb_, bankLsb_) = bank.value_or(std::pair{0, 0});
        ChooseProgram(bankMsb_, bankLsb_, program.value_or(Instrument), *this);
    }
    if (ExpressionControls) {
        ExpressionControls->Velocity->setCurrentIndex(touch ? 1 : 0);
        ExpressionControls->ChannelBox->setValue(channel);
        showProgramName();
    }
}

void TForm1::VelocityChange() {
    TouchVelocity = ExpressionControls->Velocity->currentIndex() == 1;
}

void TForm1::PedalChange() {
    pedal_->hold(PedalSource::Control, ExpressionControls->Pedal->isDown());
    pedal_->hold(PedalSource::Latch, ExpressionControls->PedalLatch->isChecked());
    showPedal();
}

void TForm1::BendChange() {
    bend_.move(ExpressionControls->Bend->value(), BendWheel::Clock::now());
    sendBend();
}

void TForm1::sendBend() {
    const auto now = BendWheel::Clock::now();
    if (const auto due = bend_.flush(now))
        bendDue_->start(std::chrono::ceil<std::chrono::milliseconds>(*due - now));
}

void TForm1::ModulationChange() {
    SendControlChange(ModulationWheel, ExpressionControls->Modulation->value());
}

void TForm1::ChannelChange() {
    pedal_->changeChannel(ExpressionControls->ChannelBox->value() - 1);
    showProgramName();
    InputOnChannelChange();
}

void TForm1::InputOnChannelChange() {
    if (input_)
        input_->setChannel(ExpressionControls->InputOnChannel->isChecked() ? std::optional(Channel)
                                                                           : std::nullopt);
}

void TForm1::InputExpression(const QByteArray& message) {
    const auto status = static_cast<std::uint8_t>(message[0]);
    if (message.size() < 3 || MidiStatus::channel(status) != Channel)
        return;
    const int first = message[1];
    const int second = message[2];
    if (MidiStatus::kind(status) == MidiStatus::PitchBend) {
        if (ExpressionControls)
            ExpressionControls->showBend(first | second << 7);
    } else if (first == DamperPedal) {
        pedal_->showInput(second >= 64);
        showPedal();
    } else if (ExpressionControls) {
        ExpressionControls->showModulation(second);
    }
}

void TForm1::ProgramChange() {
    bankMsb_ = ExpressionControls->BankMsb->value();
    bankLsb_ = ExpressionControls->BankLsb->value();
    ChooseProgram(bankMsb_, bankLsb_, ExpressionControls->Program->value(), *this);
    showProgramName();
}

void TForm1::showPedal() {
    if (ExpressionControls)
        ExpressionControls->showPedal(pedal_->shownDown());
}

void TForm1::showProgramName() {
    if (!ExpressionControls)
        return;
    // The synthesizer's own name for the preset when it plays and has one, else General MIDI's.
    const bool synth = outputs_ && outputs_->current().kind == OutputPlan::Kind::Synth;
    const std::optional<std::string> preset =
        synth && soundFontNames_ ? soundFontNames_->name(Channel, bankMsb_, Instrument) : std::nullopt;
    const std::string_view name = preset ? std::string_view(*preset) : generalMidiName(Channel, Instrument);
    ExpressionControls->showProgram(bankMsb_, bankLsb_, Instrument,
                                    QString::fromUtf8(name.data(), qsizetype(name.size())));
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

void TForm1::showInstrument(std::int32_t program) {
    showNumber(EditInstrument, program);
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
    // The new output gets the bank too, when the row chose one.
    if (bankMsb_ != 0 || bankLsb_ != 0)
        SendBankAndProgram(bankMsb_, bankLsb_, Instrument);
    else
        SendProgramChange(Instrument);
    rememberOutput(plan);
    showProgramName();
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
