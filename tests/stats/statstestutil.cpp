/*
 * Gives the statistics tests a fresh main database with the program's own schema and lets them
 * query it through the sqlite3 command-line tool, apart from Qt's SQL connections.
 */
#include "statstestutil.h"

#include "dbschema.h"
#include "lapvanepaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>

namespace StatsTest {

QString mainDb()
{
    return LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
}

void createMainDb()
{
    QFile::remove(mainDb());
    QDir().mkpath(LapvanePaths::dbDir());
    const QString name = QStringLiteral("statsTestSchema");
    {
        // The inner block destroys this handle before removeDatabase, which would otherwise find
        // the connection still in use.
        QSqlDatabase db = DbWrite::openConnection(name, mainDb(), [](const QString &) {});
        DbSchema::Options options;
        options.adminPassword = QStringLiteral("3784");
        options.hitsDatabaseFile = LapvanePaths::dbDir() + QStringLiteral("/lapvane-hits.sqlite");
        DbSchema::createTables(db, options);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QString sqlite(const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), mainDb()});
    p.write(sql.toUtf8());
    p.write("\n");
    p.closeWriteChannel();
    p.waitForFinished(20000);
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    // Error text is added to the result, so a failed statement shows up in the caller's
    // comparison.
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (!err.isEmpty())
        out += QStringLiteral("ERR:") + err;
    return out;
}

} // namespace StatsTest
