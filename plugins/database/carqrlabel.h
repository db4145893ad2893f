#ifndef CARQRLABEL_H
#define CARQRLABEL_H

#include "caritem.h"

#include <QImage>
#include <QString>

// The kart label: a QR code of "carData=" + {"carId","model","num"} with the kart's
// number printed in a white circle at its centre (high error correction keeps the code
// readable under the circle).
namespace CarQrLabel {

QString labelText(const CarItem &car);
// size x size pixels; a null image for a size below 1.
QImage render(const CarItem &car, int size);
// Number of modules per side of the code of this text, 0 when it cannot be encoded.
int modulesPerSide(const QString &text);

} // namespace CarQrLabel

#endif // CARQRLABEL_H
