// The payments writer against a main database of 500,000 payment rows: one payment written
// (a new row and an update of an existing one) and one batch of 32 unsent rows collected.
// Run with a scratch HOME; the figures are medians of repeated runs, in milliseconds.
#include "benchmaindb.h"
#include "lapvanepaths.h"
#include "paymentdbupdater.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool sqlite(const QString &file, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, sql});
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LapvanePaths::ensureDir(LapvanePaths::dbDir());
    const QString file = LapvanePaths::dbDir() + QStringLiteral("/bench-payments.sqlite");
    if (!createBenchMainDb(file)) {
        std::fprintf(stderr, "schema failed\n");
        return 1;
    }
    const bool filled = sqlite(file, QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<500000) "
        "INSERT INTO payments (racer_guid,pay_date,first_name,last_name,sum,tariff,discount,pay_state,pay_kind,"
        "tickets_count,price_id,price_type,cashier_id,remote_updated) "
        "SELECT printf('{%08d-0000-0000-0000-000000000000}',i),strftime('%Y-%m-%dT%H:%M:%f','now','-'||(i%900)||' days'),"
        "'Name'||i,'Last'||i,500,500,'0',1,'Card',1,-1,-1,-1,1 FROM n;"));
    // "--no-guid-index": the same without the index on racer_guid, to see what it saves.
    if (filled && app.arguments().contains(QStringLiteral("--no-guid-index")))
        sqlite(file, QStringLiteral("DROP INDEX payments_guid_index"));
    if (!filled) {
        std::fprintf(stderr, "filling failed\n");
        return 1;
    }

    PaymentDbUpdater worker;
    worker.start(file);
    auto call = [&worker](const char *slot, const QJsonObject &arg) {
        QElapsedTimer t;
        t.start();
        QMetaObject::invokeMethod(&worker, slot, Qt::BlockingQueuedConnection, Q_ARG(QJsonObject, arg));
        return t.nsecsElapsed() / 1e6;
    };

    std::vector<double> inserts, updates, batches;
    for (int i = 0; i < 40; ++i) {
        const QString uuid = QStringLiteral("{bench-%1}").arg(i);
        inserts.push_back(call("updatePayment", {{"uuid", uuid}, {"paySum", 700}, {"payState", true}, {"runCount", 1}}));
    }
    for (int i = 0; i < 40; ++i) {
        const QString uuid = QStringLiteral("{%1-0000-0000-0000-000000000000}").arg(i * 12345 + 7, 8, 10, QLatin1Char('0'));
        updates.push_back(call("updatePayment", {{"uuid", uuid}, {"paySum", 400}, {"payState", false}}));
    }
    // 80 rows are unsent now: each new key collects the first 32 of them.
    for (int i = 0; i < 40; ++i)
        batches.push_back(call("updateApiKey", {{"apiKey", QStringLiteral("key-%1").arg(i)}}));

    std::printf("payments rows: 500000\n");
    std::printf("payment written (new row), median ms: %.2f (max %.2f)\n", median(inserts),
                *std::max_element(inserts.begin(), inserts.end()));
    std::printf("payment written (row updated), median ms: %.2f (max %.2f)\n", median(updates),
                *std::max_element(updates.begin(), updates.end()));
    std::printf("batch of 32 collected, median ms: %.2f (max %.2f)\n", median(batches),
                *std::max_element(batches.begin(), batches.end()));
    return 0;
}
