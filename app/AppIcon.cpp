#include "AppIcon.h"

#include <QImageReader>

QImage velorinIcon() {
    // Read as PNG straight away: finding out what the file is would load every image plugin.
    QImageReader reader(QStringLiteral(":/icons/64.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}
