/*
 * Reads a track configuration from JSON, giving zero, false or empty values for missing keys.
 */
#include "runrecords.h"

RunTrackConfig RunTrackConfig::fromJson(const QJsonObject &o)
{
    RunTrackConfig c;
    c.id = o.value(QStringLiteral("id")).toInt(0);
    c.name = o.value(QStringLiteral("name")).toString();
    // Repeated spaces add no empty entries.
    c.config = o.value(QStringLiteral("config")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    c.minimalLapTime = o.value(QStringLiteral("minimalLapTime")).toInt(0);
    c.isReversed = o.value(QStringLiteral("isReversed")).toBool(false);
    return c;
}
