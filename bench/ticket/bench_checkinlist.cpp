// 800 registrations (200 of them with two kids) in the check-in list: times one pay toggle with
// the list JSON, the cash-desk answer and the tickets.state rewrite that follow it, and loading
// the state file. Run with QT_QPA_PLATFORM=offscreen and a scratch HOME.
#include "clientscheckinlist.h"
#include "lapvanepaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// CPU time of this thread: the figure does not grow when other processes load the machine.
double threadCpuMs()
{
    timespec ts;
    // Counts from the thread's own start, so only differences between two readings on the same
    // thread mean anything. 2 s and 500,000 ns give 2000.5 ms.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

} // namespace

// Fills one list and saves it, then times 50 whole toggle rounds, three rounds split into parts,
// and five loads of the file the last save left. The order matters: the loads need that file. The
// targets are only printed, so a slow run still returns 0.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    LapvanePaths::ensureDir(LapvanePaths::journalsDir());
    // Declared before the list that gets its address, so it is destroyed after the list.
    QStringList used;
    ClientsCheckInList list;
    list.setUsedPinCodes(&used);
    for (int i = 0; i < 800; ++i) {
        QList<KidItem> kids;
        if (i % 4 == 0) {
            kids.append(KidItem{QStringLiteral("kid%1a").arg(i), QStringLiteral("last"), QString(), QString(), -1, 1, -1});
            kids.append(KidItem{QStringLiteral("kid%1b").arg(i), QStringLiteral("last"), QString(), QString(), -1, 2, -1});
        }
        const QModelIndex index = list.addRacer(QStringLiteral("name%1").arg(i), QStringLiteral("last%1").arg(i), QString(),
                                                kids, QString(), 0, -1, 2, -1);
        CheckInItem *r = list.itemFromIndex(index);
        r->salesItem = QStringLiteral("Run 10 min");
        r->salesId = 1;
        r->price = 500;
        r->payMethod = QStringLiteral("Card");
        for (CheckInItem *kid : r->subItems)
            kid->price = 300;
        // The prices above are written straight into the items, so the sum is worked out last,
        // parent and kids together.
        list.recalcPaySum(r);
    }
    list.saveState();

    std::vector<double> toggles;
    std::vector<double> toggleCpu;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer t;
        t.start();
        // The CPU reading starts after the wall clock and ends before it, so the CPU span lies
        // inside the wall span.
        const double cpuStart = threadCpuMs();
        // Rows 0, 7, 14 up to 343: no row number comes up twice in the 50 rounds.
        list.togglePayState(list.index(i * 7 % 800, 0), true, -1);
        const QJsonArray json = list.toJson();
        const QByteArray answer = QJsonDocument(QJsonObject{{"checkInList", json}}).toJson(QJsonDocument::Compact);
        list.saveState();
        toggleCpu.push_back(threadCpuMs() - cpuStart);
        toggles.push_back(t.nsecsElapsed() / 1e6);
        Q_UNUSED(answer)
    }
    // Each vector is sorted on its own, so the printed CPU and wall medians may come from
    // different rounds.
    std::sort(toggles.begin(), toggles.end());
    std::sort(toggleCpu.begin(), toggleCpu.end());
    for (int i = 0; i < 3; ++i) {
        // Toggled before the clocks start, so the parts leave its cost out.
        list.togglePayState(list.index(i * 11 % 800, 0), true, -1);
        QElapsedTimer t;
        t.start();
        const double c0 = threadCpuMs();
        const QJsonArray json = list.toJson();
        // a, b and c all count from the same start, so a part is the difference of two: a at 2 ms
        // and b at 5 ms make 3 ms of serialising.
        const qint64 a = t.nsecsElapsed();
        const double c1 = threadCpuMs();
        const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
        const qint64 b = t.nsecsElapsed();
        const double c2 = threadCpuMs();
        list.saveState();
        const qint64 c = t.nsecsElapsed();
        const double c3 = threadCpuMs();
        std::printf("parts (CPU / wall): toJson %.2f / %.2f ms, serialise %.2f / %.2f ms, saveState %.2f / %.2f ms\n",
                    c1 - c0, a / 1e6, c2 - c1, (b - a) / 1e6, c3 - c2, (c - b) / 1e6);
    }

    std::vector<double> loads;
    std::vector<double> loadCpu;
    for (int i = 0; i < 5; ++i) {
        QStringList codes;
        // A new list and code list each round, so every load starts from empty; building them is
        // not timed.
        ClientsCheckInList again;
        again.setUsedPinCodes(&codes);
        QElapsedTimer t;
        t.start();
        const double cpuStart = threadCpuMs();
        again.loadState();
        loadCpu.push_back(threadCpuMs() - cpuStart);
        loads.push_back(t.nsecsElapsed() / 1e6);
        if (again.rowCount() != 800)
            std::printf("loaded %d registrations, expected 800\n", again.rowCount());
    }
    std::sort(loads.begin(), loads.end());
    std::sort(loadCpu.begin(), loadCpu.end());
    // With 50 samples the median is element 25, the upper of the two middle ones; with the five
    // loads below, element 2 is the true middle.
    std::printf("pay toggle + list JSON + answer + tickets.state: CPU median %.2f ms, max %.2f ms; wall median %.2f ms, "
                "max %.2f ms (target < 20 ms)\n",
                toggleCpu[toggleCpu.size() / 2], toggleCpu.back(), toggles[toggles.size() / 2], toggles.back());
    std::printf("loading tickets.state of 800 registrations: CPU median %.2f ms; wall median %.2f ms, max %.2f ms "
                "(target < 300 ms)\n",
                loadCpu[loadCpu.size() / 2], loads[loads.size() / 2], loads.back());
    return 0;
}
