/*
 * Measures how long a sleeping thread takes to run once another thread signals it, over a chain of
 * three eventfds. kick() stamps the time and wakes the waker thread, which stamps its own time and
 * wakes the waiter thread, which signals back so that kick() can return. Each of the two threads
 * appends its own delay to a vector under the shared mutex, while the stamps travel in atomics
 * written before the signal that announces them. Kicks must come one at a time, since one pair of
 * stamps serves them all.
 */
#include "wakefloor.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

long long nowUs()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// Sleeps in poll() until the eventfd is signalled (or the limit passes), then clears it: what an
// idle event loop does on its wake-up descriptor.
bool sleepOn(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    int n;
    do {
        n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    uint64_t value;
    return ::read(fd, &value, sizeof value) == ssize_t(sizeof value);
}

void signal(int fd)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

std::vector<long long> sorted(std::vector<long long> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

WakeFloor::WakeFloor()
    : m_kickFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_handFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_doneFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!running() || m_doneFd < 0)
        return;
    m_waker = std::thread([this] { wakerLoop(); });
    m_waiter = std::thread([this] { waiterLoop(); });
}

WakeFloor::~WakeFloor()
{
    // Set before the signals, so that a thread woken only to end sees it and leaves without
    // recording a sample. Both threads are joined before the descriptors they sleep on are closed.
    m_stop = true;
    if (m_waker.joinable()) {
        signal(m_kickFd);
        m_waker.join();
    }
    if (m_waiter.joinable()) {
        signal(m_handFd);
        m_waiter.join();
    }
    for (int fd : {m_kickFd, m_handFd, m_doneFd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void WakeFloor::kick()
{
    if (!running())
        return;
    m_kickedAt = nowUs();
    signal(m_kickFd);
    // Bounded: a lost wake-up leaves a sample out rather than the bench waiting.
    sleepOn(m_doneFd, 1000);
}

void WakeFloor::wakerLoop()
{
    while (!m_stop) {
        if (!sleepOn(m_kickFd, -1) || m_stop)
            continue;
        const long long woke = nowUs();
        m_handedAt = woke;
        // Signalled before the lock is taken, so that a wait for the mutex does not count in the
        // second hand-over.
        signal(m_handFd);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_kickToWaker.push_back(woke - m_kickedAt);
    }
}

void WakeFloor::waiterLoop()
{
    while (!m_stop) {
        if (!sleepOn(m_handFd, -1) || m_stop)
            continue;
        const long long ran = nowUs();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_wakerToWaiter.push_back(ran - m_handedAt);
        }
        signal(m_doneFd);
    }
}

std::vector<long long> WakeFloor::kickToWaker() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return sorted(m_kickToWaker);
}

std::vector<long long> WakeFloor::wakerToWaiter() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return sorted(m_wakerToWaiter);
}
