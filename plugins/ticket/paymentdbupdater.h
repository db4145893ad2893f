#ifndef PAYMENTDBUPDATER_H
#define PAYMENTDBUPDATER_H

#include <QJsonArray>
#include <QJsonObject>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QThread>

#include <utility>

#include "paymentjournal.h"

class QTimer;

// Writes the desk's payments into the main database and reports them to the remote service.
// Lives in a thread of its own for the life of the desk form; reached only by queued calls,
// but for recordPayment, which the desk calls directly.
//
// A payment the desk takes goes first to the payments journal next to the database
// (recordPayment, synced before it returns), then into the database from there; the journal
// is emptied whenever every line in it is committed. At start the lines left in it are stored
// again, in order, before anything else: a kill at any moment loses no acknowledged payment,
// and, the store being an upsert on the registration's uuid, stores none twice.
//
// A payment that cannot be written (the write lock held too long, the file not writable) is
// rolled back, reported through paymentWriteFailed and kept, in order, until it is written:
// at the next payment, key or acknowledgement, and by a timer meanwhile.
class PaymentDbUpdater : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *connectionName = "paymentDbUpdater";
    static constexpr int batchSize = 32;
    static constexpr int defaultRetryIntervalMs = 60000;
    // The journal is emptied once it is this long and every line in it is committed, and at a
    // clean exit. Not at every commit: cutting a file and growing it again costs the next
    // payment's sync more than an append into a block the file already has.
    static constexpr qint64 defaultJournalCompactBytes = 64 * 1024;

    explicit PaymentDbUpdater(QObject *parent = nullptr);
    ~PaymentDbUpdater() override;

    // Opens the journal next to the database, queues what is left in it, moves the worker to its
    // thread and starts it; dbFile empty: the main database.
    void start(const QString &dbFile = QString());
    QString journalFile() const;
    // What start() found wrong with the journal (event empty: nothing), handed over once.
    PaymentJournal::Trouble takeJournalTrouble() { return std::exchange(m_journalTrouble, {}); }
    // Why start() could not open the journal (empty: it could).
    QString journalOpenError() const { return m_journalOpenError; }

    // From the desk's thread: the payment (its time of taking added) is appended to the journal
    // and synced, then queued for the database. False (and *error) when it is not on disk:
    // nothing is queued and the desk must not show it as made.
    bool recordPayment(const QJsonObject &payment, QString *error);
    QThread *thread() { return &m_thread; }
    // Set before start(); how often queued payments are written again while nothing else happens.
    void setRetryInterval(int ms) { m_retryIntervalMs = ms; }
    void setJournalCompactBytes(qint64 bytes) { m_journalCompactBytes = bytes; }

    // Builds the reported name from its parts: the non-empty ones joined by one space.
    static QString joinName(const QString &lastName, const QString &firstName, const QString &midName);
    // The stored UTC text (no zone designator) as the remote service reads it: taken as local
    // time and converted to UTC, "yyyy-MM-ddTHH:mm:ss".
    static QString remotePayDate(const QString &stored);

signals:
    void remotePaymentsUpdated(QJsonObject json);
    // {"uuid", "sum", "msg"}: a payment was not written and stays queued.
    void paymentWriteFailed(QJsonObject info);
    // Registrations held as paid whose payment is nowhere: [{"uuid", "name", "sum", "cashierId",
    // "cashierName"}], in the order they were given.
    void paidWithoutPayment(QJsonArray missing);

public slots:
    void openDatabase();
    void closeDatabase();
    void updateApiKey(QJsonObject jsonData);
    void updatePaymentsData(QJsonObject jsonData);
    // Stores a payment that is not in the journal (written at the time of writing).
    void updatePayment(QJsonObject json);
    // held: the registrations the desk holds as paid ({"uuid", "name", "sum", "cashierId"}).
    // Those whose payment is neither waiting from the journal nor stored as paid go out once
    // through paidWithoutPayment; nothing is stored or changed for them.
    void checkHeldAsPaid(QJsonArray held);

private:
    struct Pending
    {
        QJsonObject payment;
        QString payDate;       // empty: now, when written
        bool journaled = false;
    };

    void enqueue(const Pending &payment);
    // Writes the queued payments in order; stops at the first that fails. True when none is left.
    bool writePending();
    bool writePayment(const Pending &pending, QString *error);
    // A journaled payment is committed: the journal is emptied when none in it is left and it
    // has grown to m_journalCompactBytes (any length: atExit).
    void journaledStored();
    void compactJournal(bool atExit);
    void collectRemotePayments();
    // The reported items of the rows matching condition (SQL after WHERE), in its order.
    QList<QPair<qint64, QJsonObject>> readReportedItems(const QString &condition, bool *ok);
    bool ensureOpen();
    // Of uuids, those with a row stored as paid; false when the table could not be read.
    bool readStoredPaid(const QStringList &uuids, QSet<QString> *paid);
    // The names of the cashiers with these ids ("last first middle").
    QHash<int, QString> readCashierNames(const QList<int> &ids);

    QThread m_thread;
    QSqlDatabase m_db;
    QList<Pending> m_pending;
    // Guards the journal and the count of its lines not yet committed (the desk appends from
    // its thread, the worker empties it from this one).
    QMutex m_journalMutex;
    PaymentJournal m_journal;
    PaymentJournal::Trouble m_journalTrouble;
    QString m_journalOpenError;
    int m_journalUnstored = 0;
    qint64 m_journalCompactBytes = defaultJournalCompactBytes;
    QSet<QString> m_reportedFailures;
    // What was reported of each row since its last acknowledgement (empty: reported in more than
    // one form); an acknowledgement marks a row sent only while it is still what was reported.
    QHash<qint64, QJsonObject> m_reported;
    QHash<qint64, QString> m_versions;
    QTimer *m_retryTimer = nullptr;
    int m_retryIntervalMs = defaultRetryIntervalMs;
    QString m_apiKey;
    QString m_dbFile;
};

#endif // PAYMENTDBUPDATER_H
