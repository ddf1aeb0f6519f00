/*
 * Ties the row of expression controls to the units that send MIDI, in both directions. A control's
 * signal runs a handler here, which reads the widget and hands its value on to the pedal, the bend
 * wheel, the input or a send function; the show functions write the current state back into the
 * row. The row does not exist until it is first shown, so calls that can come earlier check row_,
 * while the handlers use it unchecked because connectRow is what attaches them. The bank is kept
 * here, whereas channel, program and touch setting are globals that other code can read and
 * change.
 */
#include "app/window/ExpressionControl.h"

#include "app/window/ExpressionRow.h"
#include "inputs/MidiInput.h"
#include "keyboard/KeyLookup.h"
#include "keyboard/SustainPedal.h"
#include "midi/GeneralMidi.h"
#include "midi/Instruments.h"
#include "midi/MidiChannel.h"
#include "synth/SoundFontNames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <chrono>

ExpressionControl::ExpressionControl(QWidget* window, SustainPedal& pedal, const InstrumentPanel& instruments,
                                     std::function<bool()> synthPlays)
    : QObject(window)
    , window_(window)
    , pedal_(pedal)
    , instruments_(instruments)
    , synthPlays_(std::move(synthPlays)) {
    // Runs once per start, because sendBend arms it again only while flush still names a due time.
    bendDue_.setSingleShot(true);
    // Qt's default coarse timer may be off by about 5 percent; the spacing of bend messages needs
    // milliseconds kept.
    bendDue_.setTimerType(Qt::PreciseTimer);
    connect(&bendDue_, &QTimer::timeout, this, &ExpressionControl::sendBend);
    // The names come from the disk, off this thread: looked for until they are there.
    namesDue_.setInterval(50);
    connect(&namesDue_, &QTimer::timeout, this, [this] {
        // No null check is needed: show() creates soundFontNames_ before it starts this timer.
        // Once the names are there the polling ends, and the name shown so far is replaced once.
        if (!soundFontNames_->ready())
            return;
        namesDue_.stop();
        showProgramName();
    });
}

// Defined here, where SoundFontNames is a complete type; the header only declares it, and
// unique_ptr cannot delete an incomplete type.
ExpressionControl::~ExpressionControl() = default;

bool ExpressionControl::show(bool shown, int top, QWidget* previous) {
    // Hiding a row that was never shown creates nothing and returns false. connectRow runs before
    // soundFontNames_ is set, so the first name shown is General MIDI's until the timer finds the
    // SoundFont's.
    if (shown && !row_) {
        row_ = new ExpressionRow(window_);
        row_->setGeometry(0, top, window_->width(), ExpressionRow::RowHeight);
        connectRow(previous);
        soundFontNames_ = std::make_unique<SoundFontNames>(soundFont_);
        namesDue_.start();
    }
    // A child added to a window that is already visible stays hidden until told otherwise, so a
    // new row passes this test and is shown below.
    if (!row_ || shown == row_->isVisible())
        return false;
    row_->setVisible(shown);
    return true;
}

bool ExpressionControl::shown() const {
    return row_ && row_->isVisible();
}

// Fills in the values before connecting any signal, so that making the row neither sends a message
// nor changes the channel or program.
void ExpressionControl::connectRow(QWidget* previous) {
    row_->Velocity->setCurrentIndex(TouchVelocity ? 1 : 0);
    row_->ChannelBox->setValue(Channel + 1);
    showProgramName();
    showPedal();
    // exchange returns the old `previous` and stores the current control in its place, so the
    // calls link previous to Velocity, Velocity to Pedal, Pedal to PedalLatch, and so on.
    for (QWidget* control : row_->tabChain())
        QWidget::setTabOrder(std::exchange(previous, control), control);
    connect(row_->Velocity, &QComboBox::currentIndexChanged, this, &ExpressionControl::velocityChange);
    connect(row_->Pedal, &QPushButton::pressed, this, &ExpressionControl::pedalChange);
    connect(row_->Pedal, &QPushButton::released, this, &ExpressionControl::pedalChange);
    connect(row_->PedalLatch, &QCheckBox::toggled, this, &ExpressionControl::pedalChange);
    connect(row_->Bend, &QSlider::valueChanged, this, &ExpressionControl::bendChange);
    connect(row_->Modulation, &QSlider::valueChanged, this, &ExpressionControl::modulationChange);
    connect(row_->ChannelBox, &QSpinBox::valueChanged, this, &ExpressionControl::channelChange);
    connect(row_->InputOnChannel, &QCheckBox::toggled, this, &ExpressionControl::inputOnChannelChange);
    for (QSpinBox* box : {row_->BankMsb, row_->BankLsb, row_->Program})
        connect(box, &QSpinBox::valueChanged, this, &ExpressionControl::programChange);
}

