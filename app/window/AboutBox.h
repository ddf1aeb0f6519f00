#pragma once

#include <QMessageBox>
#include <QTimer>

#include <memory>
#include <string>

class SoundFontNames;

// "About Velorin": the version and the licence, the SoundFont the built-in synthesizer plays, where the
// choices are kept and where takes are saved. It opens at once and stays open beside the window; the
// SoundFont is looked for off the window's thread and named once found. Nothing is created on the disk.
class AboutBox final : public QMessageBox {
    Q_OBJECT

public:
    // `soundFont`: the one the synthesizer was asked for (--soundfont), empty for the standard places.
    AboutBox(QWidget* window, const std::string& soundFont);
    ~AboutBox() override;

private:
    void showPlaces();

    std::unique_ptr<SoundFontNames> soundFont_;
    QTimer looking_;
};
