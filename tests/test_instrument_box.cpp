/*
 * Drives the instrument box of a real TForm1 window with simulated keys and mouse clicks, and
 * checks what the user would see and what leaves on the MIDI output. Each test starts from a new
 * form and recording, brings focus to the box or opens its list, acts, and then compares the box's
 * index and text, the changes it reported, the "Instrument #" readout and the recorded messages.
 * The last test goes the other way: the program is set elsewhere and the box must follow without
 * reporting a choice.
 */
#include "app/widgets/ClassicLook.h"
#include "app/widgets/PatchComboBox.h"
#include "app/widgets/PushButton.h"
#include "app/widgets/TrackBar.h"
#include "app/window/ExpressionRow.h"
#include "app/window/Unit1.h"
#include "midi/Instruments.h"
#include "tests/Recording.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace {

// Keys without a character of their own, and the characters that stand for them in typed text.
constexpr std::array<std::pair<char, Qt::Key>, 4> namedKeys{{
    {'\b', Qt::Key_Backspace},
    {'\r', Qt::Key_Return},
    {'\t', Qt::Key_Tab},
    {'<', Qt::Key_Left},
}};

// Keys as they travel from the keyboard: to the window, which hands them to its focus widget (or to
// an open popup). '\b' stands for Backspace, '\r' for Enter, '\t' for Tab, '<' for the left arrow.
void type(QWindow* window, const QString& keys) {
    for (QChar key : keys) {
        // The table is searched first, so these four characters can never be typed as text;
        // anything else goes out as its Latin-1 character.
        const auto named = std::ranges::find(namedKeys, key.toLatin1(), &std::pair<char, Qt::Key>::first);
        if (named != namedKeys.end())
            QTest::keyClick(window, named->second);
        else
            QTest::keyClick(window, key.toLatin1());
    }
}

} // namespace

// One object serves the whole run, and Qt Test calls init() and cleanup() around each data row, so
// state kept in the fields must be renewed in init().
class TestInstrumentBox : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void typeAhead_data();
    void typeAhead();
    void enterAndLeavingSelectNothing_data();
    void enterAndLeavingSelectNothing();
    void arrowKeysPick();
    void pickFromOpenList();
    void openListShowsTwentyOneRows();
    void boxFollowsTheProgram_data();
    void boxFollowsTheProgram();

private:
    // The handle exists once the form has been shown, which init() does before any test uses it.
    QWindow* window() const { return form_->windowHandle(); }
    PatchComboBox* box() const { return form_->ComboBoxPatch; }
    QLineEdit* edit() const { return form_->ComboBoxPatch->lineEdit(); }
    void focusBoxWithTab();

    std::unique_ptr<TForm1> form_;
    // Replaced by init() for each row and not freed here.
    RecordingOutput* recording_ = nullptr;
    // Index and text of the box each time it reported a change.
    QList<std::pair<int, QString>> changes_;
};

void TestInstrumentBox::initTestCase() {
    applyClassicLook(*qApp);
}

// A fresh window, shown and active, whose device 0 is a recording.
void TestInstrumentBox::init() {
    recording_ = openRecording();
    // This is a global, so a program picked by an earlier row would otherwise carry over into the
    // new form.
    Instrument = 0;
    form_ = std::make_unique<TForm1>();
    form_->show();
    // QApplication::focusWidget() names a widget only while one of the application's windows is
    // active, and the focus checks rely on it.
    QApplication::setActiveWindow(form_.get());
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    changes_.clear();
    // Connected after the form is built and shown, so changes_ holds just what the test itself
    // causes. The connection ends when cleanup() destroys the box.
    connect(box(), &PatchComboBox::changed, this, [this] {
        changes_.append({box()->currentIndex(), box()->currentText()});
    });
}

void TestInstrumentBox::cleanup() {
    form_.reset();
}

// From the start focus on the loudness slider: Key Strike, then the box, its text all selected.
void TestInstrumentBox::focusBoxWithTab() {
    QCOMPARE(QApplication::focusWidget(), form_->TrackBarLoudness);
    type(window(), "\t\t");
    QCOMPARE(QApplication::focusWidget(), box());
    // The selected text matters: the first typed character replaces it all, so "t" starts a new
    // text instead of extending the old one.
    QCOMPARE(edit()->selectedText(), QString("Acoustic grand piano"));
}

