#ifndef FORMATPOINTS_H
#define FORMATPOINTS_H

#include <QString>

// Points as "%.0f" when whole, else "%.1f" (12, 12.5, -3).
QString formatPoints(double points);

#endif // FORMATPOINTS_H
