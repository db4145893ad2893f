#ifndef RACETESTUTIL_H
#define RACETESTUTIL_H

#include "lapvanepaths.h"
#include "maindbfixture.h"
#include "vexorace.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QString>

namespace RaceTest {

inline QString mainDb() { return VexoRace::mainDatabaseFile(); }

// The sqlite3 tool on the main database (waits for a writer holding the file).
inline QString sqlite(const QString &sql, const QString &file = mainDb())
{
    return MainDb::sqlite(sql, file);
}

inline QJsonObject storedRecord(qint64 raceId)
{
    return QJsonDocument::fromJson(
               sqlite(QStringLiteral("SELECT CAST(race_data AS TEXT) FROM races WHERE id=%1;").arg(raceId)).toUtf8())
        .object();
}

// A fresh main database exactly as the database plug-in creates it.
inline void createMainDb()
{
    MainDb::recreate();
}

inline bool setImmutable(const QString &file, bool on)
{
    QProcess p;
    p.start(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), file});
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The events a race object sent, by name.
struct EventLog
{
    explicit EventLog(VexoRace *race)
    {
        QObject::connect(race, &VexoRace::pluginSignal, race,
                         [this](const QString &module, const QString &event, const QJsonObject &data) {
                             modules << module;
                             events << event;
                             payloads << data;
                         });
    }
    int count(const QString &event) const { return events.count(event); }
    QJsonObject last(const QString &event) const
    {
        for (int i = events.size() - 1; i >= 0; --i)
            if (events.at(i) == event)
                return payloads.at(i);
        return QJsonObject();
    }
    void clear() { modules.clear(); events.clear(); payloads.clear(); }
    QStringList modules;
    QStringList events;
    QList<QJsonObject> payloads;
};

// A race with a stored row, ready for ordinary saves.
inline void newStoredRace(VexoRace &race)
{
    race.resetRace();
    race.saveRace(true, true);
}

} // namespace RaceTest

#endif // RACETESTUTIL_H
