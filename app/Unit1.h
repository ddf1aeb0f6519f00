#pragma once

#include "Instruments.h"
#include "KeyLookup.h"
#include "Pacer.h"
#include "PlayRoutines.h"

#include <QWidget>

#include <bitset>
#include <cstdint>
#include <memory>

class ComputerKeys;
class KeyboardImage;
class MidiInput;
class OutputSwitch;
class PlayThroughMenu;
struct OutputPlan;
class PatchComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTimer;
class PushButton;
class RadioGroup;
class TakeCommands;
class TrackBar;

// How deep play routines may nest inside one another's event handling.
inline constexpr int MaxNestedRoutines = 64;

// The main window: the keyboard picture, the instrument box, the sliders, the play buttons and the
// readouts. Handlers read their control and hand the work to the midi, keyboard and player units.
class TForm1 : public QWidget, public KeyboardPanel, public PlayerPanel, public InstrumentPanel {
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

    // Saving what was played and playing MIDI files (the context menu's last commands, Ctrl+S, Ctrl+O, a
    // dropped file).
    TakeCommands* takeCommands() const { return takeCommands_; }

    // The pause and pump the play routines use; tests put a scripted one in its place.
    void setPacer(Pacer* pacer) { pacer_ = pacer; }

    // KeyboardPanel, PlayerPanel and InstrumentPanel
    int strikeMode() const override;
    void showImageX(std::int32_t x) override;
    void showImageY(std::int32_t y) override;
    void showKey(std::int32_t note) override;
    int keySustain() const override;
    int tempoPosition() const override;
    void setTempoPosition(int position) override;
    void holdKey(std::int32_t note) override;
    void releaseKey(std::int32_t note) override;
    void showInstrument(std::int32_t program) override;

signals:
    // A key of the picture (35 to 81) began or stopped being held from the MIDI input; on the window's
    // thread, in the order the input's messages came.
    void inputKeyHeld(int note, bool held);
    // The same for the MIDI file that plays.
    void fileKeyHeld(int note, bool held);

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Keys that the focused control has no use for reach the window: they play notes.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createControls();
    void chainTabOrder();
    void connectHandlers();
    void play(void (*routine)(PlayerPanel&, Pacer&));

    void openPlayThroughMenu(const QPoint& where);
    // The key the pointer holds lit, 0 for none.
    void pointAt(std::int32_t note);
    void focusMoved(QWidget* old, QWidget* now);

    Pacer* pacer_;
    std::unique_ptr<ComputerKeys> computerKeys_;
    QTimer* settleKeys_ = nullptr;
    OutputSwitch* outputs_ = nullptr;
    MidiInput* input_ = nullptr;
    PlayThroughMenu* playThroughMenu_ = nullptr;
    TakeCommands* takeCommands_ = nullptr;
    std::bitset<128> fileKeys_; // the keys the MIDI file holds lit
    int playing_ = 0;           // routines playing, nested ones included
    bool closePending_ = false;
    bool refusing_ = false; // the last play click went beyond MaxNestedRoutines
};

extern TForm1* Form1;
