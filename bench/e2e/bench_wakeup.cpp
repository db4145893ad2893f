// The machine's own floor under bench_e2e's first hop: how long a process asleep in recv()
// takes to run once a datagram is sent to it, against how much memory it holds and in what
// pages. Plain processes, no Qt, nothing of ours on the path. Each receiver holds its memory
// (touched once), all get the same datagrams over loopback at the pace of a race (one every
// 125 ms), sent in turn so none is always first.
//
// On a guest whose hypervisor keeps the page tables (shadow paging), the wake-up grows with
// the number of small pages the process maps; bench_e2e's host holds about 2 GB after its
// 24 hours. A receiver that never sleeps (it polls the socket) shows the delivery itself: what
// is left is the wake-up. Run it by its path; it needs about 4.1 GB of memory and a minute.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Receiver
{
    const char *name;
    size_t megabytes;
    bool largePages;
    bool polls = false;
    pid_t pid = -1;
    int resultPipe = -1;
    int port = 0;
};

const int rounds = 300;

long long nowUs()
{
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

// Moves all of the bytes through op (read or write), past interruptions and short moves.
template<typename Op>
bool moveAll(Op op, int fd, char *p, size_t size)
{
    while (size > 0) {
        const ssize_t n = op(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const void *data, size_t size)
{
    return moveAll(write, fd, static_cast<char *>(const_cast<void *>(data)), size);
}

bool readAll(int fd, void *data, size_t size)
{
    return moveAll(read, fd, static_cast<char *>(data), size);
}

// Spins on the socket without sleeping, up to the limit.
bool pollFor(int s, long long *sent, long seconds)
{
    const long long until = nowUs() + seconds * 1000000LL;
    while (nowUs() < until) {
        const ssize_t n = recv(s, sent, sizeof *sent, MSG_DONTWAIT);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return n == ssize_t(sizeof *sent);
    }
    return false;
}

// In the child: hold the memory, bind, say the port, then time every datagram.
[[noreturn]] void receive(const Receiver &r, int out)
{
    const size_t bytes = r.megabytes << 20;
    void *memory = nullptr;
    if (posix_memalign(&memory, 2 << 20, bytes) != 0)
        _exit(2);
    if (r.largePages)
        madvise(memory, bytes, MADV_HUGEPAGE);
    else
        madvise(memory, bytes, MADV_NOHUGEPAGE);
    memset(memory, 1, bytes);

    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        _exit(3);
    const int port = ntohs(a.sin_port);
    if (!writeAll(out, &port, sizeof port))
        _exit(4);
    std::vector<long long> waits;
    for (int i = 0; i < rounds; ++i) {
        long long sent = 0;
        // A bound wait: a lost datagram must not keep the bench forever. The first one waits
        // for the other receivers to fill their memory.
        timeval limit{i == 0 ? 120 : 5, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (!(r.polls && i > 0 ? pollFor(s, &sent, limit.tv_sec) : recv(s, &sent, sizeof sent, 0) == ssize_t(sizeof sent)))
            break;
        waits.push_back(nowUs() - sent);
    }
    const int n = int(waits.size());
    writeAll(out, &n, sizeof n);
    writeAll(out, waits.data(), waits.size() * sizeof(long long));
    _exit(0);
}

long long percentile(const std::vector<long long> &sorted, double q)
{
    return sorted.empty() ? -1 : sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
}

} // namespace

int main()
{
    Receiver receivers[] = {{"16 MB, small pages", 16, false},
                            {"2 GB, small pages", 2048, false},
                            {"2 GB, large pages (advised)", 2048, true},
                            {"16 MB, polling (never sleeps)", 16, false, true}};
    for (Receiver &r : receivers) {
        int fds[2];
        if (pipe(fds) != 0)
            return 1;
        r.pid = fork();
        if (r.pid == 0) {
            close(fds[0]);
            receive(r, fds[1]);
        }
        close(fds[1]);
        r.resultPipe = fds[0];
        if (r.pid < 0 || !readAll(r.resultPipe, &r.port, sizeof r.port)) {
            std::fprintf(stderr, "bench_wakeup: a receiver did not start\n");
            return 1;
        }
    }

    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int count = int(sizeof receivers / sizeof receivers[0]);
    for (int i = 0; i < rounds; ++i) {
        for (int k = 0; k < count; ++k) {
            const Receiver &r = receivers[(i + k) % count];
            a.sin_port = htons(r.port);
            const long long t = nowUs();
            sendto(s, &t, sizeof t, 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
        }
        usleep(125000);
    }

    std::printf("send -> receiver runs, %d datagrams each, one every 125 ms (us)   p50    p90    p99    max\n",
                rounds);
    int failed = 0;
    for (Receiver &r : receivers) {
        int n = 0;
        std::vector<long long> waits;
        if (readAll(r.resultPipe, &n, sizeof n) && n > 0) {
            waits.resize(size_t(n));
            if (!readAll(r.resultPipe, waits.data(), waits.size() * sizeof(long long)))
                waits.clear();
        }
        waitpid(r.pid, nullptr, 0);
        std::sort(waits.begin(), waits.end());
        if (int(waits.size()) != rounds) {
            std::printf("  %-32s got %zu of %d datagrams\n", r.name, waits.size(), rounds);
            ++failed;
            continue;
        }
        std::printf("  %-32s %27lld %6lld %6lld %6lld\n", r.name, percentile(waits, 0.5), percentile(waits, 0.9),
                    percentile(waits, 0.99), waits.back());
    }
    return failed ? 1 : 0;
}
