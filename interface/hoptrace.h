#ifndef HOPTRACE_H
#define HOPTRACE_H

// Where a passing's time goes between the decoder and the desk, for the end-to-end benchmark:
// one line per hop ("hop microseconds transponder count") appended to the file named by
// LAPVANE_HOP_TRACE. Unset (always, outside the benchmark) each mark is one test of a flag.
// Header-only: the simulator, the host and each plug-in open the file on their own.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace HopTrace {

enum Hop {
    SimSent = 1,     // the simulator's sendto returned
    DecoderWoke,     // the decoder thread's read handler ran
    DecoderRead,     // the datagram with the passing was read
    HitEmitted,      // "transponder_hit" emitted by the decoder thread
    TimingReceived,  // the timing thread's handler got it
    RefreshEmitted,  // the run engine has the results and emits "refresh_run_results"
    ProbeReceived,   // the desk's probe got it in the GUI thread
    DecoderBusy      // a handler of the decoder thread ran: its start, then its length in place of the count
};

inline int traceFd()
{
    static const int fd = [] {
        const char *path = std::getenv("LAPVANE_HOP_TRACE");
        return path && *path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }();
    return fd;
}

inline long long nowUs()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

inline bool enabled()
{
    return traceFd() >= 0;
}

inline void markAt(Hop hop, long long us, int transponder, int count = 1)
{
    const int fd = traceFd();
    if (fd < 0)
        return;
    char line[80];
    const int n = std::snprintf(line, sizeof line, "%d %lld %d %d\n", int(hop), us, transponder, count);
    // One write per line: lines from several processes do not interleave (O_APPEND). A line
    // lost to a full disk only thins the trace.
    if (n > 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, line, size_t(n));
    }
}

inline void mark(Hop hop, int transponder, int count = 1)
{
    if (enabled())
        markAt(hop, nowUs(), transponder, count);
}

// Writes one line for the decoder thread's handler that it spans (bus event, timer or read), so
// the benchmark can tell a passing's datagram waiting behind work of ours from one that waited
// for the thread to be woken and run.
class BusySpan
{
public:
    BusySpan()
        : m_start(enabled() ? nowUs() : 0)
    {
    }
    ~BusySpan()
    {
        if (m_start)
            markAt(DecoderBusy, m_start, 0, int(nowUs() - m_start));
    }
    BusySpan(const BusySpan &) = delete;
    BusySpan &operator=(const BusySpan &) = delete;

private:
    long long m_start;
};

} // namespace HopTrace

#endif // HOPTRACE_H