void TestInstrumentBox::typeAhead_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QList<int>>("changes");
    QTest::addColumn<QString>("readout");
    QTest::addColumn<QList<QByteArray>>("sent");

    const QList<QByteArray> tubularBells{"c0 0e", "90 3c 64"};
    // The typed "t" is completed to the first item that starts with it, and the added part stays
    // selected so that the next key overwrites it. The cursor stands at the end, 13 characters in.
    // Item 14 is sent as program 0e, followed by a preview: note 3c at loudness 64 hex, which is
    // 100.
    QTest::newRow("t") << "t" << 14 << "tubular bells"
                       << "ubular bells" << 13 << QList<int>{14} << "14" << tubularBells;
    // "t", "tu" and "tub" all match item 14, which is reported and sent once. The final "a" rules
    // out "tubular bells" and moves to item 58 (3a hex). The text stays as typed, not as the list
    // spells it.
    QTest::newRow("tuba") << "tuba" << 58 << "tuba"
                          << "" << 4 << QList<int>{14, 58} << "58"
                          << tubularBells + QList<QByteArray>{"c0 3a", "90 3c 64"};
    QTest::newRow("ignoring case") << "TUBA" << 58 << "TUBA"
                                   << "" << 4 << QList<int>{14, 58} << "58"
                                   << tubularBells + QList<QByteArray>{"c0 3a", "90 3c 64"};
    const QList<QByteArray> glockenspielThenGuitar{"c0 09", "90 3c 64", "c0 1f", "90 3c 64"};
    QTest::newRow("first in list order")
        << "gu" << 31 << "guitar harmonics"
        << "itar harmonics" << 16 << QList<int>{9, 31} << "31" << glockenspielThenGuitar;
    // Items and programs part here: item 96 is program 120, so the box reports 96 while the
    // readout shows 120 and the wire carries 78 hex.
    QTest::newRow("after the gap") << "guitar f" << 96 << "guitar fret noise"
                                   << "ret noise" << 17 << QList<int>{9, 31, 96} << "120"
                                   << glockenspielThenGuitar + QList<QByteArray>{"c0 78", "90 3c 64"};
    // Text without a match reports -1, even though no item was selected before. It sends nothing
    // and leaves the readout alone.
    QTest::newRow("no match") << "q" << -1 << "q"
                              << "" << 1 << QList<int>{-1} << "0" << QList<QByteArray>{};
    QTest::newRow("match, then none") << "tx" << -1 << "tx"
                                      << "" << 2 << QList<int>{14, -1} << "14" << tubularBells;
    // After "tu" the completed "bular bells" is selected, so Backspace removes just that. The
    // remaining "tu" is not completed again, otherwise the ending could never be deleted, and the
    // box drops to no item.
    QTest::newRow("Backspace") << "tu\b" << -1 << "tu"
                               << "" << 2 << QList<int>{14, -1} << "14" << tubularBells;
    // Typing after Backspace completes again. Item 14 counts as a new choice because -1 came
    // between, so its two messages are sent a second time.
    QTest::newRow("Backspace, then typing")
        << "tu\bb" << 14 << "tubular bells"
        << "ular bells" << 13 << QList<int>{14, -1, 14} << "14" << tubularBells + tubularBells;
    // The cursor goes from 4 to 2, and Backspace takes the "u" before it, leaving "tba" with the
    // cursor at 1.
    QTest::newRow("Backspace inside the text")
        << "tuba<<\b" << -1 << "tba"
        << "" << 1 << QList<int>{14, 58, -1} << "58" << tubularBells + QList<QByteArray>{"c0 3a", "90 3c 64"};
}

