#include "utctext.h"

namespace UtcText {

namespace {

// The fields of a text without a zone mark; false when it has another shape.
bool readFields(const QString &t, QDate *date, QTime *time)
{
    auto field = [&t](int at, int width) {
        int v = 0;
        for (int i = at; i < at + width; ++i) {
            if (t.at(i) < QLatin1Char('0') || t.at(i) > QLatin1Char('9'))
                return -1;
            v = v * 10 + (t.at(i).unicode() - '0');
        }
        return v;
    };
    const bool withMs = t.size() == 23 && t.at(19) == QLatin1Char('.');
    if (!withMs && t.size() != 19)
        return false;
    if (t.at(10) != QLatin1Char('T') && t.at(10) != QLatin1Char(' '))
        return false;
    if (t.at(4) != QLatin1Char('-') || t.at(7) != QLatin1Char('-') || t.at(13) != QLatin1Char(':')
        || t.at(16) != QLatin1Char(':'))
        return false;
    const int year = field(0, 4); // -1 would be a valid year (1 BC)
    if (year < 1)
        return false;
    *date = QDate(year, field(5, 2), field(8, 2));
    *time = QTime(field(11, 2), field(14, 2), field(17, 2), withMs ? field(20, 3) : 0);
    return date->isValid() && time->isValid();
}

} // namespace

qint64 toMSecs(const QString &text)
{
    QDate date;
    QTime time;
    if (!readFields(text.trimmed(), &date, &time))
        return 0;
    return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
}

QDateTime toDateTime(const QString &text)
{
    QString t = text.trimmed();
    QDate date;
    QTime time;
    if (readFields(t, &date, &time))
        return QDateTime(date, time, Qt::UTC);
    if (t.size() > 10 && t.at(10) == QLatin1Char(' '))
        t[10] = QLatin1Char('T');
    // With a zone mark Qt builds the instant from that offset, never from local time.
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    if (dt.isValid() && dt.timeSpec() != Qt::LocalTime)
        return dt.toUTC();
    // Other shapes without a mark (no seconds, a date alone): date and time apart, as UTC.
    if (t.size() > 10 && t.at(10) != QLatin1Char('T'))
        return QDateTime();
    date = QDate::fromString(t.left(10), Qt::ISODate);
    time = t.size() == 10 ? QTime(0, 0) : QTime::fromString(t.mid(11), Qt::ISODateWithMs);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

} // namespace UtcText
