/*
 * Buffers decoder log records on a thread of their own and appends them in batches to a file per
 * day. The public slots turn their arguments into LogRecord values and pass them to append, which
 * either restarts the quiet timer or writes at once. writeTimerTimeout formats the whole buffer
 * and hands it to the file in one write. The buffer and the timer have no lock: the slots must
 * arrive as queued calls, so that they run on the log's thread.
 */
#include "logfile.h"

#include "lapvaneclock.h"
#include "lapvanepaths.h"

#include <QDebug>
#include <QFile>

QString DecoderLogText::timeOfDay(qint64 msecs, LocalOffsetCache &cache)
{
    // The offset is in seconds: msecs 0 with an offset of 10800 gives 10800000, written as
    // 03:00:00.000.
    qint64 ms = (msecs + qint64(cache.offsetAt(msecs)) * 1000) % 86400000;
    // The remainder keeps the sign of a negative time: 1000 ms at offset -3600 gives -3599000, and
    // adding a day makes it 23:00:01.000.
    if (ms < 0)
        ms += 86400000;
    const int h = int(ms / 3600000), m = int(ms / 60000 % 60), sec = int(ms / 1000 % 60), z = int(ms % 1000);
    const QChar text[12] = {QChar('0' + h / 10), QChar('0' + h % 10), QLatin1Char(':'), QChar('0' + m / 10),
                            QChar('0' + m % 10), QLatin1Char(':'), QChar('0' + sec / 10), QChar('0' + sec % 10),
                            QLatin1Char('.'), QChar('0' + z / 100), QChar('0' + z / 10 % 10), QChar('0' + z % 10)};
    return QString(text, 12);
}

QString DecoderLogText::timeOfDay(qint64 msecs)
{
    // One cache per thread, so that callers on different threads need no lock.
    thread_local LocalOffsetCache cache;
    return timeOfDay(msecs, cache);
}

QString DecoderLogText::hex2(int value)
{
    // Two digits are the least, not the most: 5 gives "05", 256 gives "100".
    return QString::asprintf("%02x", value);
}

LogFile::LogFile()
{
    // Queued calls copy their arguments through the meta-type system, so the type must be
    // registered before writeRecords is called across threads.
    qRegisterMetaType<QVector<LogRecord>>();
    LapvanePaths::ensureDir(LapvanePaths::logsDir());
    yearFolder = LapvanePaths::logsYearDir(LapvaneClock::currentDateTime().date());
    LapvanePaths::ensureDir(yearFolder);

    timer.setSingleShot(true);
    moveToThread(&thread);
    // The timer is a member without a parent, so it does not follow this object and has to be
    // moved separately.
    timer.moveToThread(&thread);
    connect(&timer, &QTimer::timeout, this, &LogFile::writeTimerTimeout);
    thread.setObjectName(QStringLiteral("decoder log"));
    thread.start(QThread::InheritPriority);
}

LogFile::~LogFile()
{
    // Records still queued or buffered are written before the thread goes: a shutdown
    // right after a burst must not lose the last passings of the day.
    if (thread.isRunning()) {
        QThread *owner = QThread::currentThread();
        // This takes its place behind the writes already posted, so they are handled first. The
        // destructor must not run on the log's own thread, where the blocking call would deadlock.
        QMetaObject::invokeMethod(this, [this, owner] { flushAndStop(owner); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
}

// Runs on the log's thread, because a QObject can only be moved away by the thread it lives in.
void LogFile::flushAndStop(QThread *owner)
{
    timer.stop();
    if (!records.isEmpty())
        writeTimerTimeout();
    // The timer is destroyed by the owner's thread once this one has ended.
    timer.moveToThread(owner);
}

void LogFile::writeLogData(QDateTime dtTimestamp, QJsonArray data)
{
    LogRecord r;
    r.time = dtTimestamp;
    r.values = data;
    append(std::move(r));
}

void LogFile::writeBinaryLogData(QDateTime dtTimestamp, QByteArray data, QString tail)
{
    LogRecord r;
    r.time = dtTimestamp;
    r.bytes = data;
    r.tail = tail;
    append(std::move(r));
}

void LogFile::writeRecords(QVector<LogRecord> batch)
{
    for (LogRecord &r : batch)
        append(std::move(r));
}

void LogFile::append(LogRecord record)
{
    // Each record starts the quiet period anew; the hundredth buffered one is written without
    // waiting.
    timer.stop();
    if (records.size() >= bufferLimit) {
        records.removeFirst();
        // Warns at the first drop and then once per 10000, at counts 1, 10001 and so on, to keep a
        // long outage from flooding the output.
        if (droppedRecords++ % 10000 == 0)
            qWarning("decoder log %s: file cannot be written, dropped %lld buffered records",
                     qPrintable(suffix), droppedRecords);
    }
    records.append(std::move(record));
    if (records.size() < batchSize)
        timer.start(quietMs);
    else
        writeTimerTimeout();
}

void LogFile::writeTimerTimeout()
{
    // The clock at the moment of writing picks the file, not the records' own times.
    const QDateTime now = LapvaneClock::currentDateTime();
    const QString year = LapvanePaths::logsYearDir(now.date());
    if (year != yearFolder) {
        LapvanePaths::ensureDir(year);
        yearFolder = year;
    }
    path = yearFolder + QLatin1Char('/') + now.toString(QStringLiteral("dd_MM_yyyy")) + suffix;

    QFile file(path);
    // The records stay buffered, and the next append leads to another try.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QByteArray out;
    thread_local DecoderLogText::LocalOffsetCache clockCache;
    for (const LogRecord &r : qAsConst(records)) {
        if (r.passing) {
            QString line = DecoderLogText::timeOfDay(r.nowMs, clockCache) + QLatin1Char('\t');
            line += QString::number(r.id) + QLatin1Char('\t') + DecoderLogText::timeOfDay(r.passingTime)
                + QLatin1Char('\t') + QString::number(r.battery) + QLatin1Char('\t') + DecoderLogText::hex2(r.flags)
                + QLatin1Char('\t') + r.tail + QLatin1Char('\t');
            if (r.variable) {
                // The strength is held without its sign: 57 is written as "-57 dBm".
                line += QStringLiteral("-%1 dBm").arg(r.signalQuality) + QLatin1Char('\t')
                    + QString::number(r.signalDuration) + QLatin1Char('\t');
            }
            line += QLatin1Char('\n');
            out += line.toUtf8();
            continue;
        }
        QString line = r.time.toString(QStringLiteral("hh:mm:ss.zzz")) + QLatin1Char('\t');
        if (!r.values.isEmpty()) {
            for (const QJsonValue &v : r.values) {
                // Numbers lose their fraction, 12.7 becoming "12". A value that is neither number
                // nor string leaves an empty column, so the later ones keep their places.
                line += v.isDouble() ? QString::number(qint64(v.toDouble())) : v.toString();
                line += QLatin1Char('\t');
            }
        } else if (!r.bytes.isEmpty()) {
            line += QString::fromLatin1(r.bytes.toHex());
        }
        if (!r.tail.isEmpty())
            line += QLatin1Char('\t') + r.tail;
        line += QLatin1Char('\n');
        out += line.toUtf8();
    }
    records.clear();
    file.write(out);
    file.close();
}
