/*
 * Helpers for the storage tests. They name the two SQLite files, create the main one through the
 * program's own schema code and read either back through the sqlite3 command line tool, so a check
 * does not depend on the writer under test. The link class stands in for the plug-in link and
 * records what a run emits instead of passing it on.
 */
#ifndef STORAGETESTUTIL_H
#define STORAGETESTUTIL_H

#include "dbschema.h"
#include "dbwrite.h"
#include "lapvanepaths.h"
#include "timingpluginlink.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>

namespace StorageTest {

inline QString mainDb() { return LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite"); }
inline QString hitsDb() { return LapvanePaths::dbDir() + QStringLiteral("/lapvane-hits.sqlite"); }

// Runs the sqlite3 tool on a file; the output without its last line break.
inline QString sqlite(const QString &file, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, sql});
    p.waitForFinished(10000);
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    // Errors are added to the output, so a failed statement cannot pass for an expected value, and
    // an empty result means neither output nor error.
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (!err.isEmpty())
        out += QStringLiteral("ERR:") + err;
    return out;
}

// The main database exactly as the database plug-in creates it.
inline void createMainDb()
{
    QDir().mkpath(LapvanePaths::dbDir());
    const QString name = QStringLiteral("storageTestSchema");
    {
        // The inner block destroys this handle before removeDatabase, which must not run while a
        // handle to the connection is left.
        QSqlDatabase db = DbWrite::openConnection(name, mainDb(), [](const QString &) {});
        DbSchema::Options options;
        options.adminPassword = QStringLiteral("3784");
        options.hitsDatabaseFile = hitsDb();
        DbSchema::createTables(db, options);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

inline bool setImmutable(const QString &file, bool on)
{
    QProcess p;
    p.start(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), file});
    // Also false where chattr is missing or lacks the rights, so a caller needs another way.
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class NullLink : public TimingPluginLink
{
public:
    void emitPluginSignal(const QString &, const QString &event, const QJsonObject &) override { events << event; }
    void callPluginSlot(const QString &, const QString &, const QJsonObject &) override {}
    void renameRunKey(int oldId, int newId) override { renames << qMakePair(oldId, newId); }
    QStringList events;
    QList<QPair<int, int>> renames;
};

} // namespace StorageTest

#endif // STORAGETESTUTIL_H
