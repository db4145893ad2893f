// Each records table (day, week, month) over 500,000 run results spread over a year,
// timed inside the worker: the query and the JSON it hands to its table.
#include "dbschema.h"
#include "lapvanepaths.h"
#include "topresultsworker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSqlDatabase>
#include <QTextStream>

// Makes a fresh database, fills it through the sqlite3 shell, then calls the worker directly for
// three kinds, with and without byName, keeping the best of three rounds. The schema connection is
// gone before the shell writes, and the worker connects only after the fill. The exit code is 1
// when the fill reports an error, 2 when a best time reaches 300 ms, else 0.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString file = LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
    QFile::remove(file);
    QDir().mkpath(LapvanePaths::dbDir());
    {
        QSqlDatabase db = DbWrite::openConnection(QStringLiteral("benchSchema"), file, {});
        DbSchema::Options options;
        options.hitsDatabaseFile = LapvanePaths::dbDir() + QStringLiteral("/lapvane-hits.sqlite");
        DbSchema::createTables(db, options);
        db.close();
    }
    // Qt wants no QSqlDatabase copy alive here, hence the block that ends the life of db first.
    QSqlDatabase::removeDatabase(QStringLiteral("benchSchema"));

    // 500,000 results over 2023, one client in three registered (5,000 clients).
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file});
    // Row i=7 goes to run 0 as competitor 7 with client -1 and lap time 40000 + 55433 % 30000 =
    // 65433.
    p.write("BEGIN;"
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<499999) "
            "INSERT INTO run_results (run_db_id,competitor_id,client_id,name,car_model,best_lap_time,run_datetime) "
            "SELECT i/10, i%10, CASE WHEN i%3=0 THEN i%5000 ELSE -1 END, 'Pilot '||(i%20000), 'Sodi', "
            "40000+(i*7919)%30000, strftime('%Y-%m-%dT%H:%M:%f', 1672531200 + i*63.07, 'unixepoch') FROM n;"
            "COMMIT; ANALYZE;");
    // End of input makes the shell exit; without it the unlimited wait below would never return.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (p.exitCode() != 0 || !p.readAllStandardError().isEmpty())
        return 1;

    TopResultsWorker worker;
    worker.openConnection();
    int rows = 0;
    QObject::connect(&worker, &TopResultsWorker::dataReady,
                     [&](const QJsonObject &res) { rows = res.value(QStringLiteral("results")).toArray().size(); });
    const QDateTime day(QDate(2023, 6, 14), QTime(0, 0));
    bool ok = true;
    for (bool byName : {false, true}) {
        for (int kind = 0; kind < 3; ++kind) {
            qint64 best = -1;
            for (int round = 0; round < 3; ++round) {
                QElapsedTimer t;
                t.start();
                worker.reloadResults(kind, 30, byName, day, day, 0);
                const qint64 ms = t.elapsed();
                // -1 marks "no round yet", so the first time is taken as it is.
                best = best < 0 ? ms : qMin(best, ms);
            }
            QTextStream(stdout) << "kind " << kind << (byName ? " by name" : "") << ": best " << best << " ms, "
                                << rows << " lines\n";
            ok = ok && best < 300;
        }
    }
    worker.closeConnection();
    QTextStream(stdout) << (ok ? "all under 300 ms\n" : "over 300 ms\n");
    return ok ? 0 : 2;
}
