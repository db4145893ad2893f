#ifndef WRITERINNER_H
#define WRITERINNER_H

#include <QFile>
#include <QObject>
#include <QStringList>

#include <atomic>

class QThread;
class QTimer;

// The journal writer of one run. Lives in the run's journal thread; lines arrive through
// queued signals and reach the disk in blocks (100 ms after the last line, or 100 lines).
class WriterInner : public QObject
{
    Q_OBJECT
public:
    explicit WriterInner(QObject *parent = nullptr, const QString &fileName = QString());
    ~WriterInner() override;

    QString journalFileName() const { return m_journal.fileName(); }
    // Lines handed to the file so far (safe to read from any thread).
    qint64 linesWritten() const { return m_linesWritten.load(); }

    // Moves the writer into the thread and wires the thread's start and finish to it.
    void attachTo(QThread *thread);
    // Writes every line queued so far (also those still travelling through the thread's
    // event queue), then stops the thread. Called from the owner's thread.
    static void shutdown(QThread *thread, WriterInner *writer);

    static QString defaultJournalPath();
    static QString dayLogPath(const QDateTime &localNow);
    static const int FlushDelayMs = 100;
    static const int FlushLines = 100;
    static const qint64 PruneAgeSecs = 5184000; // 60 days

signals:
    // After each block reaches the file: the running count of lines written.
    void linesWrittenChanged(qint64 linesWritten);

public slots:
    void doWrite();
    void writeJournalStringInner(QString val);
    void doCleanUpInner(bool v);
    void doRestartJournal();

private:
    void onThreadStarted();
    void onThreadFinished();
    void pruneLogs();
    bool appendDayLog(const QByteArray &lines);

    QFile m_journal;
    QStringList m_queue;
    bool m_removeOnDestruction = false;
    QTimer *m_flushTimer = nullptr;
    std::atomic<qint64> m_linesWritten{0};
};

#endif // WRITERINNER_H
