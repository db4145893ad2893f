/*
 * Builds the simulated races that end-to-end tests feed to the program and reads back what the
 * program leaves behind. A plan of karts becomes a time-ordered list of passings, which are
 * wrapped one by one as JSON items for the decoder simulator. RoadApp sets up a temporary program
 * folder with a probe plug-in; events go in through the probe's control socket, and its log is
 * read through LogTail. The remaining helpers reset stored data, prepare the database and query
 * the databases and run journals, so a test can compare them with the plan.
 */
#include "e2etrack.h"

#include "lapvanepaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

namespace E2E {

// field(5, 12, 2500, 100) gives transponders 2001 to 2005 with laps of 2500 to 2900 ms. The pit
// fields stay 0, so a caller wanting a stop sets them on the returned plan.
QVector<KartPlan> field(int karts, int laps, int baseLapMs, int stepMs, int firstTransponder)
{
    QVector<KartPlan> plan;
    for (int i = 0; i < karts; ++i) {
        KartPlan k;
        k.transponder = firstTransponder + i;
        k.lapMs = baseLapMs + i * stepMs;
        k.laps = laps;
        plan << k;
    }
    return plan;
}

QVector<Passing> passings(const QVector<KartPlan> &plan, qint64 firstCrossing, int gapMs)
{
    QVector<Passing> all;
    for (int i = 0; i < plan.size(); ++i) {
        const KartPlan &k = plan.at(i);
        // t is the start of the current lap. With a 2500 ms lap the sectors fall at t+833 and
        // t+1666 and the finish at t+2500.
        qint64 t = firstCrossing + qint64(i) * gapMs;
        all.append({k.transponder, t, 0});
        for (int lap = 1; lap <= k.laps; ++lap) {
            all.append({k.transponder, t + k.lapMs / 3, 1});
            all.append({k.transponder, t + 2 * k.lapMs / 3, 2});
            if (lap == k.pitLap) {
                all.append({k.transponder, t + 4 * k.lapMs / 5, 3});
                all.append({k.transponder, t + 4 * k.lapMs / 5 + k.pitStopMs, 4});
                // The stop pushes back the finish and all later laps. With a 2500 ms lap and a
                // 10000 ms stop, entry is at t+2000, exit at t+12000 and the finish at t+12500.
                t += k.pitStopMs;
            }
            t += k.lapMs;
            all.append({k.transponder, t, 0});
        }
    }
    // Karts were appended one after another, so their times interleave only after this sort. Being
    // stable, it keeps plan order for equal times.
    std::stable_sort(all.begin(), all.end(), [](const Passing &a, const Passing &b) { return a.time < b.time; });
    return all;
}

QJsonObject passingItem(const Passing &p)
{
    return {{"passing", QJsonObject{{"id", p.transponder}, {"time", QString::number(p.time)}, {"line", p.line},
                                    {"battery", 3300}}}};
}

QJsonObject statusItem()
{
    // Clock already set (flag 4), so the link sends no clock command in between.
    return {{"status", QJsonObject{{"nodeId", 1}, {"serial", 4242}, {"flags", 4}}}};
}

// The line is left out, so passings of one transponder at the same millisecond share a key.
PassingKey key(const Passing &p)
{
    return qMakePair(p.transponder, p.time);
}

void LogTail::poll()
{
    if (m_path.isEmpty())
        return;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    if (f.size() < m_pos) { // a new file under the same name
        m_pos = 0;
        m_partial.clear();
        m_lines.clear();
    }
    f.seek(m_pos);
    m_partial += f.readAll();
    m_pos = f.pos();
    int start = 0;
    int eol;
    while ((eol = m_partial.indexOf('\n', start)) >= 0) {
        const QJsonDocument doc = QJsonDocument::fromJson(m_partial.mid(start, eol - start));
        // Lines that don't parse to an object are dropped, so indexes into m_lines count events,
        // not lines of the file.
        if (doc.isObject())
            m_lines.append(doc.object());
        start = eol + 1;
    }
    // An unfinished last line stays here until a later poll brings its newline.
    m_partial.remove(0, start);
}

// Counts from the start of the log, not since the last call; to wait for a new event, compare with
// a count taken earlier.
QList<QJsonObject> LogTail::named(const QString &event)
{
    poll();
    QList<QJsonObject> out;
    for (const QJsonObject &o : qAsConst(m_lines)) {
        if (o.value(QStringLiteral("event")).toString() == event)
            out.append(o);
    }
    return out;
}

// Passing an earlier lines().size() as from finds only events logged after that moment. The result
// is -1 when there is none.
int LogTail::indexOf(const QString &event, int from)
{
    poll();
    for (int i = qMax(0, from); i < m_lines.size(); ++i) {
        if (m_lines.at(i).value(QStringLiteral("event")).toString() == event)
            return i;
    }
    return -1;
}

void LogTail::truncate()
{
    QFile f(m_path);
    if (f.open(QIODevice::ReadWrite))
        f.resize(0);
    m_pos = 0;
    m_partial.clear();
    m_lines.clear();
}

RoadApp::RoadApp()
    : RoadApp(QStringList())
{
}

RoadApp::RoadApp(const QStringList &extraPlugins)
    : RoadApp(extraPlugins, QStringLiteral("desk.so"), QStringLiteral("desk.sock"),
              {{"moduleId", "desk_probe"},
               {"sent", QJsonArray{"start_run", "close_run"}},
               {"received", QJsonArray{"read_cars_list", "cars_list_changed", "run_recovery_done", "start_decoder_server",
                                       "socket_state", "transponder_hit", "ack_transponder_hit", "refresh_run_results",
                                       "run_closed", "run_saved_to_db"}}})
{
}

RoadApp::RoadApp(const QStringList &extraPlugins, const QString &probeFile, const QString &socketName,
                 QJsonObject probeConfig)
{
    // m_app stays null and ok() false here, so check ok() before calling app().
    if (!m_tmp.isValid())
        return;
    m_app.reset(new TestSupport::AppFolder(m_tmp.path()));
    m_control = m_tmp.path() + QLatin1Char('/') + socketName;
    m_ok = m_app->addPlugin(QStringLiteral("lapvane-database-plugin.so"))
        && m_app->addPlugin(QStringLiteral("lapvane-decoder-plugin.so"))
        && m_app->addPlugin(QStringLiteral("lapvane-timing-plugin.so"));
    for (const QString &plugin : extraPlugins)
        m_ok = m_ok && m_app->addPlugin(plugin);
    probeConfig.insert(QStringLiteral("controlSocket"), m_control);
    m_log = m_app->addProbe(probeFile, probeConfig);
}

bool RoadApp::send(const QString &event, const QJsonObject &payload)
{
    // The probe takes a command without a module as its own.
    return TestSupport::sendToProbe(m_control, {{"event", event}, {"payload", payload}});
}

void freshData()
{
    QDir(LapvanePaths::dataDir()).removeRecursively();
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("timing_plugin")).clear();
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("decoder_plugin")).clear();
}