void TestInstrumentBox::typeAhead() {
    QFETCH(QString, keys);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QFETCH(int, cursor);
    QFETCH(QList<int>, changes);
    QFETCH(QString, readout);
    QFETCH(QList<QByteArray>, sent);

    focusBoxWithTab();
    type(window(), keys);

    QCOMPARE(box()->currentIndex(), index);
    QCOMPARE(box()->currentText(), text);
    QCOMPARE(edit()->selectedText(), selected);
    QCOMPARE(edit()->cursorPosition(), cursor);
    // Only the indexes are compared here; the texts stored with them are left out.
    QList<int> reported;
    for (const auto& change : changes_)
        reported.append(change.first);
    QCOMPARE(reported, changes);
    QCOMPARE(form_->EditInstrument->text(), readout);
    QCOMPARE(hexMessages(*recording_), sent);
    // The count guards against typed text being added to the list as a new item.
    QCOMPARE(box()->count(), 104);
}

void TestInstrumentBox::enterAndLeavingSelectNothing_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");

    QTest::newRow("start text, Enter, Tab") << "\r\t" << -1 << "Acoustic grand piano";
    // "tubax" matches nothing, and Backspace makes it "tuba" without selecting item 58. Enter and
    // Tab must then leave it at no item, although the text equals an item's name apart from case.
    QTest::newRow("an item's text, no item") << "tubax\b\r\t" << -1 << "tuba";
    QTest::newRow("unknown text") << "zz\r\t" << -1 << "zz";
    QTest::newRow("typed item in other case") << "tuba\r\t" << 58 << "tuba";
}

void TestInstrumentBox::enterAndLeavingSelectNothing() {
    QFETCH(QString, keys);
    QFETCH(int, index);
    QFETCH(QString, text);

    focusBoxWithTab();
    // The keys are split at the Enter, so a row needs a '\r'. What comes before it may report and
    // send freely; the counts taken next are the baseline that Enter and Tab must not move.
    type(window(), keys.left(keys.indexOf('\r')));
    const auto changesBefore = changes_.size();
    const auto sentBefore = recording_->messages().size();
    type(window(), keys.mid(keys.indexOf('\r')));

    QCOMPARE(QApplication::focusWidget(), form_->ButtonQuiet);
    QCOMPARE(box()->currentIndex(), index);
    QCOMPARE(box()->currentText(), text);
    QCOMPARE(box()->count(), 104);
    QCOMPARE(changes_.size(), changesBefore);
    QCOMPARE(recording_->messages().size(), sentBefore);
}

// The box starts with no item although it shows the piano's name, so the first Down picks item 0,
// not item 1. Each step counts as a full choice, with its own program change and preview.
void TestInstrumentBox::arrowKeysPick() {
    focusBoxWithTab();
    QTest::keyClick(window(), Qt::Key_Down);
    QTest::keyClick(window(), Qt::Key_Down);
    QTest::keyClick(window(), Qt::Key_Up);
    QCOMPARE(changes_,
             (QList<std::pair<int, QString>>{
                 {0, "Acoustic grand piano"}, {1, "Bright acoustic piano"}, {0, "Acoustic grand piano"}}));
    QCOMPARE(hexMessages(*recording_),
             (QList<QByteArray>{"c0 00", "90 3c 64", "c0 01", "90 3c 64", "c0 00", "90 3c 64"}));
    QCOMPARE(form_->EditInstrument->text(), QString("0"));
}

