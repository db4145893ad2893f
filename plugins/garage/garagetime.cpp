/*
 * Converts between date-times and the UTC text kept in the database, where a fixed layout makes
 * order as text equal order in time.
 */
#include "garagetime.h"

#include "utctext.h"

namespace GarageTime {

static const QString storedFormat = QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz");

QString toStored(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    return dateTime.toUTC().toString(storedFormat);
}

QDateTime fromStored(const QString &text)
{
    const QDateTime utc = UtcText::toDateTime(text);
    return utc.isValid() ? utc.toLocalTime() : QDateTime();
}

QString normalise(const QString &text)
{
    const QDateTime utc = UtcText::toDateTime(text);
    // Text that cannot be read as a time is handed back unchanged, not emptied.
    return utc.isValid() ? utc.toString(storedFormat) : text;
}

QString toServiceMinutes(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm"));
}

} // namespace GarageTime
