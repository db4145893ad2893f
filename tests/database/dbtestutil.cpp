/*
 * Looks at the database files through separate programs, so a check shares no connection with the
 * code under test. sqlite() and jq() start a process, wait for it with a time limit and return its
 * output as text, which sqliteLines() splits into rows. resetUserData() goes through
 * setImmutable() first, because a test that stopped early may have left the main file undeletable.
 */
#include "dbtestutil.h"

#include "lapvanepaths.h"

#include <QDir>
#include <QProcess>
#include <QSettings>

namespace DbTest {

QString mainDbFile()
{
    return LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
}

QString hitsDbFile()
{
    return LapvanePaths::dbDir() + QStringLiteral("/lapvane-hits.sqlite");
}

QString sqlite(const QString &file, const QString &sql, bool *ok)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file});
    p.write(sql.toUtf8());
    p.write("\n");
    // End of input is what makes sqlite3 leave; without it the wait would run to its limit.
    p.closeWriteChannel();
    const bool finished = p.waitForFinished(20000);
    // Text on standard error counts as a failure even when the exit code is 0.
    if (ok)
        *ok = finished && p.exitCode() == 0 && p.readAllStandardError().isEmpty();
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

QStringList sqliteLines(const QString &file, const QString &sql)
{
    const QString out = sqlite(file, sql);
    // Splitting an empty string gives one empty element, so no output has to become an empty list
    // here.
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

QString jq(const QString &file, const QString &filter)
{
    QProcess p;
    p.start(QStringLiteral("jq"), {QStringLiteral("-r"), QStringLiteral("-c"), filter, file});
    p.waitForFinished(10000);
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

bool setImmutable(const QString &file, bool on)
{
    QProcess p;
    p.start(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), file});
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void resetUserData()
{
    const QString db = mainDbFile();
    if (QFile::exists(db))
        setImmutable(db, false);
    // Fails on an immutable file, even for root, hence the order.
    QDir(LapvanePaths::dataDir()).removeRecursively();
    // sqlite3 does not make folders, and some tests create an older file here before any plug-in
    // code has run.
    QDir().mkpath(LapvanePaths::dbDir());
    for (const char *app : {"database_plugin", "prices", "timing_plugin"}) {
        QSettings s(QStringLiteral("ru.marvot42"), QLatin1String(app));
        s.clear();
        s.sync();
    }
}

} // namespace DbTest
