// The race archive dialog with 150 stored races of about 1.4 MB each: the time to build the
// dialog and list its 100 rows (target: under 0.5 s). Runs in a temporary HOME of its own.
#include "dbschema.h"
#include "dbwrite.h"
#include "lapvanepaths.h"
#include "loadracedialog.h"
#include "vexorace.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // HOME is redirected before QApplication and the first path lookup, so that whatever is
    // resolved from it lands in the temporary folder. XDG_CONFIG_HOME is cleared because Qt
    // prefers it to HOME for settings.
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    QApplication app(argc, argv);
    QDir().mkpath(LapvanePaths::dbDir());
    {
        // The block ends the life of the handle and the query before removeDatabase() below; Qt
        // warns of a connection still in use otherwise.
        QSqlDatabase db = DbWrite::openConnection("benchSchema", VexoRace::mainDatabaseFile(), nullptr);
        DbSchema::Options options;
        options.hitsDatabaseFile = LapvanePaths::dbDir() + QStringLiteral("/lapvane-hits.sqlite");
        DbSchema::createTables(db, options);
        // One racer name of 1,433,600 characters gives each row its size while the text stays
        // valid JSON.
        const QString data = QStringLiteral("{\"racers\":[\"%1\"]}").arg(QString(1400 * 1024, QLatin1Char('x')));
        db.transaction();
        QSqlQuery q(db);
        q.prepare("INSERT INTO races (race_name,race_date,race_data,race_guid) VALUES (?,?,?,?)");
        for (int i = 0; i < 150; ++i) {
            // The values are bound by position, so their order must follow the column list. Dates
            // run one day apart, from 2025-01-01 to 2025-05-30.
            q.addBindValue(QStringLiteral("Гонка %1").arg(i));
            q.addBindValue(QDate(2025, 1, 1).addDays(i).toString("yyyy-MM-dd"));
            q.addBindValue(data);
            q.addBindValue(VexoRace::newGuid());
            q.exec();
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase("benchSchema");

    double worst = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        // The dialog is built anew in each round and destroyed after the clock is read, so its
        // destruction is not timed.
        LoadRaceDialog dialog;
        const int rows = dialog.model()->rowCount();
        const double ms = t.nsecsElapsed() / 1e6;
        worst = qMax(worst, ms);
        std::printf("round %d: %d rows listed in %.1f ms\n", round, rows, ms);
    }
    std::printf("worst %.1f ms (target < 500 ms): %s\n", worst, worst < 500 ? "met" : "NOT met");
    return worst < 500 ? 0 : 1;
}
