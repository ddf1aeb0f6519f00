#include "AppIcon.h"

#include "velorin.xpm"

#include <QImage>

QImage velorinIcon() {
    return QImage(velorin_xpm);
}
