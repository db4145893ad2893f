#ifndef WRITERINNER_H
#define WRITERINNER_H

#include <QFile>
#include <QObject>
#include <QStringList>

#include <atomic>

class QThread;
class QTimer;

// The journal writer of one run. Lives in the run's journal thread; lines arrive through
// queued signals and reach the disk in blocks: at most 100 ms after the oldest waiting line,
// or at 100 lines. Each block is written and fdatasync'ed once (group commit): a line counts
// as written only once it is on stable storage, since the decoder forgets a passing as soon
// as it is told the passing was received.
class WriterInner : public QObject
{
    Q_OBJECT
public:
    explicit WriterInner(QObject *parent = nullptr, const QString &fileName = QString());
    ~WriterInner() override;

    QString journalFileName() const { return m_journal.fileName(); }
    // Lines on stable storage so far (safe to read from any thread).
    qint64 linesWritten() const { return m_linesWritten.load(); }
    // Data syncs of the journal file so far (safe to read from any thread).
    qint64 syncCount() const { return m_syncs.load(); }
    bool failing() const { return m_failing.load(); }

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
    // A journal that cannot be written is tried again this often, and reported again
    // this often while it stays broken.
    static const int RetryMs = 500;
    static const int ReportAgainMs = 10000;

signals:
    // After each block reaches stable storage: the running count of lines written.
    void linesWrittenChanged(qint64 linesWritten);
    // The journal cannot be written (lines stay queued and are tried again), and again
    // every ReportAgainMs while that lasts; journalRestored once a retry got them all out.
    void journalFailed(QString fileName, QString reason, qint64 linesWaiting);
    void journalRestored(QString fileName, qint64 linesWritten);

public slots:
    void doWrite();
    void writeJournalStringInner(QString val);
    // A batch's lines in one call (one wake-up of this thread); the same rules as line by line.
    void writeJournalStringsInner(QStringList lines);
    void doCleanUpInner(bool v);
    void doRestartJournal();

private:
    void onThreadStarted();
    void onThreadFinished();
    void pruneLogs();
    bool appendDayLog(const QByteArray &lines);
    bool writeBlock(const QByteArray &bytes, QString *reason);
    void fail(const QString &reason);
    void armTimer(int ms);

    QFile m_journal;
    QStringList m_queue;
    bool m_removeOnDestruction = false;
    QTimer *m_flushTimer = nullptr;
    std::atomic<qint64> m_linesWritten{0};
    std::atomic<qint64> m_syncs{0};
    std::atomic<bool> m_failing{false};
    qint64 m_lastReport = 0;
};

#endif // WRITERINNER_H
