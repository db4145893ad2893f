#ifndef STORAGETESTUTIL_H
#define STORAGETESTUTIL_H

#include "lapvanepaths.h"
#include "timingpluginlink.h"

#include <QDir>
#include <QFile>
#include <QProcess>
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
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (!err.isEmpty())
        out += QStringLiteral("ERR:") + err;
    return out;
}

// The run tables as the database plug-in leaves them.
inline void createMainDb()
{
    QDir().mkpath(LapvanePaths::dbDir());
    sqlite(mainDb(), QStringLiteral(
        "CREATE TABLE runs(id INTEGER PRIMARY KEY AUTOINCREMENT,start DATETIME DEFAULT 0,name TEXT DEFAULT '',"
        "duration INTEGER DEFAULT 0,competitors_count INTEGER DEFAULT 0,best_lap_time INTEGER DEFAULT 0,"
        "race_id INTEGER DEFAULT -1,race_name TEXT DEFAULT '',additional_data TEXT DEFAULT '',"
        "run_guid TEXT DEFAULT '',track_config INTEGER DEFAULT 0);"
        "CREATE INDEX runs_index ON runs(start,track_config,id,race_id);"
        "CREATE TABLE run_results(id INTEGER PRIMARY KEY AUTOINCREMENT,run_datetime DATETIME DEFAULT 0,"
        "run_db_id INTEGER DEFAULT -1,run_in_race_id INTEGER DEFAULT -1,race_id INTEGER DEFAULT -1,"
        "race_pos INTEGER DEFAULT 0,qual_pos INTEGER DEFAULT 0,num TEXT DEFAULT '',car_model TEXT DEFAULT '',"
        "name TEXT DEFAULT '',competitor_id INTEGER DEFAULT -1,total_time INTEGER DEFAULT 0,"
        "best_lap_time INTEGER DEFAULT 0,best_lap_num INTEGER DEFAULT 0,last_lap_time INTEGER DEFAULT 0,"
        "laps INTEGER DEFAULT 0,best_sectors TEXT DEFAULT '',travelled_distance INTEGER DEFAULT 0,"
        "penalties TEXT DEFAULT '',client_id DEFAULT -1,competitor_state INTEGER DEFAULT 0,"
        "additional_data TEXT DEFAULT '',track_config INTEGER DEFAULT 0,points REAL DEFAULT 0,"
        "UNIQUE (run_db_id, competitor_id));"
        "CREATE TABLE laps(id INTEGER PRIMARY KEY AUTOINCREMENT,run_id INTEGER DEFAULT -1,lap_id INTEGER DEFAULT -1,"
        "lap_time INTEGER DEFAULT 0,lap_num INTEGER DEFAULT 0,lap_timestamp DATETIME DEFAULT 0,"
        "competitor_id INTEGER DEFAULT -1,client_id INTEGER DEFAULT -1,pilot_id INTEGER DEFAULT -1,"
        "car_id INTEGER DEFAULT -1,lap_type INTEGER DEFAULT 0,is_complete INTEGER DEFAULT 0,"
        "is_modified INTEGER DEFAULT 0,sum_sectors INTEGER DEFAULT 0);"));
}

inline bool setImmutable(const QString &file, bool on)
{
    QProcess p;
    p.start(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), file});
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
