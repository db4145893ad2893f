#ifndef GARAGETESTUTIL_H
#define GARAGETESTUTIL_H

#include "modalwatch.h"

#include <QDir>
#include <QWidget>

namespace GarageTest {

using TestSupport::whenModal;

inline void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = QStringLiteral(LAPVANE_TESTS_BIN_DIR "/../screenshots");
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace GarageTest

#endif // GARAGETESTUTIL_H
