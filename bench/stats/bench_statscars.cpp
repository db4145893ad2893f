// Cars statistics of one month of 60 karts over 2,000,000 laps spread over a year.
// Target: under 1 s for the load, with the index laps(car_id, lap_timestamp).
#include "carsstatsmodel.h"
#include "dbschema.h"
#include "lapvanepaths.h"
#include "statsform.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTextStream>

// Fills a new SQLite database with generated laps and times five loads of the cars statistics
// through StatsForm. The schema is created over a Qt connection that is closed again; the rows
// then come from the sqlite3 command-line program, fed its SQL on standard input. Any error text
// fails the fill, even when the exit code is 0.
static bool runSqlite(const QString &file, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file});
    p.write(sql.toUtf8());
    // End of input is what makes sqlite3 quit; without it the unlimited wait below would never
    // return.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty())
        QTextStream(stderr) << err;
    return p.exitCode() == 0 && err.isEmpty();
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool withIndex = !app.arguments().contains(QStringLiteral("--no-index"));
    const QString file = LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
    // An old file would add its laps to the new ones, and an index left in it would spoil a
    // --no-index run.
    QFile::remove(file);
    QDir().mkpath(LapvanePaths::dbDir());
    {
        QSqlDatabase db = DbWrite::openConnection(QStringLiteral("benchSchema"), file, {});
        DbSchema::Options options;
        options.hitsDatabaseFile = LapvanePaths::dbDir() + QStringLiteral("/lapvane-hits.sqlite");
        DbSchema::createTables(db, options);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("benchSchema"));

    QElapsedTimer fill;
    fill.start();
    // 2,000,000 laps of 60 karts, one every ~15.8 s over 2023, runs of 10 laps.
    QString sql = QStringLiteral(
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<60) "
        "INSERT INTO cars (id,name,num) SELECT i, CASE WHEN i%2 THEN 'Sodi' ELSE 'Mini' END, i FROM k;"
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<1999999) "
        "INSERT INTO laps (run_id,lap_id,car_id,lap_timestamp,sum_sectors,lap_type) "
        "SELECT i/600, i%10, 1+i%60, strftime('%Y-%m-%dT%H:%M:%f', 1672531200 + i*15.7, 'unixepoch'), "
        "55000 + (i*7919)%10000, CASE WHEN i%97=0 THEN 8 ELSE 0 END FROM n;"
        "COMMIT;");
    // Created after the insert, as building an index once over the full table is cheaper than
    // updating it for two million rows.
    if (withIndex)
        sql += QStringLiteral("CREATE INDEX IF NOT EXISTS laps_car_time ON laps(car_id,lap_timestamp);");
    // Comes last so that the planner's statistics cover the index as well.
    sql += QStringLiteral("ANALYZE;");
    if (!runSqlite(file, sql))
        return 1;
    QTextStream(stdout) << "filled in " << fill.elapsed() << " ms (index " << (withIndex ? "on" : "off") << ")\n";

    StatsForm form;
    CarEntryList cars;
    // Repeats the cars inserted above: odd ids are Sodi, even ids Mini, and the number equals the
    // id.
    for (int i = 1; i <= 60; ++i)
        cars.append({i, i % 2 ? QStringLiteral("Sodi") : QStringLiteral("Mini"), QString::number(i)});
    form.setCarsLists({QStringLiteral("Sodi"), QStringLiteral("Mini")}, cars);
    form.findChild<QDateEdit *>(QStringLiteral("deEndPeriod"))->setDate(QDate(2023, 6, 30));
    // June is 2,592,000 s; at one lap every 15.7 s that makes about 165,000 laps, some 8 % of the
    // table.
    form.findChild<QDateEdit *>(QStringLiteral("deBeginPeriod"))->setDate(QDate(2023, 6, 1));

    qint64 best = -1;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        form.loadCarsStats();
        const qint64 ms = t.elapsed();
        // The fastest round counts, so a first load with cold caches does not decide the result;
        // -1 marks that no round has run yet.
        if (best < 0 || ms < best)
            best = ms;
        QTextStream(stdout) << "load " << round + 1 << ": " << ms << " ms, " << form.carsStatsModel()->rowCount()
                            << " karts\n";
    }
    QTextStream(stdout) << "best " << best << " ms (target < 1000 ms)\n";
    // Exit code 2 means too slow, 1 that the fill failed. A best of exactly 1000 ms is already too
    // slow.
    return best < 1000 ? 0 : 2;
}
