// 40 queued runs of 10 racers and 100 history runs at the desk: times one queue change (start
// times, both broadcasts, the state files), seating 10 paid registrations, and restoring that queue
// at start. Run with QT_QPA_PLATFORM=offscreen and a scratch HOME.
#include "dbschema.h"
#include "lapvaneticketplugin.h"
#include "lapvanepaths.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// CPU time of this thread: the figure does not grow when other processes load the machine.
double threadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds both become milliseconds: 2 s and 500,000,000 ns give 2500.
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper of
// the two middle values: 20 samples return index 10, the 11th smallest. The vector must not be
// empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The uuid and name follow n, while the pin code is n modulo 10000: racer 100000 gets "0000", as
// racer 0 does.
QJsonObject racer(int n)
{
    return {{"uuid", QStringLiteral("{racer-%1}").arg(n)}, {"name", QStringLiteral("Racer %1").arg(n)},
            {"runCount", 1}, {"payState", true}, {"pinCodes", QJsonArray{QString::asprintf("%04d", n % 10000)}}};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // SQLite creates a missing database file but not its folder, so this comes before the open.
    LapvanePaths::ensureDir(LapvanePaths::dbDir());
    {
        // The desk needs the main database (its price lists); without it the settings page would
        // stop on a warning box.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("benchSchema"));
        db.setDatabaseName(LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite"));
        db.open();
        DbSchema::Options options;
        options.adminPassword = QStringLiteral("3784");
        DbSchema::createTables(db, options);
        db.close();
    }
    // Outside the block above, because Qt wants no QSqlDatabase handle left on a connection when
    // it is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("benchSchema"));
    double restoreMs = 0;
    {
        LapvaneTicketPlugin plugin;
        TicketPluginForm *form = plugin.form();
        form->runQueue()->maxInRunCount = 12;
        form->addRuns(40, -1, 0);
        // Runs on through both filling loops: the queue takes racers 0 to 399, the history 400 to
        // 1399.
        int n = 0;
        for (int row = 0; row < 40; ++row) {
            // Holds back the run's own signals until the end of this iteration, so its ten
            // additions are not announced one by one.
            const QSignalBlocker quiet(form->runsList()->runAt(row));
            for (int i = 0; i < 10; ++i)
                form->runsList()->runAt(row)->addCompetitor(racer(n++), false);
        }
        for (int i = 0; i < 100; ++i) {
            RunContainerWidget run;
            for (int k = 0; k < 10; ++k)
                run.addCompetitor(racer(n++), false);
            form->addHistoryRun(run.runInfo());
        }
        std::vector<double> changes;
        std::vector<double> changeCpu;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            const double cpuStart = threadCpuMs();
            form->updateQueueTimes();
            form->runQueueChanged();
            // Has to stay inside the timed span, or the deferred write would be missing from the
            // figure.
            QCoreApplication::processEvents(); // the coalesced state-file write
            changeCpu.push_back(threadCpuMs() - cpuStart);
            changes.push_back(t.nsecsElapsed() / 1e6);
        }
        std::vector<double> seats;
        std::vector<double> seatCpu;
        for (int i = 0; i < 5; ++i) {
            QJsonArray regs;
            // Numbers from 100000 up keep clear of the racers already added: i = 2, k = 3 gives
            // 100023. The array is built before the clock starts.
            for (int k = 0; k < 10; ++k)
                regs.append(racer(100000 + i * 10 + k));
            QElapsedTimer t;
            t.start();
            const double cpuStart = threadCpuMs();
            // The rounds add up: each one meets the queue as the rounds before it left it.
            form->seatRacersIntoRuns(regs, 1, -1);
            QCoreApplication::processEvents();
            seatCpu.push_back(threadCpuMs() - cpuStart);
            seats.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("queue change (times, both broadcasts, state files): CPU median %.1f ms, wall median %.1f ms "
                    "(target < 25 ms)\n", median(changeCpu), median(changes));
        std::printf("seating 10 paid registrations: CPU median %.1f ms, wall median %.1f ms (target < 100 ms)\n",
                    median(seatCpu), median(seats));
        // Saved before this plug-in goes out of scope, for the second one to restore.
        form->saveState(true);
    }
    {
        QElapsedTimer t;
        t.start();
        const double cpuStart = threadCpuMs();
        // The constructor is the timed step; both clocks are read before the form is asked for its
        // counts.
        LapvaneTicketPlugin plugin;
        const double restoreCpu = threadCpuMs() - cpuStart;
        restoreMs = t.nsecsElapsed() / 1e6;
        std::printf("restoring %d queued runs and %d history runs at start: CPU %.1f ms, wall %.1f ms (target < 1000 ms)\n",
                    plugin.form()->runsList()->count(), plugin.form()->runsHistory()->count(), restoreCpu, restoreMs);
    }
    return 0;
}
