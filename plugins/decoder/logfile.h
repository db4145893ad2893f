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

struct LogRecord
{
    QDateTime time;
    QJsonArray values;
    QByteArray bytes;
    QString tail;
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
