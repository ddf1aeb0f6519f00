#pragma once

#include "keyboard/ComputerKeyMap.h"
#include "keyboard/KeyLookup.h"
#include "midi/Instruments.h"
#include "player/Pacer.h"
#include "player/PlayRoutines.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class AboutBox;
class ExpressionControl;
class ExpressionRow;
class KeyRouting;
class SustainPedal;
class KeyboardImage;
class KeyboardLayout;
class MidiInput;
class OutputSwitch;
class PlayThroughMenu;
struct OutputPlan;
class PatchComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class PushButton;
class RadioGroup;
class TakeCommands;
class TrackBar;

// How deep play routines may nest inside one another's event handling.
inline constexpr int MaxNestedRoutines = 64;

// The main window: the keyboard picture, the instrument box, the sliders, the play buttons and the
// readouts. Handlers read their control and hand the work to the midi, keyboard and player units.
class TForm1 : public QWidget, public PlayerPanel {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    KeyboardImage* ImageKeyboard;
    QGroupBox* GroupBoxVolume;
    TrackBar* TrackBarLoudness;
    RadioGroup* RadioGroupKeyStrike;
    PatchComboBox* ComboBoxPatch;
    PushButton* ButtonQuiet;
    QGroupBox* GroupBoxTempo;
    TrackBar* TrackBarTempo;
    QGroupBox* GroupBox1;
    PushButton* ButtonRandom2;
    PushButton* ButtonPlayScale;
    PushButton* ButtonPlayRandom1;
    QGroupBox* GroupBox2;
    QLineEdit* EditInstrument;
    QLineEdit* EditKey;
    QLineEdit* EditImageX;
    QLineEdit* EditImageY;
    QLabel* Label4;
    QLabel* Label3;
    QLabel* Label1;
    QLabel* Label2;
    RadioGroup* RadioGroupKeySustain;
    PushButton* ButtonPlayTune;

    void FormCreate();
    void ImageKeyboardMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
    void ImageKeyboardMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int X, int Y);
    void ComboBoxPatchChange();
    void TrackBarTempoChange();
    void TrackBarLoudnessChange();
    void ButtonPlayScaleClick();
    void ButtonPlayTuneClick();
    void ButtonPlayRandom1Click();
    void ButtonRandom2Click();
    void ButtonQuietClick();

    // Where the "Play through" menu switches the output; without it the menu does not open.
    void setOutputSwitch(OutputSwitch* outputs) { outputs_ = outputs; }
    PlayThroughMenu* playThroughMenu() const { return playThroughMenu_; }
    // A pick in that menu: All Quiet on the old output, then the new one plays the current instrument.
    void PlayThrough(const OutputPlan& plan);

    // The MIDI input whose held notes All Quiet and a switch of output end as well, and whose sources
    // the context menu's "Listen to" part offers.
    void setMidiInput(MidiInput* input);

    // Labels on the picture's keys: which computer key plays each note, in the user's layout. Off at
    // start; the layout is read only once they are shown.
    void ShowKeyLabels(bool shown);
    // The computer keys play by `map` (the two rows until then).
    void useKeyMap(ComputerKeyMap map);
    bool keyLabelsShown() const { return keyboardLayout_ != nullptr; }
    // Saving what was played and playing MIDI files (the context menu's last commands, Ctrl+S, Ctrl+O, a
    // dropped file).
    TakeCommands* takeCommands() const { return takeCommands_; }

    // The pause and pump the play routines use; tests put a scripted one in its place.
    void setPacer(Pacer* pacer) { pacer_ = pacer; }

    // The expression row below the window's controls, made the first time it is shown; the window
    // grows by its height while it is shown.
    ExpressionRow* ExpressionControls = nullptr;
    void showExpressionControls(bool shown);
    bool expressionControlsShown() const;
    // The command line's start values: velocity by touch, the channel (1 to 16), and a bank and a
    // program, which go out at once (the output plays them once it is open).
    void startExpression(bool touch, int channel, std::optional<std::pair<int, int>> bank,
                         std::optional<int> program);
    SustainPedal& pedal();
    // The SoundFont the built-in synthesizer was asked for (--soundfont), whose preset names the row
    // shows while the synthesizer plays (read when the row is first shown) and the About box names.
    void setSoundFont(std::string requested);

    // A pedal, modulation or bend message passed through from the input: the row shows those of the
    // current channel.
    void InputExpression(const QByteArray& message);

    // The strike mode: 0 "Click", 1 "Move".
    int strikeMode() const;

    // PlayerPanel
    void showKey(std::int32_t note) override;
    int keySustain() const override;
    int tempoPosition() const override;
    void setTempoPosition(int position) override;
    void holdKey(std::int32_t note) override;
    void releaseKey(std::int32_t note) override;

signals:
    // A key of the picture (35 to 81) began or stopped being held from the MIDI input; on the window's
    // thread, in the order the input's messages came.
    void inputKeyHeld(int note, bool held);
    // The same for the MIDI file that plays.
    void fileKeyHeld(int note, bool held);

private:
    void connectHandlers();
    void connectLights();
    // The key the pointer holds lit, 0 for none.
    void pointAt(std::int32_t note);

    // Keys that the focused control has no use for reach the window: they play notes.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

    // A MIDI file dropped on the window plays.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // The "Play through" menu: a right click anywhere but on the picture, or Shift+F10 on a control
    // that has no menu of its own.
    void makeMenu();
    void contextMenuEvent(QContextMenuEvent* event) override;
    void openPlayThroughMenu(const QPoint& where);

    // Play routines nest inside one another's event handling; a close asked for meanwhile waits until
    // the outermost one has ended.
    void play(void (*routine)(PlayerPanel&, Pacer&));
    void closeEvent(QCloseEvent* event) override;

    Pacer* pacer_;
    // What the keyboard and the instrument units are handed to read and show on the window.
    const KeyboardPanel keyboardPanel_;
    const InstrumentPanel instrumentPanel_;
    // Before the controls in the order of destruction: deleting them moves the focus, which lets go of
    // held keys on the picture's lights.
    std::unique_ptr<KeyRouting> keys_;
    ExpressionControl* expression_ = nullptr;
    OutputSwitch* outputs_ = nullptr;
    MidiInput* input_ = nullptr;
    PlayThroughMenu* playThroughMenu_ = nullptr;
    KeyboardLayout* keyboardLayout_ = nullptr; // while the key labels are shown
    TakeCommands* takeCommands_ = nullptr;
    std::string soundFont_; // as setSoundFont was given it, for the About box
    QPointer<AboutBox> aboutBox_;
    std::bitset<128> fileKeys_; // the keys the MIDI file holds lit
    int playing_ = 0;           // routines playing, nested ones included
    bool closePending_ = false;
    bool refusing_ = false; // the last play click went beyond MaxNestedRoutines
};

extern TForm1* Form1;
