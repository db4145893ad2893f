#include "garagetime.h"

#include <QTimeZone>

namespace GarageTime {

static const QString storedFormat = QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz");

QString toStored(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    return dateTime.toUTC().toString(storedFormat);
}

static QDateTime parseUtc(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QDateTime();
    QDateTime dt = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!dt.isValid()) {
        // SQL style with a space between date and time.
        QString t = trimmed;
        t.replace(10, 1, QLatin1Char('T'));
        dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    }
    if (!dt.isValid())
        return QDateTime();
    if (dt.timeSpec() == Qt::LocalTime)
        dt.setTimeSpec(Qt::UTC); // no zone mark: stored texts are UTC
    return dt.toUTC();
}

QDateTime fromStored(const QString &text)
{
    const QDateTime utc = parseUtc(text);
    return utc.isValid() ? utc.toLocalTime() : QDateTime();
}

QString normalise(const QString &text)
{
    const QDateTime utc = parseUtc(text);
    return utc.isValid() ? utc.toString(storedFormat) : text;
}

QString toServiceMinutes(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm"));
}

} // namespace GarageTime
