/*
 * Draws a picture into the element's rectangle and stores its path, not its pixels, in the
 * element's JSON. The pixmap is loaded from imagePath by the constructor, fromJson and edit, and
 * paint leaves the picture out while the pixmap is null.
 */
#include "imageprintelement.h"

#include "filedialogs.h"

#include <QPainter>

ImagePrintElement::ImagePrintElement()
{
    itemType = QStringLiteral("image");
    itemRect = QRectF(0, 0, 10000, 10000);
    empty = false;
    image.load(imagePath);
}

QJsonObject ImagePrintElement::toJson(QSettings *settings, int index)
{
    itemJson.insert(QStringLiteral("imagePath"), imagePath);
    return AbstractPrintElement::toJson(settings, index);
}

void ImagePrintElement::fromJson(const QJsonObject &json)
{
    imagePath = json.value(QStringLiteral("imagePath")).toString();
    image = QPixmap();
    if (!imagePath.isEmpty())
        image.load(imagePath);
    AbstractPrintElement::fromJson(json);
}

void ImagePrintElement::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    if (!image.isNull()) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // The picture is fitted from the top left corner: a 200 x 100 picture in a 10000 x 10000
        // element is drawn 10000 x 5000, and the lower half stays blank.
        const QSizeF size = QSizeF(image.size()).scaled(itemRect.size(), Qt::KeepAspectRatio);
        painter->drawPixmap(QRectF(itemRect.topLeft(), size), image, QRectF(image.rect()));
        painter->restore();
    }
    AbstractPrintElement::paint(painter, option, widget);
}

void ImagePrintElement::edit(QWidget *parent)
{
    const QString file = FileDialogs::openFileName(parent, QObject::tr("Выбор изображения"),
                                                   QObject::tr("Файлы изображений (*.png *.jpg *.bmp)"));
    if (file.isEmpty())
        return;
    empty = false;
    imagePath = file;
    image.load(imagePath);
    update();
}
