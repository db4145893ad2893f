#ifndef RUNSTORAGEWRITER_H
#define RUNSTORAGEWRITER_H

#include "utctext.h"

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
    // A retry of a run whose failure was told already: its failures are counted by the
    // caller, not written line by line (a full disk would add lines every few seconds).
    bool quietFailure = false;

    // In "write_complete" of a save refused because another save of the run was at work: the
    // caller asks again once that one has reported back.
    static QString busyKey() { return QStringLiteral("busy"); }
    static QString cleanBeforeSaveKey() { return QStringLiteral("cleanBeforeSave"); }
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

// 0 for an empty or unreadable text; without milliseconds, or with a space for the T, too.
inline qint64 fromText(const QString &text)
{
    return UtcText::toMSecs(text);
}
} // namespace RunStoredTime

#endif // RUNSTORAGEWRITER_H
