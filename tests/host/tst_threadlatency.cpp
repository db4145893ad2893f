// The short slice asked for by the threads on a passing's way: set on the calling thread
// only, not passed on to threads it starts, and never over a policy the operator chose.
#include "threadlatency.h"

#include <QtTest>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

struct Attr
{
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

Attr currentAttr()
{
    Attr a;
    std::memset(&a, 0, sizeof a);
    if (syscall(SYS_sched_getattr, 0, &a, unsigned(sizeof a), 0U) != 0)
        a.size = 0;
    return a;
}

// Runs f on a thread of its own, so this one keeps its settings.
void onThread(const std::function<void()> &f)
{
    std::thread t(f);
    t.join();
}

// Whether this kernel (and sandbox) lets a thread set its own slice at all.
bool kernelTakesSlices()
{
    bool taken = false;
    onThread([&] {
        Attr a = currentAttr();
        if (a.size == 0 || a.policy != SCHED_OTHER)
            return;
        a.size = sizeof a;
        a.flags = 0;
        a.runtime = 300000;
        taken = syscall(SYS_sched_setattr, 0, &a, 0U) == 0 && currentAttr().runtime == 300000;
    });
    return taken;
}

} // namespace

class TestThreadLatency : public QObject
{
    Q_OBJECT

private slots:
    void setsTheCallingThreadsSlice();
    void threadsStartedLaterKeepTheDefault();
    void otherPoliciesStay();
};

void TestThreadLatency::setsTheCallingThreadsSlice()
{
    if (!kernelTakesSlices())
        QSKIP("this kernel does not take a thread's slice");
    uint64_t before = 0;
    unsigned long long reported = 0;
    Attr after{};
    onThread([&] {
        before = currentAttr().runtime;
        reported = ThreadLatency::requestShortSlice(300000);
        after = currentAttr();
    });
    QCOMPARE(after.runtime, uint64_t(300000));
    QCOMPARE(reported, 300000ULL);
    QCOMPARE(after.policy, uint32_t(SCHED_OTHER));
    // Nothing else of the thread's scheduling moved.
    QCOMPARE(after.nice, int32_t(getpriority(PRIO_PROCESS, 0)));
    QVERIFY(before != 300000);
    // This thread was not touched.
    QVERIFY(currentAttr().runtime != 300000);
}

void TestThreadLatency::threadsStartedLaterKeepTheDefault()
{
    if (!kernelTakesSlices())
        QSKIP("this kernel does not take a thread's slice");
    uint64_t defaultSlice = 0;
    uint64_t own = 0;
    uint64_t child = 0;
    onThread([&] {
        defaultSlice = currentAttr().runtime;
        ThreadLatency::requestShortSlice(300000);
        own = currentAttr().runtime;
        onThread([&] { child = currentAttr().runtime; });
    });
    QCOMPARE(own, uint64_t(300000));
    // A run's journal or a print worker started from the timing thread is not shortened.
    QCOMPARE(child, defaultSlice);
}

void TestThreadLatency::otherPoliciesStay()
{
    Attr after{};
    bool idle = false;
    onThread([&] {
        sched_param p{};
        idle = sched_setscheduler(0, SCHED_IDLE, &p) == 0;
        ThreadLatency::requestShortSlice(300000);
        after = currentAttr();
    });
    if (!idle)
        QSKIP("no idle policy here");
    QCOMPARE(after.policy, uint32_t(SCHED_IDLE));
    QVERIFY(after.runtime != 300000);
}

QTEST_GUILESS_MAIN(TestThreadLatency)
#include "tst_threadlatency.moc"
