/*
 * Turns a kart into a square label image: labelText builds the text, encode makes the QR code from
 * it, and render paints the modules, then the circle and number over them. modulesPerSide runs the
 * same encoding without painting.
 */
#include "carqrlabel.h"

#include <qrcodegen/qrcodegen.hpp>

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <stdexcept>

namespace {

// *out is assigned after encodeText has returned, so on failure it keeps its earlier value.
bool encode(const QString &text, qrcodegen::QrCode *out)
{
    try {
        *out = qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::HIGH);
        return true;
    } catch (const std::exception &e) {
        // Only a text too long for any version ends up here.
        qWarning() << "CarQrLabel: cannot encode" << text << e.what();
        return false;
    }
}

} // namespace

namespace CarQrLabel {

QString labelText(const CarItem &car)
{
    const QJsonObject data{{QStringLiteral("carId"), car.id},
                           {QStringLiteral("model"), car.name},
                           {QStringLiteral("num"), car.num}};
    return QStringLiteral("carData=") + QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
}

int modulesPerSide(const QString &text)
{
    // QrCode has no default constructor, so a code of the empty text holds the place until encode
    // overwrites it.
    qrcodegen::QrCode code = qrcodegen::QrCode::encodeText("", qrcodegen::QrCode::Ecc::LOW);
    return encode(text, &code) ? code.getSize() : 0;
}

QImage render(const CarItem &car, int size)
{
    if (size < 1)
        return QImage();
    qrcodegen::QrCode code = qrcodegen::QrCode::encodeText("", qrcodegen::QrCode::Ecc::LOW);
    if (!encode(labelText(car), &code))
        return QImage();

    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, size - 1, size - 1);

    // A quiet zone of five modules on every side.
    const int n = code.getSize();
    // The module width is a fraction, so code and margins fill the image exactly: 33 modules in
    // 430 pixels give 430 / 43 = 10 pixels each, the first starting at 50.
    const double m = double(size) / (n + 10);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if (code.getModule(x, y))
                painter.fillRect(QRectF((5 + x) * m, (5 + y) * m, m, m), Qt::black);
        }
    }

    // Whole-number division: a 300 pixel label gets a radius of 20. The circle comes after the
    // modules because it has to cover them.
    const int radius = size / 15;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawEllipse(QPointF(size / 2.0, size / 2.0), radius, radius);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, car.num);
    painter.end();
    return image;
}

} // namespace CarQrLabel
