/*
 * Tests wholeness before rounding, so 12.04 gives "12.0", not "12".
 */
#include "formatpoints.h"

#include <cmath>

QString formatPoints(double points)
{
    if (points - std::floor(points) == 0.0)
        return QString::asprintf("%.0f", points);
    return QString::asprintf("%.1f", points);
}
