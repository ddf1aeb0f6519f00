/*
 * Shows the program's details in a box that fills in the SoundFont once its name is known. The
 * constructor starts the search and writes the text at once; a timer then polls ready() every 50
 * ms, and the first success stops it and writes the text again. The box owns both the search and
 * the timer, so closing it early ends the polling too.
 */
#include "app/window/AboutBox.h"

#include "app/window/TakeCommands.h"
#include "choices/RememberedChoices.h"
#include "synth/SoundFontNames.h"

AboutBox::AboutBox(QWidget* window, const std::string& soundFont)
    : QMessageBox(window)
    , soundFont_(std::make_unique<SoundFontNames>(soundFont)) {
    // The box deletes itself when closed, so it has to be created with new, and a pointer kept to
    // it needs to notice the deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(tr("About Velorin"));
    setTextFormat(Qt::PlainText);
    setText(tr("Velorin %1").arg(QStringLiteral(VELORIN_VERSION)));
    setStandardButtons(QMessageBox::Close);
    showPlaces();
    looking_.setInterval(50);
    connect(&looking_, &QTimer::timeout, this, [this] {
        if (!soundFont_->ready())
            return;
        looking_.stop();
        showPlaces();
    });
    looking_.start();
}

// Defined here because the unique_ptr needs the complete SoundFontNames, which the header only
// declares.
AboutBox::~AboutBox() = default;

void AboutBox::showPlaces() {
    // ready() is asked before path(): an empty path means "none found" only once the search has
    // ended.
    const QString soundFont = !soundFont_->ready()         ? tr("being looked for")
                              : soundFont_->path().empty() ? tr("none found")
                                                           : QString::fromStdString(soundFont_->path());
    const QString choices = rememberedChoicesPath();
    const QString music = TakeCommands::musicFolderPath();
    setInformativeText(
        tr("A four-octave piano keyboard played through MIDI.") + "\n\n" +
        tr("Copyright %1.").arg(QStringLiteral(VELORIN_COPYRIGHT)) + ' ' + QStringLiteral(VELORIN_LICENCE) +
        "\n\n" + tr("SoundFont of the built-in synthesizer: %1").arg(soundFont) + "\n" +
        (choices.isEmpty() ? tr("Choices are not kept: there is no home folder to keep them in.")
                           : tr("Choices are kept in %1").arg(choices)) +
        "\n" +
        (music.isEmpty() ? tr("What you play is kept in memory; \"Save what was played…\" (Ctrl+S) saves it "
                              "where you pick.")
                         : tr("What you play is kept in memory; \"Save what was played…\" (Ctrl+S) saves it, "
                              "by default in %1")
                               .arg(music)));
}
