#ifndef LOGFILE_H
#define LOGFILE_H

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QVector>

// Local wall time without a time-zone lookup per passing (each costs a file check of the
// zone data): the offset is looked up once per quarter hour, on which zone changes fall.
// One cache for the PC's clock and one for passing times, which lie apart.
namespace DecoderLogText {
struct LocalOffsetCache
{
    qint64 windowStart = 1;
    qint64 windowEnd = 0;
    int offsetSecs = 0;

    int offsetAt(qint64 msecs)
    {
        constexpr qint64 window = 15 * 60 * 1000;
        if (msecs < windowStart || msecs >= windowEnd) {
            windowStart = msecs - ((msecs % window) + window) % window;
            windowEnd = windowStart + window;
            offsetSecs = QDateTime::fromMSecsSinceEpoch(windowStart).offsetFromUtc();
        }
        return offsetSecs;
    }

    QDateTime toLocal(qint64 msecs)
    {
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, offsetAt(msecs));
    }
};

// "hh:mm:ss.zzz" in local time, written out by hand: it runs for every passing.
QString timeOfDay(qint64 msecs, LocalOffsetCache &cache);
// The same for passing times, with this thread's cache for them.
QString timeOfDay(qint64 msecs);
QString hex2(int value);
} // namespace DecoderLogText

struct LogRecord
{
    QDateTime time;
    QJsonArray values;
    QByteArray bytes;
    QString tail;
    // A passing, kept as numbers (the sender's address in tail) and written out by the log's
    // thread, as the line of its values would be.
    bool passing = false;
    bool variable = false;
    qint64 nowMs = 0;
    qint64 passingTime = 0;
    int id = 0;
    int battery = 0;
    int flags = 0;
    int signalDuration = 0;
    int signalQuality = 0;
};
Q_DECLARE_METATYPE(LogRecord)

// A daily traffic log written from a thread of its own, in batches of 100 records or after
// 100 ms of quiet, so the decoder thread never waits for the disk.
class LogFile : public QObject
{
    Q_OBJECT
public:
    static constexpr int batchSize = 100;
    static constexpr int quietMs = 100;
    // While the file cannot be opened records pile up; past this the oldest are dropped.
    static constexpr int maxBuffered = 100000;

    LogFile();
    ~LogFile() override;

    void setSuffix(const QString &suffix) { this->suffix = suffix; }
    // Before the first record only.
    void setMaxBuffered(int records) { bufferLimit = records; }
    QString filePath() const { return path; }

public Q_SLOTS:
    void writeLogData(QDateTime dtTimestamp, QJsonArray data);
    void writeBinaryLogData(QDateTime dtTimestamp, QByteArray data, QString tail);
    // The records of one wake-up of the decoder thread: one queued call instead of one each.
    void writeRecords(QVector<LogRecord> batch);

private Q_SLOTS:
    void writeTimerTimeout();

private:
    void append(LogRecord record);
    void flushAndStop(QThread *owner);

    QList<LogRecord> records;
    QString path;
    QString yearFolder;
    QThread thread;
    QTimer timer;
    QString suffix = QStringLiteral(".log");
    int bufferLimit = maxBuffered;
    qint64 droppedRecords = 0;
};

#endif // LOGFILE_H
