#ifndef DBREAD_H
#define DBREAD_H

#include <QElapsedTimer>
#include <QString>
#include <QVariantMap>

#include <functional>

class QSqlError;
class QSqlQuery;

// Reads of the main database that another program's lock must not turn into an empty answer.
// While a read fails because another connection holds the file (SQLite's "database is locked"
// or "busy", the write lock of a file in journal mode "delete" stops readers too), it waits and
// reads again, as the timing writer does for its writes; any other failure ends it at once.
namespace DbRead {

// Reads at start: nothing can go on soundly without what they read (a price list read as empty
// would be filled with a default one), so they wait for as long as the lock is held.
constexpr int untilFree = -1;
// What one action in the window's thread may wait for the database, all its reads together
// and SQLite's own busy wait included: about as long as a write bracket waits for the write
// lock, so that a program holding the file for a moment is waited out as a writer would; after
// that the read fails, the caller keeps what it held and the operator hears why.
constexpr int boundedMs = 6000;
constexpr int retryStepMs = 100;
// How often a read that still waits says so in the log.
constexpr int waitNoticeMs = 30000;
// Once a bounded wait in the window's thread has run out on a held file, that thread waits no
// more for this long: its reads and writes are tried once without waiting, so actions and events
// arriving during one lock do not add their bounds up. The first one after it waits again.
constexpr int windowRestMs = 30000;

// True in the window's thread while a wait of it that ran out is younger than windowRestMs
// (shared by every plug-in of the program). False in any other thread.
bool windowWaitSpent();
// A bounded wait in the window's thread ran out on the lock: the rest starts now. Nothing in
// other threads.
void windowWaitRanOut();
// Seconds since the window's last wait ran out (for the log), -1 when none.
double windowWaitRanOutAgoS();
// Test seam: how long the window rests (windowRestMs unless set; for the whole program). A new
// length starts afresh: a wait that ran out before it is forgotten.
void setWindowRestMs(int ms);
int windowRestLengthMs();

// The wait one action may spend on its reads, started when the action starts: each read waits
// at most what is left, and a read made once it is spent is tried once without waiting, so an
// action of several reads never waits longer than one bound. untilFree: no limit (each try then
// waits the connection's own busy time-out, as reads off the window's thread do). A bounded
// budget in the window's thread is also spent while that thread rests (windowWaitSpent).
class Budget
{
public:
    explicit Budget(int limitMs = boundedMs);
    bool unlimited() const { return m_limitMs == untilFree; }
    int limitMs() const { return m_limitMs; }
    // What is left to wait, 0 when spent (untilFree when unlimited).
    int leftMs() const;
    // True when nothing is left because the window's thread rests, not because of this action.
    bool resting() const;
    // This action's wait ran out on the lock (in the window's thread the rest starts).
    void ranOut() const;

private:
    int m_limitMs;
    bool m_window;
    QElapsedTimer m_started;
};

// True when the failure is another connection holding the file.
bool isLocked(const QSqlError &error);

// Runs read (prepare, bind and exec on q; true when it ran) and runs it again every
// retryStepMs while it fails because the file is locked, within budget or until its thread is
// asked to stop (QThread::requestInterruption). A bounded budget also bounds SQLite's own busy
// wait in each try. A prepare fails too while the schema cannot be read, so read prepares as
// well. what names the read in the log. False when it did not run; q.lastError() says why.
bool retry(QSqlQuery &q, const std::function<bool()> &read, const QString &what, const Budget &budget);
// The same with a budget of its own: waitLimitMs from now, in total.
bool retry(QSqlQuery &q, const std::function<bool()> &read, const QString &what, int waitLimitMs = untilFree);
// The same for a statement without values.
bool exec(QSqlQuery &q, const QString &sql, const QString &what, const Budget &budget);
bool exec(QSqlQuery &q, const QString &sql, const QString &what, int waitLimitMs = untilFree);
// The same for a statement with values bound by name (":name" to its value).
bool exec(QSqlQuery &q, const QString &sql, const QVariantMap &values, const QString &what, const Budget &budget);
bool exec(QSqlQuery &q, const QString &sql, const QVariantMap &values, const QString &what,
          int waitLimitMs = untilFree);

} // namespace DbRead

#endif // DBREAD_H
