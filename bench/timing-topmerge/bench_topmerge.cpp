// The day, week and month top lists merged from one live results update of 60 rows (about 40
// fields each, as the run sends them), three ways: the whole merge of every list, the
// incremental one when no row's best lap or names changed (most passings), and when one kart
// set a new best. Prints the CPU per update.
#include "topresultslist.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cstdio>
#include <functional>

namespace {

const qint64 start = 1765000000000;

QJsonObject update(const QVector<int> &best, int salt)
{
    QJsonArray rows;
    for (int i = 0; i < best.size(); ++i) {
        QJsonObject row{{"competitorId", i + 1}, {"bestLapTime", best.at(i)}, {"carModel", "SR-4"},
                        {"name", QStringLiteral("Pilot %1").arg(i + 1)}, {"num", QString::number(i + 1)}};
        // The rest of a row: positions, gaps and times that change with every passing.
        for (int f = 0; f < 35; ++f)
            row.insert(QStringLiteral("field%1").arg(f), double(salt * 7 + i * 13 + f));
        rows.append(row);
    }
    return {{"runId", 12}, {"runGuid", "{live}"}, {"runStartTs", double(start)}, {"results", rows}};
}

QJsonArray storedList()
{
    QJsonArray list;
    QRandomGenerator rnd(3);
    for (int i = 0; i < 100; ++i)
        list.append(QJsonObject{{"bestLapTime", 29000 + int(rnd.bounded(20000))}, {"runId", i % 9},
                                {"timestamp", double(start - 3600000)}, {"name", QStringLiteral("S%1").arg(i)},
                                {"num", "7"}, {"active", false}});
    return list;
}

double perUpdateUs(int rounds, const std::function<void(int)> &fn)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        fn(i);
    return double(t.nsecsElapsed()) / 1000.0 / rounds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = 2000;
    QVector<int> best(60);
    for (int i = 0; i < best.size(); ++i)
        best[i] = 38000 + i * 97;
    const qint64 periods[3] = {start - 3600000 * 6, start - 86400000LL * 3, start - 86400000LL * 10};

    // Updates made beforehand: only the merge is timed.
    QVector<QJsonObject> same, oneBest;
    for (int i = 0; i < 64; ++i) {
        same.append(update(best, i));
        QVector<int> b = best;
        b[(i * 7) % b.size()] -= 10 + i;
        oneBest.append(update(b, i));
    }

    QJsonArray lists[3];
    for (QJsonArray &l : lists)
        l = storedList();
    const double whole = perUpdateUs(rounds, [&](int i) {
        for (int k = 0; k < 3; ++k)
            lists[k] = TopResultsList::mergeFull(lists[k], same.at(i % same.size()), periods[k], true);
    });

    auto incremental = [&](const QVector<QJsonObject> &updates) {
        TopResultsList tl[3];
        for (TopResultsList &l : tl)
            l.reset(storedList());
        TopRunEntries previous;
        return perUpdateUs(rounds, [&](int i) {
            previous = TopRunEntries(updates.at(i % updates.size()), true, &previous);
            for (int k = 0; k < 3; ++k)
                tl[k].merge(previous, periods[k]);
        });
    };
    const double unchanged = incremental(same);
    const double changed = incremental(oneBest);

    // The run keeps its rows and moves each one's session time on in place before the next
    // update: in place only while nothing else holds the row (the entries merged last did).
    QVector<QJsonObject> kept;
    const QJsonArray firstRows = same.first().value(QStringLiteral("results")).toArray();
    for (const QJsonValue &v : firstRows)
        kept.append(v.toObject());
    for (QJsonObject &row : kept)
        row.insert(QStringLiteral("sessionTime"), 0);
    const int sessionIndex = int(kept.first().constFind(QLatin1String("sessionTime")) - kept.first().constBegin());
    TopRunEntries held;
    double rowsUs = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        for (QJsonObject &row : kept)
            QJsonObject::iterator(&row, sessionIndex).value() = i;
        rowsUs += double(t.nsecsElapsed()) / 1000.0;
        QJsonArray rows;
        for (const QJsonObject &row : qAsConst(kept))
            rows.append(row);
        QJsonObject u = same.first();
        u.insert(QStringLiteral("results"), rows);
        held = TopRunEntries(u, true, &held);
    }

    std::printf("top lists merged per live update (60 rows, 3 lists of up to 100):\n");
    std::printf("  whole merge of every list            %8.1f us\n", whole);
    std::printf("  incremental, no best lap changed     %8.1f us\n", unchanged);
    std::printf("  incremental, one kart's new best     %8.1f us\n", changed);
    std::printf("the run's 60 kept rows, each one's session time moved on while the last merged entries are held:\n"
                "  per update                           %8.1f us\n", rowsUs / rounds);
    return 0;
}
