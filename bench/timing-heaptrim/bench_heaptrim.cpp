// The timing thread's heap trim against a passing that comes while it runs. A thread builds
// the payloads of many passings in its own heap and other threads free most of them later
// (a reader that fell behind), leaving the freed memory between the blocks that stay. Then
// the thread's once-a-second tick trims after the quiet seconds, as the plug-in's does, and a
// passing is handed to it every millisecond from the trim on: prints how long the trim held
// the thread, the longest wait of a passing and the resident memory before and after.
// Under jemalloc (LD_PRELOAD with MALLOC_CONF=background_thread:true, as the host runs) nothing
// is trimmed in the thread; its own thread gives the pages back.
//   LAPVANE_BENCH_FREED_MB: memory built and freed first (default 1024)
//   LAPVANE_BENCH_RUN_OPEN=1: the ticks come with a run open
#include "heaptrim.h"
#include "testsupport.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Message
{
    enum Kind { Build, Tick, Passing, Stop } kind;
    Clock::time_point handedAt;
};

// The timing thread: handles what it is handed in order, as an event loop does.
class Worker
{
public:
    Worker() : m_thread([this] { run(); }) { }
    ~Worker()
    {
        post({Message::Stop, Clock::now()});
        m_thread.join();
    }
    void post(Message m)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(m);
        m_wake.notify_one();
    }
    void waitIdle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    }

    size_t buildMb = 0;
    bool runOpen = false;
    std::vector<char *> kept;
    std::vector<char *> built; // handed to the readers
    std::vector<long long> waitsUs;
    long long trimUs = 0;

private:
    void run()
    {
        HeapTrim trim;
        for (;;) {
            Message m;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_busy = false;
                m_idle.notify_all();
                m_wake.wait(lock, [this] { return !m_queue.empty(); });
                m = m_queue.front();
                m_queue.pop_front();
                m_busy = true;
            }
            switch (m.kind) {
            case Message::Build: {
                // Payload-sized blocks; one in 64 stays with the run.
                size_t bytes = 0;
                for (int i = 0; bytes < buildMb << 20; ++i) {
                    const size_t size = 64 + (i * 7919) % 1900;
                    char *p = static_cast<char *>(malloc(size));
                    memset(p, 1, size);
                    (i % 64 == 0 ? kept : built).push_back(p);
                    bytes += size;
                }
                trim.noteWork();
                break;
            }
            case Message::Tick: {
                const auto before = Clock::now();
                if (trim.tick(runOpen))
                    trimUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - before).count();
                break;
            }
            case Message::Passing: {
                // A passing's payloads: built, handed on and freed.
                std::vector<void *> blocks;
                for (int i = 0; i < 200; ++i)
                    blocks.push_back(malloc(64 + i * 9));
                for (void *p : blocks)
                    free(p);
                waitsUs.push_back(
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m.handedAt).count());
                break;
            }
            case Message::Stop:
                return;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Message> m_queue;
    bool m_busy = false;
    std::thread m_thread;
};

} // namespace

int main()
{
    const size_t freedMb = qEnvironmentVariableIsSet("LAPVANE_BENCH_FREED_MB")
        ? size_t(qMax(16, qEnvironmentVariableIntValue("LAPVANE_BENCH_FREED_MB"))) : 1024;
    Worker worker;
    worker.buildMb = freedMb;
    worker.runOpen = qEnvironmentVariableIntValue("LAPVANE_BENCH_RUN_OPEN") == 1;
    worker.post({Message::Build, Clock::now()});
    worker.waitIdle();
    // The readers free what they were handed, in other threads.
    std::thread reader([&] {
        for (char *p : worker.built)
            free(p);
    });
    reader.join();
    const qint64 beforeKb = TestSupport::residentKb();

    // The second of the work, the quiet seconds, then the tick that trims; a passing every
    // millisecond from then on.
    for (int i = 0; i < HeapTrim::QuietTicks; ++i)
        worker.post({Message::Tick, Clock::now()});
    worker.waitIdle();
    worker.post({Message::Tick, Clock::now()});
    const int passings = 2000;
    for (int i = 0; i < passings; ++i) {
        worker.post({Message::Passing, Clock::now()});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.waitIdle();
    const qint64 afterKb = TestSupport::residentKb();

    std::vector<long long> waits = worker.waitsUs;
    std::sort(waits.begin(), waits.end());
    std::printf("heap trim after %zu MB built and freed by another thread%s: %s\n", freedMb,
                worker.runOpen ? ", a run open" : "",
                HeapTrim::allocatorReturnsPages() ? "jemalloc gives pages back from its own thread"
                                                  : qPrintable(QStringLiteral("the trim held the thread %1 ms")
                                                                   .arg(worker.trimUs / 1000.0, 0, 'f', 1)));
    std::printf("  passings handed from the trim on (%zu, one a millisecond): wait p50 %lld us, p99 %lld us, "
                "max %lld us\n",
                waits.size(), waits[waits.size() / 2], waits[waits.size() * 99 / 100], waits.back());
    std::printf("  resident: %lld MB before the trim, %lld MB after\n", beforeKb / 1024, afterKb / 1024);
    for (char *p : worker.kept)
        free(p);
    return 0;
}
