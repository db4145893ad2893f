#ifndef DBWRITE_H
#define DBWRITE_H

#include <QSqlDatabase>
#include <QString>

#include <functional>

// Connection set-up and the write bracket shared by every writer of the main database.
// Other programs and plug-ins hold SQLite's write lock for short moments; a connection
// waits for it (busy timeout) and a bracket tries a few times, then gives up and says
// so instead of blocking its thread for good.
namespace DbWrite {

using Reporter = std::function<void(const QString &)>;

constexpr int busyTimeoutMs = 2000;
constexpr int maxAttempts = 3;      // of "BEGIN IMMEDIATE" and of "COMMIT"
constexpr int retryDelayMs = 100;

// Adds (or replaces) an SQLite connection to file with the busy timeout, opens it and sets
// the encoding. Returns the connection; failures go to report.
QSqlDatabase openConnection(const QString &connectionName, const QString &file, const Reporter &report);

// The SQLite primary result code of a failed statement (0 when none).
int primaryCode(const class QSqlError &error);
// True for failures that mean the file cannot be written at all (read-only, locked,
// disk full, I/O), as opposed to a statement that does not fit the schema.
bool isWriteFailure(const class QSqlError &error);

// One write transaction. begin() runs "BEGIN IMMEDIATE" with bounded retries; commit()
// likewise; a transaction that was begun and not committed is rolled back on destruction.
// In the window's thread a bracket that ran out on the lock counts as its wait for a while,
// and one begun meanwhile tries once without waiting (DbRead::windowWaitSpent).
class Transaction
{
public:
    Transaction(QSqlDatabase db, Reporter report, QString what);
    ~Transaction();

    bool begin();
    bool commit();
    void rollback();
    bool active() const { return m_active; }

private:
    bool runWithRetries(const QString &statement);

    QSqlDatabase m_db;
    Reporter m_report;
    QString m_what;
    bool m_active = false;
};

} // namespace DbWrite

#endif // DBWRITE_H
