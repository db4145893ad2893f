// Times GarageUpdater::reloadStats on a main database of a busy season. Runs in a temporary HOME
// of its own; prints the fill time and the recount times.
#include "garageupdater.h"
#include "maindbfixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <sys/resource.h>
#include <cstdio>

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Set before the application object and the database exist, so that paths resolved from HOME
    // fall in the temporary directory.
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    if (!MainDb::create())
        return 1;

    const int cars = 60, operations = 10, records = 2000, laps = 1000000;
    QElapsedTimer fill;
    fill.start();
    {
        // The named connection and its query live in this block because Qt wants both gone before
        // removeDatabase() is called on the name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(MainDb::file());
        db.open();
        QSqlQuery q(db);
        // One transaction around the whole fill; otherwise SQLite would commit each of the million
        // inserts on its own.
        q.exec(QStringLiteral("BEGIN"));
        // Every third car is a Birel, which makes 40 Sodi and 20 Birel. The service limits below
        // are written for Sodi only, so a third of the cars have no limit of their own model.
        for (int c = 1; c <= cars; ++c)
            q.exec(QStringLiteral("INSERT INTO cars (id,num,name) VALUES (%1,'%1','%2')").arg(c).arg(c % 3 ? "Sodi" : "Birel"));
        for (int o = 1; o <= operations; ++o) {
            q.exec(QStringLiteral("INSERT INTO service_operations (id,operation_name) VALUES (%1,'op %1')").arg(o));
            q.exec(QStringLiteral("INSERT INTO service_reglament (model,operation_id,laps_limit) VALUES ('Sodi',%1,500)").arg(o));
        }
        const QDateTime seasonStart(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);
        const qint64 seasonMs = qint64(200) * 24 * 3600 * 1000;
        // A fixed seed gives the same maintenance records and lap times on each run, which keeps
        // the timings comparable.
        QRandomGenerator rng(42);
        q.prepare(QStringLiteral("INSERT INTO maintainance (car_id,operation_id,operation_time,operation_state) VALUES (?,?,?,1)"));
        for (int r = 0; r < records; ++r) {
            q.addBindValue(1 + r % cars);
            q.addBindValue(1 + int(rng.bounded(operations)));
            q.addBindValue(seasonStart.addMSecs(qint64(rng.generateDouble() * seasonMs)).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")));
            q.exec();
        }
        q.prepare(QStringLiteral("INSERT INTO laps (run_id,lap_id,car_id,lap_timestamp,sum_sectors) VALUES (?,?,?,?,?)"));
        for (int l = 0; l < laps; ++l) {
            // 600 laps in a row share a run, so lap 999999 falls in run 1666. The cars take turns
            // lap by lap, and that lap goes to car 1 + 999999 % 60 = 40.
            q.addBindValue(l / 600);
            q.addBindValue(l);
            q.addBindValue(1 + l % cars);
            q.addBindValue(seasonStart.addMSecs(seasonMs * l / laps).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")));
            q.addBindValue(45000 + int(rng.bounded(5000)));
            q.exec();
        }
        q.exec(QStringLiteral("COMMIT"));
        q.exec(QStringLiteral("ANALYZE"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    std::printf("filled %d cars, %d operations, %d records, %d laps in %.1f s\n", cars, operations, records, laps,
                fill.elapsed() / 1000.0);

    GarageUpdater updater;
    // CPU time of the process while this thread waits: the updater's own work, whatever else
    // the machine is doing.
    auto cpuMs = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // Seconds and microseconds both become milliseconds: 1 s and 250000 us give 1250.
        // RUSAGE_SELF counts all threads of the process, so work done on another thread is
        // included.
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
            + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    };
    QList<qint64> times;
    QList<double> cpu;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        const double c0 = cpuMs();
        t.start();
        // Returns only after the slot has run, so the timers span the whole recount. The updater
        // must live in another thread: a blocking queued call to the caller's own thread
        // deadlocks.
        QMetaObject::invokeMethod(&updater, "reloadStats", Qt::BlockingQueuedConnection);
        times << t.elapsed();
        cpu << cpuMs() - c0;
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("recount wall: min %lld ms, median %lld ms, max %lld ms (5 runs)\n", times.first(), times.at(2),
                times.last());
    std::printf("recount CPU: min %.0f ms, median %.0f ms, max %.0f ms\n", cpu.first(), cpu.at(2), cpu.last());
    // The median CPU time, third of five sorted values, decides the result; wall times are only
    // printed. Code 2 means too slow, 1 means no database.
    return cpu.at(2) < 1000 ? 0 : 2;
}
