#pragma once

#include <QComboBox>

// The editable instrument box.
class PatchComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit PatchComboBox(QWidget* parent);

signals:
    void changed();
};
