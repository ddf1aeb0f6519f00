#include "app/AppIcon.h"

#include <QDir>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

namespace {

QImage readPng(const QString& path) {
    // Read as PNG straight away: finding out what the file is would load every image plugin.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

QImage velorinIcon() {
    return readPng(QStringLiteral(":/icons/64.png"));
}

QIcon velorinWindowIcon() {
    QIcon icon;
    const QDir renderings(QStringLiteral(":/icons"));
    for (const QString& name : renderings.entryList({QStringLiteral("*.png")}))
        icon.addPixmap(QPixmap::fromImage(readPng(renderings.filePath(name))));
    return icon;
}
