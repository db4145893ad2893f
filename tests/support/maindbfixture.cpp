/*
 * Creates the main database with the schema code under a named connection, then fills and reads it
 * from outside through sqlite3 child processes. Both ways use the path file() gives.
 * WriteLockHolder keeps such a process alive inside an open transaction, which is what holds the
 * lock.
 */
#include "maindbfixture.h"

#include "dbschema.h"
#include "dbwrite.h"
#include "lapvanepaths.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>

namespace MainDb {

QString file()
{
    return LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
}

bool create()
{
    QDir().mkpath(LapvanePaths::dbDir());
    const QString name = QStringLiteral("mainDbFixture");
    bool ok = false;
    {
        // The handle lives in this inner block because removeDatabase() needs every QSqlDatabase
        // copy of the connection gone; Qt warns otherwise.
        QSqlDatabase db = DbWrite::openConnection(name, file(), [](const QString &) {});
        DbSchema::Options options;
        options.adminPassword = QStringLiteral("3784");
        options.hitsDatabaseFile = LapvanePaths::dbDir() + QStringLiteral("/lapvane-hits.sqlite");
        ok = DbSchema::createTables(db, options);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool recreate()
{
    QFile::remove(file());
    return create();
}

QString sqlite(const QString &sql, const QString &database)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 10000"), database, sql});
    if (!p.waitForFinished(30000))
        return QStringLiteral("ERR:sqlite3 did not finish");
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Only one break goes: "a\n\n" becomes "a\n", so a last empty row still shows.
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (!err.isEmpty())
        out += QStringLiteral("ERR:") + err;
    return out;
}

WriteLockHolder::WriteLockHolder(Kind kind)
{
    process.start(QStringLiteral("sqlite3"), {file()});
    // On failure isLocked stays false, so ask locked() before relying on the lock.
    if (!process.waitForStarted(10000))
        return;
    process.write(kind == Exclusive ? "BEGIN EXCLUSIVE;\n.print locked\n" : "BEGIN IMMEDIATE;\n.print locked\n");
    // The line comes only once the lock is held.
    while (process.waitForReadyRead(10000)) {
        if (process.readAllStandardOutput().contains("locked")) {
            isLocked = true;
            break;
        }
    }
}

WriteLockHolder::~WriteLockHolder()
{
    process.write("ROLLBACK;\n.quit\n");
    // End of input makes sqlite3 leave by itself; kill() is the fallback.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000))
        process.kill();
}

} // namespace MainDb
