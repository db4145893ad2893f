#ifndef IMAGEPRINTELEMENT_H
#define IMAGEPRINTELEMENT_H

#include "abstractprintelement.h"

#include <QPixmap>

// A picture scaled into the element's rectangle, keeping its aspect ratio.
class ImagePrintElement : public AbstractPrintElement
{
public:
    ImagePrintElement();

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget = nullptr) override;
    void edit(QWidget *parent) override;
    QJsonObject toJson(QSettings *settings, int index) override;
    void fromJson(const QJsonObject &json) override;

    QString imagePath = QStringLiteral(":/print_plugin/printlogo.png");
    QPixmap image;
};

#endif // IMAGEPRINTELEMENT_H
