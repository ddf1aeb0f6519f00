#pragma once

#include <QGroupBox>

class QButtonGroup;
class QRadioButton;

// A framed group of two radio items side by side. Exactly one item is checked; only the checked
// item is a tab stop, and the arrow keys move the choice inside the group, wrapping around.
class RadioGroup : public QGroupBox {
    Q_OBJECT

public:
    RadioGroup(const QString& caption, const QString& item0, const QString& item1, int checked,
               QWidget* parent);

    int ItemIndex() const;
    QRadioButton* item(int index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateTabStops();

    QButtonGroup* buttons_;
};