void TestInstrumentBox::pickFromOpenList() {
    focusBoxWithTab();
    type(window(), "t");
    QTest::keyClick(window(), Qt::Key_Down, Qt::AltModifier);
    QAbstractItemView* list = box()->view();
    QTRY_VERIFY(list->isVisible());
    // Read after the list is visible, since its window may have no handle before that. Keys and
    // clicks for the open list are sent to this window directly.
    QWindow* popup = list->window()->windowHandle();

    // Keys in the open list move the highlight; Enter picks.
    QTest::keyClick(popup, Qt::Key_Down);
    // "t" selected item 14, so one Down and Enter give item 15.
    QTest::keyClick(popup, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(changes_.last(), (std::pair<int, QString>{15, "Dulcimer"}));

    // The mouse picks, wherever the list stands.
    QTest::keyClick(window(), Qt::Key_F4);
    QTRY_VERIFY(list->isVisible());
    const QModelIndex tuba = list->model()->index(58, 0);
    // Row 58 lies beyond the rows first in view. Without scrolling, its rectangle would fall
    // outside the viewport and the click would miss it.
    list->scrollTo(tuba);
    // The rectangle is in viewport coordinates, while the click on the popup needs those of its
    // window.
    const QPoint at = list->viewport()->mapTo(list->window(), list->visualRect(tuba).center());
    QTest::mouseClick(popup, Qt::LeftButton, {}, at);
    QTRY_VERIFY(!list->isVisible());

    QCOMPARE(changes_,
             (QList<std::pair<int, QString>>{{14, "tubular bells"}, {15, "Dulcimer"}, {58, "Tuba"}}));
    // The first two messages belong to the typed "t" and are skipped.
    QCOMPARE(hexMessages(*recording_).mid(2), (QList<QByteArray>{"c0 0f", "90 3c 64", "c0 3a", "90 3c 64"}));
    QCOMPARE(form_->EditInstrument->text(), QString("58"));
}

void TestInstrumentBox::openListShowsTwentyOneRows() {
    box()->showPopup();
    QAbstractItemView* list = box()->view();
    QTRY_VERIFY(list->isVisible());
    // Row 0 at the top edge and row 20 at the bottom edge make 21 rows. The row count checked last
    // shows that the list is longer than what is in view.
    QCOMPARE(list->indexAt(QPoint(1, 1)).row(), 0);
    QCOMPARE(list->indexAt(QPoint(1, list->viewport()->height() - 1)).row(), 20);
    QVERIFY(list->model()->rowCount() > 21);
}

void TestInstrumentBox::boxFollowsTheProgram_data() {
    QTest::addColumn<bool>("fromRow"); // the row's Program, else the command line's --program
    QTest::addColumn<int>("program");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("text");
    for (const bool fromRow : {false, true}) {
        const char* from = fromRow ? "row" : "command line";
        QTest::addRow("%s: violin", from) << fromRow << 40 << 40 << "Violin";
        QTest::addRow("%s: first offered after the gap", from) << fromRow << 120 << 96 << "Guitar fret noise";
        // Program 100 falls in the gap from 96 to 119, for which the box has no item: index -1 and
        // an empty text, while the readout still shows 100.
        QTest::addRow("%s: not offered", from) << fromRow << 100 << -1 << "";
        QTest::addRow("%s: piano again", from) << fromRow << 0 << 0 << "Acoustic grand piano";
    }
}

// A program chosen outside the box shows in it, as "Instrument #" shows it: its item, or no item when the
// box does not offer it. Showing it sends nothing more and reports no choice of the box.
void TestInstrumentBox::boxFollowsTheProgram() {
    QFETCH(bool, fromRow);
    QFETCH(int, program);
    QFETCH(int, item);
    QFETCH(QString, text);
    // Drops what was sent while the form started, so the checks on messages below concern this
    // change of program alone.
    recording_->clear();
    if (fromRow) {
        form_->showExpressionControls(true);
        // A spin box signals only a real change of value, so setting 0 over 0 would test nothing.
        form_->ExpressionControls->Program->setValue(program == 0 ? 1 : 0); // a change either way
        form_->ExpressionControls->Program->setValue(program);
    } else {
        form_->startExpression(false, 1, std::nullopt, program);
    }
    QCOMPARE(form_->EditInstrument->text(), QString::number(program));
    QCOMPARE(box()->currentIndex(), item);
    QCOMPARE(box()->currentText(), text);
    QVERIFY(changes_.isEmpty());
    // Builds the expected bytes with two hex digits, so program 0 gives "c0 00" and program 40
    // gives "c0 28".
    const QByteArray programChange =
        QByteArray("c0 ") + QByteArray::number(program, 16).rightJustified(2, '0');
    QCOMPARE(hexMessages(*recording_).last(), programChange);
    QVERIFY(!hexMessages(*recording_).contains(noteOnHex(60))); // no preview: the box chose nothing
}

QTEST_MAIN(TestInstrumentBox)
#include "test_instrument_box.moc"
