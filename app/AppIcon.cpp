#include "AppIcon.h"

#include <QImage>

QImage velorinIcon() {
    return QImage(QStringLiteral(":/icons/64.png"));
}
