#ifndef DATABASEWRITER_H
#define DATABASEWRITER_H

#include "outboxqueue.h"
#include "runsnapshot.h"
#include "runstoragewriter.h"

#include <QAtomicInt>
#include <QJsonObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QThread>
#include <QUuid>

#include <memory>

class QSqlQuery;
class VexoRun;

// Stores one run in its own thread: the full save ("write") of a closed run, or the
// incremental save ("update") of an archived run's changes. The run is copied in the caller's
// thread when the save starts; the writer's thread only reads that copy. The stored ids and
// the cleared change lists reach the run queued in its own thread, before "write_complete".
class DatabaseWriter : public QThread, public RunStorageWriter
{
    Q_OBJECT
public:
    explicit DatabaseWriter(VexoRun *run);
    ~DatabaseWriter() override;

    static int liveWriterCount();

    static QString moduleName() { return QStringLiteral("db_writer"); }
    static QString idModuleName() { return QStringLiteral("dbWriter"); }
    static QString writeCompleteEvent() { return QStringLiteral("write_complete"); }
    static QString runIdUpdatedEvent() { return QStringLiteral("run_id_updated"); }

    void startWrite(bool cleanBeforeSave) override;
    void startUpdate() override;

    QUuid id() const { return writerId; }
    // Valid once the thread has finished: false when nothing was stored.
    bool succeeded() const { return m_succeeded.loadAcquire() != 0; }
    // True when the save was refused at its start: another writer's save of the same run had
    // not yet handed its stored ids back to the run, so a copy taken now would store its
    // passings, laps and results again (or a first save twice). Nothing was taken or stored.
    bool refused() const { return m_refused; }
    QString errorText() const { return m_error; }
    // Waits for the writer, then gives the run in the caller's thread what was queued to it
    // and has not reached it yet (the stored run id, the new rows' ids or the failure). For a
    // shutdown, once the run's thread has stopped: nothing else may touch the run meanwhile.
    void handBackToRun();

    // Test and tuning seams: how long a busy database is waited for, and SQLite connect
    // options added to the main connection (for instance a read-only open).
    void setBusyWaitLimitMs(int ms) { m_busyLimitMs = ms; }
    void setMainConnectOptions(const QString &options) { m_mainOptions = options; }

signals:
    void pluginSignal(QString mName, QString event, QJsonObject data);

public slots:
    void initDb();
    void deinitDb();
    void doWrite();
    void doUpdate();

protected:
    void run() override;

private:
    bool exec(QSqlQuery &q, const QString &what);
    bool prepare(QSqlQuery &q, const QString &statement);
    void failed(const QString &error);
    QJsonObject failureReport(int runId) const;
    // The documents for the online service: written after any that wait from earlier saves;
    // one that cannot be written waits for the next save and is logged and told once.
    // An empty file writes only what waits.
    static OutboxQueue &documents();
    void writeDocument(const QString &file, const OutboxQueue::Writer &writer);
    void appendDbLog(const QString &line);
    void succeededWith(const StoredIds &ids);
    void takeSnapshot(RunSnapshot::Mode mode);
    bool claimRun();
    void refuse();
    QString label() const;

public:
    QSqlDatabase mainDb;
    QSqlDatabase hitsDb;
    QString mode;
    bool cleanBeforeSave = false;
    QUuid writerId;
    bool silent = false;
    VexoRun *savedRun = nullptr;

private:
    // What the writer hands back to its run: each part reaches it once, queued in the run's
    // thread or through handBackToRun(), whichever comes first.
    struct HandBack
    {
        QPointer<VexoRun> run;
        std::shared_ptr<RunSnapshot> snap;
        int storedRunId = 0;
        bool hasOutcome = false;
        bool success = false;
        bool firstFullSave = false;
        StoredIds ids;
        QAtomicInt runIdGiven = 0;
        QAtomicInt outcomeGiven = 0;
        // The run this save holds until its outcome has reached the run (or nobody is left to
        // take it): no other writer starts a save of it meanwhile.
        const VexoRun *claimed = nullptr;
        QUuid claimedBy;
        ~HandBack();
        void giveRunId();
        void giveOutcome();
        void releaseClaim();
    };
    void prepareHandBack();

    QPointer<VexoRun> m_run;
    std::shared_ptr<RunSnapshot> m_snap;
    std::shared_ptr<HandBack> m_handBack;
    QString m_mainConnection;
    QString m_hitsConnection;
    QString m_error;
    QAtomicInt m_succeeded = 0;
    bool m_opened = false;
    bool m_inTransaction = false;
    bool m_refused = false;
    int m_busyLimitMs;
    QString m_mainOptions;
};

#endif // DATABASEWRITER_H
