#ifndef E2ETRACK_H
#define E2ETRACK_H

#include "testsupport.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

// What the end-to-end tests and the benchmark share: a planned field of karts with exact
// passing times, the program's folder with the real plug-ins and the desk probe, a reader
// of the probe's growing log and the files the program leaves.
namespace E2E {

struct Passing
{
    int transponder = 0;
    qint64 time = 0;
    int line = 0; // 0 finish, 1 and 2 sectors, 3 pit entry, 4 pit exit
};
using PassingKey = QPair<int, qint64>;

struct KartPlan
{
    int transponder = 0;
    int lapMs = 0;
    int laps = 0;
    int pitLap = 0;     // the lap whose end goes through the pit lane (0: none)
    int pitStopMs = 0;
};

// Karts 1..n: kart i laps in baseLapMs + i*stepMs, crosses the finish line first at
// firstCrossing + i*gapMs, passes S1 and S2 at a third and two thirds of each lap.
QVector<KartPlan> field(int karts, int laps, int baseLapMs, int stepMs, int firstTransponder = 2001);
// Every passing of the plan, in time order. A kart whose lap goes through the pit lane
// passes pit entry at 80% of the lap, pit exit after its stop, and the finish line after.
QVector<Passing> passings(const QVector<KartPlan> &plan, qint64 firstCrossing, int gapMs);

QJsonObject passingItem(const Passing &p);
QJsonObject statusItem();
PassingKey key(const Passing &p);

// Events of a JSON-lines log that grows, read from where the last poll stopped.
class LogTail
{
public:
    explicit LogTail(const QString &path = QString()) : m_path(path) {}
    void setPath(const QString &path) { m_path = path; m_pos = 0; m_partial.clear(); m_lines.clear(); }
    void poll();
    const QList<QJsonObject> &lines() { poll(); return m_lines; }
    QList<QJsonObject> named(const QString &event);
    int count(const QString &event) { return named(event).size(); }
    int indexOf(const QString &event, int from = 0);
    // Empties the file (the writer appends, so it goes on at the new end) and forgets it.
    void truncate();

private:
    QString m_path;
    qint64 m_pos = 0;
    QByteArray m_partial;
    QList<QJsonObject> m_lines;
};

// The program's folder: lapvane-qt with the database, decoder and timing plug-ins and the
// probe "desk.so" in the ticket desk's place (start_run, close_run through its socket).
class RoadApp
{
public:
    RoadApp();
    // The same with more plug-ins of the program beside them (file names in the build's plugins).
    explicit RoadApp(const QStringList &extraPlugins);
    bool ok() const { return m_ok; }
    TestSupport::AppFolder &app() { return *m_app; }
    QString control() const { return m_control; }
    QString log() const { return m_log; }
    // Sends an event as the probe's module.
    bool send(const QString &event, const QJsonObject &payload = QJsonObject());

protected:
    // The database, decoder and timing plug-ins, the extra ones, and the probe probeFile with
    // its config, its control socket named socketName in the folder.
    RoadApp(const QStringList &extraPlugins, const QString &probeFile, const QString &socketName,
            QJsonObject probeConfig);

private:
    QTemporaryDir m_tmp;
    QScopedPointer<TestSupport::AppFolder> m_app;
    QString m_control;
    QString m_log;
    bool m_ok = false;
};

// Clears the per-user data folder and the timing store: a track's first day.
void freshData();
// The seed of a test's random kill points, logged; LAPVANE_E2E_SEED repeats an earlier run's.
quint32 killSeed();
QString mainDb();
QString hitsDb();
// sqlite3's output, trimmed; waits up to 20 s for a writer's lock, and a failed read is logged.
QString sqlite(const QString &file, const QString &sql);
// (transponder, time) of every passing written to the run journals, and the journals' names.
QList<PassingKey> journaledHits(QStringList *files = nullptr);
QString storedTime(qint64 ms);

// The track's first start: the program runs until readyEvent (and its probe listens), which
// makes the main database, and quits; then count karts "Kart" numbered 1.. with transponders
// from firstTransponder on are registered in it (none for 0).
bool firstStartWithKarts(RoadApp &road, LogTail &log, const QString &readyEvent, int count, int firstTransponder = 2001);

} // namespace E2E

#endif // E2ETRACK_H