void ExpressionControl::start(bool touch, int channel, std::optional<std::pair<int, int>> bank,
                              std::optional<int> program) {
    TouchVelocity = touch;
    // Users count channels from 1 to 16, the code from 0 to 15: channel 10 becomes 9.
    SetChannel(channel - 1);
    // Either value may come alone: a bank without a program keeps the current Instrument, a
    // program without a bank uses bank 0/0. With neither, no program is chosen.
    if (bank || program) {
        std::tie(bankMsb_, bankLsb_) = bank.value_or(std::pair{0, 0});
        ChooseProgram(bankMsb_, bankLsb_, program.value_or(Instrument), instruments_);
    }
    if (row_) {
        // The signals are live here, so a value that differs from the one shown also runs
        // velocityChange or channelChange.
        row_->Velocity->setCurrentIndex(touch ? 1 : 0);
        row_->ChannelBox->setValue(channel);
        showProgramName();
    }
}

void ExpressionControl::sendProgram() const {
    // Bank 0/0 counts as no bank chosen and sends the program change alone; 0/1 or 8/0 sends the
    // bank along with it.
    if (bankMsb_ != 0 || bankLsb_ != 0)
        SendBankAndProgram(bankMsb_, bankLsb_, Instrument);
    else
        SendProgramChange(Instrument);
}

void ExpressionControl::velocityChange() {
    TouchVelocity = row_->Velocity->currentIndex() == 1;
}

void ExpressionControl::pedalChange() {
    pedal_.hold(PedalSource::Control, row_->Pedal->isDown());
    pedal_.hold(PedalSource::Latch, row_->PedalLatch->isChecked());
    showPedal();
}

void ExpressionControl::bendChange() {
    bend_.moveTo(row_->Bend->value(), BendWheel::Clock::now());
    sendBend();
}

void ExpressionControl::sendBend() {
    const auto now = BendWheel::Clock::now();
    // flush returns a time while something is still waiting, and the timer then calls this again.
    // The wait is rounded up, 2.3 ms to 3 ms, since a timer firing before the due time would come
    // too early to send. Starting a running timer restarts it, so at most one call is pending.
    if (const auto due = bend_.flush(now))
        bendDue_.start(std::chrono::ceil<std::chrono::milliseconds>(*due - now));
}

void ExpressionControl::modulationChange() {
    SendControlChange(ModulationWheel, row_->Modulation->value());
}

void ExpressionControl::channelChange() {
    // Must come first: both calls below read Channel and need the new value.
    pedal_.changeChannel(row_->ChannelBox->value() - 1);
    showProgramName();
    inputOnChannelChange();
}

void ExpressionControl::inputOnChannelChange() {
    // The input gets the channel number of this moment, which is why channelChange calls this
    // again. Unchecked, it gets no channel at all.
    if (input_)
        input_->setChannel(row_->InputOnChannel->isChecked() ? std::optional(Channel) : std::nullopt);
}

// Any of the three boxes sends bank and program together. The bank is stored so that sendProgram
// can repeat it for a new output; showProgramName writes the boxes back with their signals
// blocked, so this does not run itself again.
void ExpressionControl::programChange() {
    bankMsb_ = row_->BankMsb->value();
    bankLsb_ = row_->BankLsb->value();
    ChooseProgram(bankMsb_, bankLsb_, row_->Program->value(), instruments_);
    showProgramName();
}

void ExpressionControl::showInput(const ExpressionMessage& expression) {
    // The row stands for one channel, so expression played on the others leaves it unchanged.
    if (expression.channel != Channel)
        return;
    switch (expression.kind) {
    case ExpressionMessage::Kind::Bend:
        if (row_)
            row_->showBend(expression.value);
        break;
    case ExpressionMessage::Kind::Pedal:
        pedal_.showInput(expression.value != 0);
        showPedal();
        break;
    case ExpressionMessage::Kind::Modulation:
        if (row_)
            row_->showModulation(expression.value);
        break;
    }
}

void ExpressionControl::releaseLatch() {
    if (row_)
        row_->releaseLatch();
}

void ExpressionControl::showPedal() {
    if (row_)
        row_->showPedal(pedal_.shownDown());
}

void ExpressionControl::showProgramName() {
    if (!row_)
        return;
    // The synthesizer's own name for the preset when it plays and has one, else General MIDI's.
    const std::optional<std::string> preset = synthPlays_() && soundFontNames_
                                                  ? soundFontNames_->name(Channel, bankMsb_, Instrument)
                                                  : std::nullopt;
    // The view points into `preset`, which must live until the QString below has made its copy.
    // The length is passed along because a string_view need not end in a null character.
    const std::string_view name = preset ? std::string_view(*preset) : generalMidiName(Channel, Instrument);
    row_->showProgram(bankMsb_, bankLsb_, Instrument, QString::fromUtf8(name.data(), qsizetype(name.size())));
}
