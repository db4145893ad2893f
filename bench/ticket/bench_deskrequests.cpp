// The largest cash-desk requests the desk takes, timed on the GUI thread where they run: 50 runs
// added at once, a registration of 50 runs paid and seated (its runs appended to the queue), a
// registration with 200-character names and 50 runs, each on a queue of 40 runs of 10 racers.
// Target: no request holds the GUI thread over 100 ms. Run with QT_QPA_PLATFORM=offscreen and a
// scratch HOME.
#include "benchclock.h"
#include "checkinitem.h"
#include "clientscheckinlist.h"
#include "lapvaneticketplugin.h"
#include "lapvanepaths.h"
#include "maindbfixture.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>

#include <algorithm>
#include <cstdio>
#include <functional>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QDir(LapvanePaths::dataDir()).removeRecursively();
    if (!MainDb::recreate()
        || !MainDb::sqlite(QStringLiteral("INSERT INTO personal(id,last_name,first_name,access_code) VALUES(7,'K','A','4242');"
                                          "INSERT INTO price_list(id,common_id,price_type,sales_item,model,sum) "
                                          "VALUES(77,77,-1,'Run','Kart',800);"))
             .isEmpty()) {
        std::fprintf(stderr, "bench_deskrequests: cannot prepare the main database\n");
        return 1;
    }
    const QString loadBefore = BenchClock::loadAverage();
    LapvaneTicketPlugin desk;
    TicketPluginForm *form = desk.form();
    QJsonArray cars;
    for (int id = 1; id <= 12; ++id)
        cars.append(QJsonObject{{"id", id}, {"name", "Kart"}, {"num", QString::number(10 + id)}, {"available_for_runs", true}});
    desk.pluginSlot(QStringLiteral("database_plugin"), QStringLiteral("cars_list_changed"), {{"cars", cars}});
    form->addRuns(40, -1, 0);
    for (int run = 0; run < 40; ++run) {
        for (int racer = 0; racer < 10; ++racer)
            form->runsList()->runAt(run)->addCompetitor(
                {{"uuid", QStringLiteral("{r%1-%2}").arg(run).arg(racer)}, {"lastName", "Racer"}, {"carModel", "Kart"}}, false);
    }
    const auto local = [&](const QString &request, const QJsonObject &data) {
        return form->processLocalRequest({{"request", request}, {"linkGuid", "B"}, {"requestData", data}});
    };
    const QString token = local(QStringLiteral("cashier_login"), {{"authCode", "4242"}})
                              .value("cashierLoginData").toObject().value("cashierToken").toString();
    if (token.isEmpty()) {
        std::fprintf(stderr, "bench_deskrequests: the cashier's login failed\n");
        return 1;
    }
    // The request's own turn, then every turn of the event loop until `done` (work left for
    // later slices, state saves): the longest turn is what holds the GUI thread.
    const auto timed = [&](const char *what, const QString &request, const QJsonObject &data,
                           const std::function<bool()> &done) {
        QElapsedTimer t;
        t.start();
        const double cpu = BenchClock::threadCpuMs();
        local(request, data);
        const double first = t.nsecsElapsed() / 1e6;
        double longest = first;
        QElapsedTimer all;
        all.start();
        do {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents();
            longest = std::max(longest, turn.nsecsElapsed() / 1e6);
        } while (!done() && all.elapsed() < 60000);
        QCoreApplication::processEvents();
        std::printf("  %-44s longest turn %7.1f ms (the request's own %.1f ms), %.1f ms CPU in all\n", what, longest,
                    first, BenchClock::threadCpuMs() - cpu);
    };
    const auto queued = [&](int n) { return [&, n] { return form->runsList()->count() >= n; }; };
    const auto nothingLeft = [] { return true; };

    std::printf("bench_deskrequests: %d queued runs, target <= 100 ms each\n", form->runsList()->count());
    timed("add_new_run, 50 runs", QStringLiteral("add_new_run"), {{"runsCount", 50}}, queued(form->runsList()->count() + 50));
    const QString longName(200, QLatin1Char('n'));
    timed("add_new_checkin, 200-char names, 50 runs", QStringLiteral("add_new_checkin"),
          {{"uuid", "{big}"}, {"firstName", longName}, {"lastName", longName}, {"midName", longName}, {"runCount", 50}}, nothingLeft);
    // Priced as the desk prices a registration of the price list.
    ClientsCheckInList *list = form->checkInList();
    if (CheckInItem *r = list->itemFromIndex(list->indexByUuid(QStringLiteral("{big}"), false))) {
        r->salesItem = QStringLiteral("Run");
        r->salesId = 77;
        r->carModel = QStringLiteral("Kart");
        r->price = 800;
        r->payMethod = QStringLiteral("Cash");
        list->recalcPaySum(r);
    }
    timed("pay_and_seat_to_runs, one registration of 50", QStringLiteral("pay_and_seat_to_runs"),
          {{"uuidList", QJsonArray{"{big}"}}, {"cashierToken", token}}, nothingLeft);
    timed("cash_data", QStringLiteral("cash_data"), {}, nothingLeft);
    std::printf("  %d runs queued after; load average before %s, after %s\n", form->runsList()->count(),
                qPrintable(loadBefore), qPrintable(BenchClock::loadAverage()));
    return 0;
}
