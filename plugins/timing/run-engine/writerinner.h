#ifndef WRITERINNER_H
#define WRITERINNER_H

#include <QFile>
#include <QObject>
#include <QStringList>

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
};

#endif // WRITERINNER_H
