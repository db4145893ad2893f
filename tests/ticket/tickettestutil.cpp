/*
 * Sets up a clean main database and settings store for the desk's tests, then queries or locks a
 * database file through the sqlite3 command-line tool, which works from a process of its own. A
 * WriteLock keeps its shell running between acquire and release: the open transaction is the lock,
 * and rolling it back or ending the process gives it up. The destructor calls release too.
 */
#include "tickettestutil.h"

#include "dbschema.h"
#include "lapvanepaths.h"
#include "ticketsettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QSqlDatabase>

namespace TicketTest {

QString mainDbFile()
{
    return LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
}

bool makeMainDatabase()
{
    LapvanePaths::ensureDir(LapvanePaths::dbDir());
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ticketTestSchema"));
        db.setDatabaseName(mainDbFile());
        if (db.open()) {
            DbSchema::Options options;
            options.adminPassword = QStringLiteral("3784");
            options.report = [](const QString &m) { qWarning("schema: %s", qPrintable(m)); };
            ok = DbSchema::createTables(db, options);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("ticketTestSchema"));
    return ok;
}

QString sqlite(const QString &file, const QString &sql, bool *ok)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), file, sql});
    const bool finished = p.waitForFinished(20000);
    if (ok)
        *ok = finished && p.exitCode() == 0;
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    // The tool ends its output with a newline; cutting one lets a test compare a single value
    // directly.
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

void resetUserData()
{
    QDir(LapvanePaths::dataDir()).removeRecursively();
    QSettings store(QLatin1String(TicketSettings::organisation), QLatin1String(TicketSettings::application));
    store.clear();
    store.sync();
}

WriteLock::WriteLock(const QString &file)
    : m_file(file)
{
}

WriteLock::~WriteLock()
{
    release();
}

bool WriteLock::acquire(int timeoutMs, Kind kind)
{
    m_process.start(QStringLiteral("sqlite3"), {m_file});
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    m_process.write(kind == Exclusive ? "BEGIN EXCLUSIVE;\nSELECT 'locked';\n" : "BEGIN IMMEDIATE;\nSELECT 'locked';\n");
    QElapsedTimer t;
    t.start();
    QByteArray out;
    while (!out.contains("locked") && t.elapsed() < timeoutMs) {
        m_process.waitForReadyRead(200);
        out += m_process.readAllStandardOutput();
    }
    return out.contains("locked");
}

void WriteLock::release()
{
    // A second call, such as the destructor's after an explicit release, ends here.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("ROLLBACK;\n.quit\n");
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    // kill() does not wait for the process to end, so this does; after a normal finish it returns
    // at once.
    m_process.waitForFinished(5000);
}

} // namespace TicketTest
