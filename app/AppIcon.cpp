#include "app/AppIcon.h"

#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QResource>
#include <QScopeGuard>

#include <png.h>

#include <algorithm>
#include <array>

namespace {

// The sizes the drawing is rendered at (app/CMakeLists.txt), smallest first.
constexpr std::array renderingSizes{VELORIN_ICON_SIZES};

// The rendering `extent` pixels wide, decoded straight from the resources: read through QImageReader,
// the first image would have Qt look through every image format plugin it has.
QImage rendering(int extent) {
    const QByteArray png = QResource(QStringLiteral(":/icons/%1.png").arg(extent)).uncompressedData();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const auto release = qScopeGuard([&image] { png_image_free(&image); });
    if (!png_image_begin_read_from_memory(&image, png.constData(), png.size()))
        return {};
    // QImage::Format_ARGB32 is one 32-bit word a pixel, blue in its lowest byte.
    image.format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    QImage decoded(static_cast<int>(image.width), static_cast<int>(image.height), QImage::Format_ARGB32);
    if (!png_image_finish_read(&image, nullptr, decoded.bits(),
                               static_cast<png_int_32>(decoded.bytesPerLine()), nullptr))
        return {};
    return decoded;
}

// Every rendering of the drawing, each read only when a size it fits is asked for, and not kept: the
// window system asks for each size once, when the window gets its icon.
class Renderings final : public QIconEngine {
public:
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        // The smallest rendering that is not smaller than asked, made smaller when it is larger; the
        // largest when all are smaller.
        const int wanted = std::max(size.width(), size.height());
        const auto fits =
            std::ranges::find_if(renderingSizes, [wanted](int extent) { return extent >= wanted; });
        const int extent = fits == renderingSizes.end() ? renderingSizes.back() : *fits;
        QImage image = rendering(extent);
        if (extent > wanted)
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return QPixmap::fromImage(std::move(image));
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal scale = painter->device()->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(rect.size() * scale, mode, state));
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int extent : renderingSizes)
            sizes.push_back({extent, extent});
        return sizes;
    }

    QIconEngine* clone() const override { return new Renderings; }
};

} // namespace

QImage velorinIcon() {
    return rendering(64);
}

QIcon velorinWindowIcon() {
    return QIcon(new Renderings);
}
