#include "KeyboardPicture.h"

#include <QImage>

QImage drawKeyboardPicture() {
    QImage picture(KeyboardPictureWidth, KeyboardPictureHeight, QImage::Format_RGB32);
    picture.fill(Qt::white);
    return picture;
}
