// A payment's time to shown-as-paid: from the pay toggle of a registration in the check-in list
// to the list announcing the row paid, the payments journal line appended and synced on the way
// (the database write follows on the writer's thread). Beside it, in the same run and on the
// same folder, the machine's own fsync of a line of the same size: the journal's sync is the
// floor of the figure. Two rounds: each payment after the one before is in the database (a
// desk's pace), and payments back to back with the database writes running meanwhile.
// Run with QT_QPA_PLATFORM=offscreen and a scratch HOME; figures in milliseconds.
#include "clientscheckinlist.h"
#include "benchmaindb.h"
#include "lapvanepaths.h"
#include "paymentdbupdater.h"
#include "paymentjournal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

// One append of a line and its fsync, as the journal does it.
double fsyncSample(int fd, const QByteArray &line)
{
    QElapsedTimer t;
    t.start();
    if (::write(fd, line.constData(), size_t(line.size())) != line.size() || ::fsync(fd) != 0)
        return -1;
    return t.nsecsElapsed() / 1e6;
}

void drain(PaymentDbUpdater *worker)
{
    QMetaObject::invokeMethod(worker, [] {}, Qt::BlockingQueuedConnection);
}

void print(const char *what, const std::vector<double> &shown, const std::vector<double> &syncs)
{
    const double syncP99 = percentile(syncs, 0.99);
    const double shownP99 = percentile(shown, 0.99);
    std::printf("%s (%zu payments): shown-as-paid p50 %.2f p99 %.2f max %.2f; fsync p50 %.2f p99 %.2f; "
                "p99 over fsync p99: %.2f (target <= 2.00)\n",
                what, shown.size(), percentile(shown, 0.5), shownP99, *std::max_element(shown.begin(), shown.end()),
                percentile(syncs, 0.5), syncP99, shownP99 - syncP99);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    LapvanePaths::ensureDir(LapvanePaths::dbDir());
    LapvanePaths::ensureDir(LapvanePaths::journalsDir());
    const QString file = LapvanePaths::dbDir() + QStringLiteral("/bench-shown.sqlite");
    QFile::remove(PaymentJournal::pathFor(file));
    if (!createBenchMainDb(file)) {
        std::fprintf(stderr, "schema failed\n");
        return 1;
    }
    std::printf("load average at start: %s\n", qPrintable(loadAverage()));

    PaymentDbUpdater worker;
    worker.start(file);
    QStringList used;
    ClientsCheckInList list;
    list.setUsedPinCodes(&used);
    list.setPaymentRecorder([&worker](const QJsonObject &payment, bool) {
        QString error;
        if (worker.recordPayment(payment, &error))
            return true;
        std::fprintf(stderr, "not journaled: %s\n", qPrintable(error));
        return false;
    });
    const int registrations = 200;
    for (int i = 0; i < registrations; ++i) {
        const QModelIndex index = list.addRacer(QStringLiteral("name%1").arg(i), QStringLiteral("last%1").arg(i), QString(),
                                                {}, QString(), 0, -1, 1, -1);
        CheckInItem *r = list.itemFromIndex(index);
        r->salesItem = QStringLiteral("Run 10 min");
        r->salesId = 1;
        r->price = 800;
        r->payMethod = QStringLiteral("Card");
        list.recalcPaySum(r);
    }

    QElapsedTimer clock;
    qint64 shownAt = -1;
    QObject::connect(&list, &QAbstractItemModel::dataChanged, [&](const QModelIndex &first) {
        if (shownAt < 0 && first.column() == 0)
            shownAt = clock.nsecsElapsed();
    });
    auto payOnce = [&](int i) {
        shownAt = -1;
        clock.start();
        list.togglePayState(list.index(i % registrations, 0), true, -1);
        return shownAt < 0 ? -1.0 : shownAt / 1e6;
    };

    // The bare fsync beside the journal, with a line as long as a payment's.
    const QString scratch = LapvanePaths::dbDir() + QStringLiteral("/bench-fsync.scratch");
    const int fd = ::open(QFile::encodeName(scratch).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "scratch file not opened\n");
        return 1;
    }
    const QByteArray line = PaymentJournal::lineOf({QStringLiteral("2026-12-15T10:00:00.000"),
                                                    list.itemFromIndex(list.index(0, 0))->toJson()});

    const int rounds = app.arguments().size() > 1 ? app.arguments().at(1).toInt() : 400;
    for (int warm = 0; warm < 10; ++warm) {
        payOnce(warm);
        fsyncSample(fd, line);
    }
    drain(&worker);

    std::vector<double> shown, syncs;
    for (int i = 0; i < rounds; ++i) {
        const double ms = payOnce(i);
        drain(&worker); // in the database before the next one
        const double sync = fsyncSample(fd, line);
        if (ms < 0 || sync < 0) {
            std::fprintf(stderr, "payment %d not shown or fsync failed\n", i);
            return 1;
        }
        shown.push_back(ms);
        syncs.push_back(sync);
    }
    print("at a desk's pace", shown, syncs);

    std::vector<double> burstShown, burstSyncs;
    for (int i = 0; i < rounds; ++i) {
        const double ms = payOnce(i);
        const double sync = fsyncSample(fd, line);
        if (ms < 0 || sync < 0)
            return 1;
        burstShown.push_back(ms);
        burstSyncs.push_back(sync);
    }
    drain(&worker);
    print("back to back, database writes meanwhile", burstShown, burstSyncs);

    ::close(fd);
    QFile::remove(scratch);
    std::printf("journal left after the last commit: %lld bytes\n", QFile(PaymentJournal::pathFor(file)).size());
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    return 0;
}
