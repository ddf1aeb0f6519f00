#include "app/AppIcon.h"

#include <QIcon>
#include <QImage>
#include <QTest>

// The window's icon comes from resources linked in from a static library: if they fail to link or
// register, the window quietly shows no icon.
class TestAppIcon : public QObject {
    Q_OBJECT
private slots:
    void iconIsTheDrawing() {
        const QImage icon = velorinIcon();
        QCOMPARE(icon.size(), QSize(64, 64));
        // The tile's dark blue, and a white key below the black keys.
        QCOMPARE(icon.pixelColor(5, 40), QColor(0x0a, 0x24, 0x6a));
        QCOMPARE(icon.pixelColor(10, 44), QColor(Qt::white));
    }

    // The window's icon holds every rendering: at twice the density a 32-pixel icon is the 64-pixel
    // rendering, not the 32-pixel one enlarged.
    void windowIconAtEveryScale() {
        const QIcon icon = velorinWindowIcon();
        QList<QSize> sizes = icon.availableSizes();
        std::ranges::sort(sizes, {}, &QSize::width);
        QCOMPARE(sizes, (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
        QImage doubled = icon.pixmap(QSize(32, 32), 2.0).toImage();
        QCOMPARE(doubled.size(), QSize(64, 64));
        doubled.setDevicePixelRatio(1);
        QCOMPARE(doubled.convertToFormat(QImage::Format_ARGB32),
                 velorinIcon().convertToFormat(QImage::Format_ARGB32));
    }
};

QTEST_MAIN(TestAppIcon)
#include "test_app_icon.moc"
