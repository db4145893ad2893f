/*
 * Finds out whether a SQLite database file can still be read, and renames a broken one so that a
 * new one can take its name. setAsideIfDamaged leads: checkFile gives a reason or an empty string,
 * the "_bak" copy is examined for the operator's message, then the side files and last the main
 * file are renamed. The outcome is gathered in one Result, which message() turns into text. A
 * check that could not be finished is kept apart from damage and moves nothing.
 */
#include "dbdamage.h"

#include "damagedfile.h"
#include "dbwrite.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

namespace DbDamage {

namespace {

const char *const sidecars[] = {"-journal", "-wal", "-shm"};

bool meansBroken(const QSqlError &error)
{
    const int code = DbWrite::primaryCode(error);
    return code == 11 /* SQLITE_CORRUPT */ || code == 26 /* SQLITE_NOTADB */;
}

// Returns the fault found, or an empty string both for a sound file and when *inconclusive is set.
// The out parameters are written only on failure, so the caller must initialise them.
QString runCheck(const QString &file, bool readOnly, bool *inconclusive, int *code)
{
    static QAtomicInt serial;
    // Connection names are global in Qt, and adding a name twice replaces the first connection, so
    // the counter gives each check its own: dbDamageCheck0, dbDamageCheck1.
    const QString name = QStringLiteral("dbDamageCheck%1").arg(serial.fetchAndAddOrdered(1));
    QString problem;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        // Read-only where it can be: a file about to be moved aside must stay as it was found.
        db.setConnectOptions(QStringLiteral("%1QSQLITE_BUSY_TIMEOUT=%2")
                                 .arg(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;") : QString())
                                 .arg(DbWrite::busyTimeoutMs));
        if (!db.open()) {
            if (meansBroken(db.lastError()))
                problem = db.lastError().text();
            else
                *inconclusive = true;
            *code = DbWrite::primaryCode(db.lastError());
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
                if (meansBroken(q.lastError()))
                    problem = q.lastError().text();
                else
                    *inconclusive = true;
                *code = DbWrite::primaryCode(q.lastError());
            } else {
                QStringList lines;
                // A sound file gives the single row "ok". A broken one can give many rows; three
                // are enough for the message, as in "quick_check: a; b; c".
                while (q.next() && lines.size() < 3)
                    lines << q.value(0).toString();
                if (lines != QStringList{QStringLiteral("ok")})
                    problem = QStringLiteral("quick_check: ") + lines.join(QStringLiteral("; "));
            }
            q.finish();
            db.close();
        }
    }
    // Qt wants no QSqlDatabase or QSqlQuery left on a connection when it is removed, hence the
    // inner block that ends just above.
    QSqlDatabase::removeDatabase(name);
    return problem;
}

bool holdsTables(const QString &file)
{
    static QAtomicInt serial;
    const QString name = QStringLiteral("dbDamageCopy%1").arg(serial.fetchAndAddOrdered(1));
    bool tables = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            tables = q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table'")) && q.next()
                && q.value(0).toInt() > 0;
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return tables;
}

} // namespace

QString checkFile(const QString &file, bool *inconclusive)
{
    bool unsure = false;
    int code = 0;
    if (inconclusive)
        *inconclusive = false;
    const QFileInfo info(file);
    if (!info.exists())
        return QStringLiteral("the file does not exist");
    // SQLite takes a zero-byte file for a valid empty database, so quick_check would pass it.
    if (info.size() == 0)
        return QStringLiteral("the file is empty (0 bytes)");
    QString problem = runCheck(file, true, &unsure, &code);
    // A hot journal cannot be played back read-only. SQLite's recovery runs on a copy of the
    // pair, so the file and its journal stay as found whatever the recovery does.
    const QString journal = file + QStringLiteral("-journal");
    if (unsure && code == 8 /* SQLITE_READONLY */ && QFileInfo::exists(journal)) {
        // Deleted with its contents when scratch goes out of scope. The journal copy must be named
        // after the database copy, or SQLite would not pair them.
        QTemporaryDir scratch(QFileInfo(file).absolutePath() + QStringLiteral("/.check-XXXXXX"));
        const QString copy = scratch.path() + QStringLiteral("/copy.sqlite");
        if (scratch.isValid() && QFile::copy(file, copy) && QFile::copy(journal, copy + QStringLiteral("-journal"))) {
            // Cleared first because runCheck can only set it. If the copying fails it stays true
            // and the file is left alone.
            unsure = false;
            problem = runCheck(copy, false, &unsure, &code);
            if (!problem.isEmpty())
                problem += QStringLiteral(" (after its journal was played back)");
        }
    }
    if (inconclusive)
        *inconclusive = unsure;
    return problem;
}

Result setAsideIfDamaged(const QString &file, const QDateTime &now)
{
    Result result;
    result.file = file;
    if (!QFileInfo::exists(file))
        return result;
    bool inconclusive = false;
    result.reason = checkFile(file, &inconclusive);
    if (result.reason.isEmpty() || inconclusive)
        return result;
    result.damaged = true;

    const QString bak = file + QStringLiteral("_bak");
    // checkFile without its second argument also returns empty for a copy it could not read, and a
    // database without tables passes the check. holdsTables needs a successful query and a table,
    // so neither is offered as the last good copy.
    if (QFileInfo::exists(bak) && checkFile(bak).isEmpty() && holdsTables(bak)) {
        result.lastGoodCopy = bak;
        result.lastGoodCopyTime = QFileInfo(bak).lastModified();
    }

    QStringList suffixes;
    for (const char *suffix : sidecars)
        suffixes << QLatin1String(suffix);
    const QString target = DamagedFile::freeName(file, now, suffixes);
    if (target.isEmpty()) {
        result.moveError = QStringLiteral("no free name next to it");
        return result;
    }
    // Side files first: once the main file is gone, nothing may pair them with a new one.
    for (const char *suffix : sidecars) {
        const QString side = file + QLatin1String(suffix);
        if (QFileInfo::exists(side) && !QFile::rename(side, target + QLatin1String(suffix))) {
            result.moveError = QStringLiteral("cannot move %1").arg(side);
            return result;
        }
    }
    QFile main(file);
    if (!main.rename(target)) {
        result.moveError = main.errorString();
        return result;
    }
    result.movedTo = target;
    return result;
}

QString Result::message() const
{
    if (!damaged)
        return QString();
    // The multi-argument arg() fills the markers in one pass, so a "%2" inside a path stays as it
    // is. The second wording counts on the caller making the new database; nothing here does.
    QString text = movedTo.isEmpty()
        ? QStringLiteral("the database file %1 is damaged (%2) and could not be moved aside: %3")
              .arg(file, reason, moveError)
        : QStringLiteral("the database file %1 was damaged (%2); it was moved to %3 and a new empty database was made")
              .arg(file, reason, movedTo);
    if (!lastGoodCopy.isEmpty())
        text += QStringLiteral("; the last good copy is %1 (%2)")
                    .arg(lastGoodCopy, lastGoodCopyTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    else
        text += QStringLiteral("; there is no good copy");
    return text;
}

} // namespace DbDamage
