#ifndef IDLEFLOOD_H
#define IDLEFLOOD_H

// 2,000 idle TCP connections from one loopback address against one listener, then clients
// from another address: how long each takes to connect and be served. The idle connections
// are plain non-blocking sockets that never send a byte; the measured clients are raw peers
// of the listener tests, served as a real client of that listener is.

#include "listenerattack.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVector>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace IdleFlood {

constexpr int idleConnections = 2000;
constexpr int measuredClients = 20;

inline void raiseFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

inline double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Opens the idle connections from `from` in batches (the listen backlog is small), running
// the event loop so that in-process listeners accept meanwhile. Returns the descriptors.
inline QVector<int> open(const char *from, quint16 port, qint64 *elapsedMs)
{
    QElapsedTimer clock;
    clock.start();
    QVector<int> fds;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    constexpr int batch = 40;
    for (int done = 0; done < idleConnections; done += batch) {
        QVector<pollfd> waiting;
        for (int i = 0; i < batch && done + i < idleConnections; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                std::perror("socket");
                break;
            }
            ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0 && errno != EINPROGRESS) {
                ::close(fd);
                continue;
            }
            fds.append(fd);
            waiting.append(pollfd{fd, POLLOUT, 0});
        }
        // Until the batch is through the handshake (a full backlog drops SYNs: retries).
        QElapsedTimer batchClock;
        batchClock.start();
        while (batchClock.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ::poll(waiting.data(), nfds_t(waiting.size()), 5);
            bool all = true;
            for (pollfd &p : waiting)
                all = all && (p.revents & (POLLOUT | POLLERR | POLLHUP));
            if (all)
                break;
        }
    }
    *elapsedMs = clock.elapsed();
    return fds;
}

// How many of the idle connections the listener has closed.
inline int closedCount(const QVector<int> &fds)
{
    int closed = 0;
    char byte;
    for (int fd : fds) {
        const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        closed += (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ? 1 : 0;
    }
    return closed;
}

inline void closeAll(const QVector<int> &fds)
{
    for (int fd : fds)
        ::close(fd);
}

// One listener: the flood, then the measured clients one after another. Prints one line.
inline bool run(const char *name, const ListenerProbe &probe)
{
    if (!ListenerAttack::waitForListener(probe)) {
        std::printf("%-22s listener did not come up\n", name);
        return false;
    }
    qint64 openMs = 0;
    const QVector<int> idle = open("127.0.0.1", probe.port, &openMs);
    // Until the listener has judged every one of them (it keeps its share).
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 30000 && closedCount(idle) < idle.size() - probe.maxPerAddress)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const int held = idle.size() - closedCount(idle);

    QVector<double> ms;
    int servedCount = 0;
    for (int i = 0; i < measuredClients; ++i) {
        QElapsedTimer clock;
        clock.start();
        const std::unique_ptr<RawPeer> peer = ListenerAttack::client(QStringLiteral("127.0.0.2"), probe, 10000);
        const double took = clock.nsecsElapsed() / 1e6;
        if (ListenerAttack::served(*peer, probe)) {
            ++servedCount;
            ms.append(took);
        }
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms.isEmpty() ? -1 : ms.at(ms.size() / 2);
    const double worst = ms.isEmpty() ? -1 : ms.last();
    std::printf("%-22s idle %d opened in %lld ms, %d held by the one address; other address: %d/%d served, "
                "median %.1f ms, max %.1f ms (target <= 100 ms); load %.2f\n",
                name, int(idle.size()), openMs, held, servedCount, measuredClients, median, worst, loadAverage());
    std::fflush(stdout);
    closeAll(idle);
    return servedCount == measuredClients;
}

} // namespace IdleFlood

#endif // IDLEFLOOD_H
