#pragma once

#include "inputs/InputExpression.h"
#include "midi/BendWheel.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class ExpressionRow;
struct InstrumentPanel;
class MidiInput;
class QWidget;
class SoundFontNames;
class SustainPedal;

// The expression row's controller: what its controls send (velocity by touch, the pedal, bend,
// modulation, the channel, bank and program), and what it shows of the pedal, the program and the
// input's expression. The row is made the first time it is shown.
class ExpressionControl : public QObject {
public:
    // `synthPlays` tells whether the built-in synthesizer is the output, whose preset names the row
    // then shows; `instruments` is what a program change shows.
    ExpressionControl(QWidget* window, SustainPedal& pedal, const InstrumentPanel& instruments,
                      std::function<bool()> synthPlays);
    ~ExpressionControl() override;

    // Makes the row (at `top` of the window, after `previous` in the tab order) and shows or hides it;
    // true when that changed what is shown.
    bool show(bool shown, int top, QWidget* previous);
    bool shown() const;
    ExpressionRow* row() const { return row_; }

    // The command line's start values: velocity by touch, the channel (1 to 16), and a bank and a
    // program, which go out at once (the output plays them once it is open).
    void start(bool touch, int channel, std::optional<std::pair<int, int>> bank, std::optional<int> program);
    // The SoundFont the built-in synthesizer was asked for; read when the row is first shown.
    void setSoundFont(std::string requested) { soundFont_ = std::move(requested); }
    void setInput(MidiInput* input) { input_ = input; }

    // The instrument again, with the bank when the row chose one: a new output gets it.
    void sendProgram() const;
    void showProgramName();
    void showPedal();
    // What the input's pedal, bend and wheel did on the row's channel.
    void showInput(const ExpressionMessage& expression);
    // All Quiet lets the latched pedal up.
    void releaseLatch();

private:
    void connectRow(QWidget* previous);
    void velocityChange();
    void pedalChange();
    void bendChange();
    void sendBend();
    void modulationChange();
    void channelChange();
    void inputOnChannelChange();
    void programChange();

    QWidget* window_;
    SustainPedal& pedal_;
    const InstrumentPanel& instruments_;
    std::function<bool()> synthPlays_;
    MidiInput* input_ = nullptr;
    ExpressionRow* row_ = nullptr;
    BendWheel bend_;
    QTimer bendDue_;
    std::int32_t bankMsb_ = 0;
    std::int32_t bankLsb_ = 0;
    std::string soundFont_;
    std::unique_ptr<SoundFontNames> soundFontNames_;
    QTimer namesDue_;
};
