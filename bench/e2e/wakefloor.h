#ifndef WAKEFLOOR_H
#define WAKEFLOOR_H

// The machine's own cost of the host's hand-over, measured beside it: two plain threads of the
// bench (no Qt, nothing of ours between them). Each kick wakes the first from poll() on an
// eventfd, as a datagram wakes the decoder thread; it then wakes the second, asleep the same way,
// as an event posted to the timing thread does. Kicked once per measured passing, between
// passings, the two wake-ups sample the scheduler and the virtual machine at the passings' pace
// and in the same minutes.

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class WakeFloor
{
public:
    WakeFloor();
    ~WakeFloor();
    WakeFloor(const WakeFloor &) = delete;
    WakeFloor &operator=(const WakeFloor &) = delete;

    bool running() const { return m_kickFd >= 0 && m_handFd >= 0; }
    // Wakes the first thread; returns once the second has run (or after a second).
    void kick();
    // Microseconds per hand-over, sorted: kick to the first thread running, first to second.
    std::vector<long long> kickToWaker() const;
    std::vector<long long> wakerToWaiter() const;

private:
    void wakerLoop();
    void waiterLoop();

    int m_kickFd = -1;
    int m_handFd = -1;
    int m_doneFd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_kickedAt{0};
    std::atomic<long long> m_handedAt{0};
    mutable std::mutex m_mutex;
    std::vector<long long> m_kickToWaker;
    std::vector<long long> m_wakerToWaiter;
    std::thread m_waker;
    std::thread m_waiter;
};

#endif // WAKEFLOOR_H
