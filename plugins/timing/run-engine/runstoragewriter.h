#ifndef RUNSTORAGEWRITER_H
#define RUNSTORAGEWRITER_H

#include <QDateTime>
#include <QString>
#include <QTimeZone>

// The run's side of the database writer that stores a closed or edited run in its own
// thread. The timing service's writer implements it; a run only makes one through its
// plug-in, sets the two flags and starts it.
class RunStorageWriter
{
public:
    virtual ~RunStorageWriter() = default;

    // Full save of the run; with cleanBeforeSave the stored rows of the run are rewritten.
    virtual void startWrite(bool cleanBeforeSave) = 0;
    // Incremental save of an archived run's changes.
    virtual void startUpdate() = 0;

    // Read by the plug-in on "write_complete": true drops the run, false hands it back to editing.
    bool releaseRunAfterSave = true;
    // Passed on in "write_complete" of an update.
    bool updateStats = true;
};

// Dates of stored runs (runs.start, run_results.run_datetime, laps.lap_timestamp,
// hits.timestamp): UTC wall-clock text without a zone mark. Written and read as UTC on
// both sides, so a run saved in summer loads at the same instant in winter.
namespace RunStoredTime {
inline QString format() { return QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"); }

inline QString toText(qint64 msecsSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC).toString(format());
}

// 0 for an empty or unreadable text. Texts without milliseconds are accepted too. The fields
// are read by hand and joined as UTC: Qt's text parser makes a local time on the way, and a
// wall clock in the hour skipped when summer time begins does not exist, so such a text read
// as 0 in a zone with summer time.
inline qint64 fromText(const QString &text)
{
    const QString t = text.trimmed();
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
        return 0;
    const QChar sep = t.at(10);
    if (sep != QLatin1Char('T') && !(withMs && sep == QLatin1Char(' ')))
        return 0;
    if (t.at(4) != QLatin1Char('-') || t.at(7) != QLatin1Char('-') || t.at(13) != QLatin1Char(':')
        || t.at(16) != QLatin1Char(':'))
        return 0;
    const int year = field(0, 4); // -1 would be a valid year (1 BC)
    if (year < 1)
        return 0;
    const QDate date(year, field(5, 2), field(8, 2));
    const QTime time(field(11, 2), field(14, 2), field(17, 2), withMs ? field(20, 3) : 0);
    if (!date.isValid() || !time.isValid())
        return 0;
    return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
}
} // namespace RunStoredTime

#endif // RUNSTORAGEWRITER_H