bool firstStartWithKarts(RoadApp &road, LogTail &log, const QString &readyEvent, int count, int firstTransponder)
{
    TestSupport::HostRun first(road.app());
    // The main database must exist and the probe must be listening before quit is sent; the
    // inserts then wait until the program has exited.
    if (!first.start()
        || !TestSupport::waitFor([&] { return log.count(readyEvent) > 0 && log.count(QStringLiteral("__control_ready")) > 0; },
                                 30000)
        || !TestSupport::sendToProbe(road.control(), {{"quit", true}}) || !first.waitForExit(30000))
        return false;
    QString cars;
    for (int i = 0; i < count; ++i)
        cars += QStringLiteral("INSERT INTO cars(name,num,transponder_id) VALUES('Kart',%1,%2);").arg(i + 1).arg(firstTransponder + i);
    // The count matches only if the table held no cars before.
    return count == 0
        || sqlite(mainDb(), cars + QStringLiteral("SELECT count(*) FROM cars;")) == QString::number(count);
}

quint32 killSeed()
{
    // A set variable that is not a number gives seed 0.
    const quint32 seed = qEnvironmentVariableIsSet("LAPVANE_E2E_SEED")
        ? quint32(qEnvironmentVariableIntValue("LAPVANE_E2E_SEED")) : QRandomGenerator::global()->bounded(1000000u);
    qInfo("kill points from seed %u", seed);
    return seed;
}

QString mainDb()
{
    return LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
}

QString hitsDb()
{
    return LapvanePaths::dbDir() + QStringLiteral("/lapvane-hits.sqlite");
}

QString sqlite(const QString &file, const QString &sql)
{
    return TestSupport::sqliteQuery(file, sql);
}

QList<PassingKey> journaledHits(QStringList *files)
{
    // HIT must not follow a capital letter. "HIT:2001,5000," yields (2001, 5000), and a line gives
    // at most one hit.
    static const QRegularExpression hit(QStringLiteral("(?:^|[^A-Z])HIT:(\\d+),(\\d+),"));
    QList<PassingKey> out;
    const QDir dir(LapvanePaths::journalsDir());
    const QStringList names = dir.entryList(QStringList{QStringLiteral("*.run")}, QDir::Files, QDir::Name);
    if (files)
        *files = names;
    // Hits come in file name order, then line order, with duplicates kept. A journal that can't be
    // opened is skipped, though its name is still in files.
    for (const QString &name : names) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QRegularExpressionMatch m = hit.match(QString::fromUtf8(line));
            // Transponder 0 is a flag (the start's green), not a passing.
            if (m.hasMatch() && m.captured(1).toInt() > 0)
                out.append(qMakePair(m.captured(1).toInt(), m.captured(2).toLongLong()));
        }
    }
    return out;
}

// UTC without a zone suffix: 1500 becomes 1970-01-01T00:00:01.500.
QString storedTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
}

} // namespace E2E
