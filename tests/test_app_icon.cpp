#include "AppIcon.h"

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
};

QTEST_GUILESS_MAIN(TestAppIcon)
#include "test_app_icon.moc"
