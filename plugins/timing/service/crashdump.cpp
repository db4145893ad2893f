/*
 * Writes a text dump when the process gets a fatal signal or std::terminate runs, and then lets it
 * die. install() does the costly work beforehand: it stores the folder, tabulates the local-time
 * offsets, calls backtrace() once and registers an alternate stack, and it sets the hooks last.
 * onFatalSignal() and onTerminate() both go through writeDump(), which formats into the fixed
 * buffer of Out and writes to a descriptor. The path and the offset table are plain globals,
 * filled before the hooks are set and only read afterwards.
 */
#include "crashdump.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::atomic<bool> installed{false};
// 0: no dump yet, 1: one is being written, 2: done. It never returns to 0, so there is one dump at
// most.
std::atomic<int> dumping{0};

char dumpDir[4096]; // "<logs>/", ready for the handler
size_t dumpDirLen = 0;

// Indexed by signal number; install() fills the entries that onFatalSignal() puts back.
struct sigaction previousActions[NSIG];
std::terminate_handler previousTerminate = nullptr;

// The local-time offset must be known without localtime() in the handler: the offsets of the
// next two years, with the instants where they change, are worked out at install.
struct OffsetSpan
{
    time_t from;
    long offset;
};
OffsetSpan offsetSpans[64];
int offsetSpanCount = 0;

alignas(16) char altStack[64 * 1024];

long localOffsetAt(time_t t)
{
    struct tm tmv;
    localtime_r(&t, &tmv);
    return tmv.tm_gmtoff;
}

void prepareOffsets()
{
    const time_t now = time(nullptr);
    offsetSpanCount = 0;
    long current = localOffsetAt(now);
    offsetSpans[offsetSpanCount++] = {0, current};
    const time_t hour = 3600;
    for (time_t t = now + hour; t < now + 2 * 366 * 24 * hour && offsetSpanCount < 64; t += hour) {
        const long off = localOffsetAt(t);
        if (off == current)
            continue;
        // lo keeps the old offset and hi a different one, so halving ends with hi on the first
        // second of the new offset, after at most 12 rounds. A change 1000 s after lo ends with hi
        // 1000 s after it.
        time_t lo = t - hour, hi = t; // offset changes in (lo, hi]
        while (hi - lo > 1) {
            const time_t mid = lo + (hi - lo) / 2;
            if (localOffsetAt(mid) == current)
                lo = mid;
            else
                hi = mid;
        }
        offsetSpans[offsetSpanCount++] = {hi, off};
        current = off;
    }
}

// Keeps the last span that has begun, which relies on their ascending order. Times before the
// first change get the offset that held at install.
long offsetFor(time_t t)
{
    long off = offsetSpans[0].offset;
    for (int i = 1; i < offsetSpanCount && offsetSpans[i].from <= t; ++i)
        off = offsetSpans[i].offset;
    return off;
}

// ---- async-signal-safe formatting ----

struct Out
{
    // Text beyond 512 characters is dropped silently, so longer output has to be flushed piece by
    // piece with writeTo().
    char buf[512];
    size_t len = 0;
    void put(const char *s)
    {
        while (*s && len < sizeof buf)
            buf[len++] = *s++;
    }
    void putChar(char c)
    {
        if (len < sizeof buf)
            buf[len++] = c;
    }
    // Digits are collected lowest first, padded with zeros and then put in reverse: putDec(5, 2)
    // collects '5', '0' and gives "05".
    void putDec(unsigned long v, int minDigits = 1)
    {
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = char('0' + v % 10);
            v /= 10;
        } while (v && n < 24);
        while (n < minDigits && n < 24)
            tmp[n++] = '0';
        while (n)
            putChar(tmp[--n]);
    }
    void putSigned(long v)
    {
        if (v < 0) {
            putChar('-');
            // Negated as unsigned, because -v would overflow for the smallest long.
            putDec(0UL - static_cast<unsigned long>(v));
        } else {
            putDec(static_cast<unsigned long>(v));
        }
    }
    void putHex(unsigned long v)
    {
        put("0x");
        for (int shift = 60; shift >= 0; shift -= 4)
            putChar("0123456789abcdef"[(v >> shift) & 0xf]);
    }
    void writeTo(int fd)
    {
        size_t done = 0;
        while (done < len) {
            const ssize_t n = write(fd, buf + done, len - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        len = 0;
    }
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long z, long &y, unsigned &m, unsigned &d)
{
    // Counts from 0000-03-01, so that a leap day ends its year, in eras of 400 years or 146097
    // days. For z = 0: era 4, doe 135080, yoe 369, doy 306 and mp 10 give d = 1 and m = 1, and y =
    // 1969 goes up to 1970 since January closes the March-based year.
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = long(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
}

// "dd_MM_yyyy_hh_mm_ss" of the current local time.
void putStamp(Out &o)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const long local = long(ts.tv_sec) + offsetFor(ts.tv_sec);
    long days = local / 86400;
    long secs = local % 86400;
    // Division rounds towards zero: local = -3600 gives day 0 and secs -3600, corrected to day -1
    // and 82800 (23:00).
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    long y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    o.putDec(d, 2);
    o.putChar('_');
    o.putDec(m, 2);
    o.putChar('_');
    o.putDec(static_cast<unsigned long>(y), 4);
    o.putChar('_');
    o.putDec(static_cast<unsigned long>(secs / 3600), 2);
    o.putChar('_');
    o.putDec(static_cast<unsigned long>(secs / 60 % 60), 2);
    o.putChar('_');
    o.putDec(static_cast<unsigned long>(secs % 60), 2);
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "?";
    }
}

void writeRegisters(int fd, const ucontext_t *uc)
{
    Out o;
    o.put("registers:\n");
    o.writeTo(fd);
    if (!uc) {
        o.put("  (none)\n");
        o.writeTo(fd);
        return;
    }
#if defined(__x86_64__)
    // The order must match the register indices of gregs, from REG_R8 to REG_CR2.
    static const char *const names[NGREG] = {
        "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "rdi", "rsi", "rbp", "rbx",
        "rdx", "rax", "rcx", "rsp", "rip", "efl", "csgsfs", "err", "trapno", "oldmask", "cr2"};
    // Flushed line by line: 23 lines of at least 24 characters would not fit into the 512 of Out.
    for (int i = 0; i < NGREG; ++i) {
        o.put("  ");
        o.put(names[i]);
        o.putChar(' ');
        o.putHex(static_cast<unsigned long>(uc->uc_mcontext.gregs[i]));
        o.putChar('\n');
        o.writeTo(fd);
    }
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) {
        o.put("  x");
        o.putDec(static_cast<unsigned long>(i));
        o.putChar(' ');
        o.putHex(uc->uc_mcontext.regs[i]);
        o.putChar('\n');
        o.writeTo(fd);
    }
    o.put("  sp ");
    o.putHex(uc->uc_mcontext.sp);
    o.put("\n  pc ");
    o.putHex(uc->uc_mcontext.pc);
    o.put("\n  pstate ");
    o.putHex(uc->uc_mcontext.pstate);
    o.putChar('\n');
    o.writeTo(fd);
#else
    o.put("  (not recorded on this architecture)\n");
    o.writeTo(fd);
#endif
}

// Writes the dump once per process. A thread that faults while another one is dumping
// waits a little for that dump before the process goes down.
void writeDump(int sig, const siginfo_t *info, const ucontext_t *uc, bool fromTerminate)
{
    int expected = 0;
    if (!dumping.compare_exchange_strong(expected, 1)) {
        // Up to 300 pauses of 10 ms, 3 seconds in all. When the dump is already done the loop ends
        // at once, as for the SIGABRT that abort() raises after onTerminate().
        const struct timespec pause = {0, 10 * 1000 * 1000};
        for (int i = 0; i < 300 && dumping.load() == 1; ++i)
            nanosleep(&pause, nullptr);
        return;
    }

    // dumpDirLen is below 4096 and the name takes 28 characters for a four-digit year, so 64 more
    // hold it with its NUL.
    char path[sizeof dumpDir + 64];
    memcpy(path, dumpDir, dumpDirLen);
    Out name;
    name.put("dump_");
    putStamp(name);
    name.put(".dmp");
    memcpy(path + dumpDirLen, name.buf, name.len);
    path[dumpDirLen + name.len] = '\0';

    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        Out o;
        o.put("Lapvane crash dump\nreason: ");
        if (fromTerminate) {
            o.put("std::terminate");
        } else {
            o.put("signal ");
            o.putDec(static_cast<unsigned long>(sig));
            o.put(" (");
            o.put(signalName(sig));
            o.put(")");
        }
        o.put("\ntime: ");
        putStamp(o);
        o.put("\npid: ");
        o.putDec(static_cast<unsigned long>(getpid()));
        o.put("\ntid: ");
        o.putDec(static_cast<unsigned long>(syscall(SYS_gettid)));
        if (info) {
            o.put("\nsi_code: ");
            o.putSigned(info->si_code);
            o.put("\nfault address: ");
            o.putHex(reinterpret_cast<unsigned long>(info->si_addr));
        }
        o.putChar('\n');
        o.writeTo(fd);
        writeRegisters(fd, uc);
        // Flushed before backtrace_symbols_fd(), which writes straight to fd; otherwise the
        // heading would come after the frames.
        o.put("backtrace:\n");
        o.writeTo(fd);
        void *frames[64];
        const int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
        o.put("end\n");
        o.writeTo(fd);
        close(fd);
    }

    Out e;
    e.put("record->ExceptionCode:");
    e.putDec(static_cast<unsigned long>(sig));
    e.putChar('\n');
    e.writeTo(STDERR_FILENO);
    dumping.store(2);
}

void onFatalSignal(int sig, siginfo_t *info, void *context)
{
    writeDump(sig, info, static_cast<const ucontext_t *>(context), false);

    // Die as without us: the earlier disposition (the default one, as a rule) takes the
    // signal again when this handler returns.
    struct sigaction previous = previousActions[sig];
    // A restored SIG_IGN would swallow the signal raised below and the process could go on. The
    // flag is tested first because sa_handler is valid only without SA_SIGINFO.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
        previous.sa_handler = SIG_DFL;
    sigaction(sig, &previous, nullptr);
    // The signal is blocked while its own handler runs, so this one stays pending until the
    // return. It is needed for signals sent from outside, where no faulting instruction would run
    // again.
    raise(sig);
}

void onTerminate()
{
    ucontext_t uc;
    const bool haveContext = getcontext(&uc) == 0;
    writeDump(SIGABRT, nullptr, haveContext ? &uc : nullptr, true);
    if (previousTerminate)
        previousTerminate();
    // Reached without an earlier handler or when that one returns. Its SIGABRT enters
    // onFatalSignal(), which finds the dump done and only restores the old disposition.
    abort();
}

} // namespace

namespace CrashDump {

bool install(const QString &logsDir)
{
    if (installed.exchange(true))
        return true;

    QDir().mkpath(logsDir);
    QByteArray dir = QFile::encodeName(QDir::cleanPath(logsDir));
    if (!dir.endsWith('/'))
        dir.append('/');
    if (size_t(dir.size()) >= sizeof dumpDir) {
        // Cleared so that a later call with a shorter path can still install.
        installed = false;
        return false;
    }
    memcpy(dumpDir, dir.constData(), size_t(dir.size()));
    dumpDirLen = size_t(dir.size());

    prepareOffsets();

    // The first backtrace() loads the unwinder, which allocates: never in the handler.
    void *warm[4];
    backtrace(warm, 4);

    // A stack overflow leaves no stack for the handler on this thread without its own.
    stack_t ss;
    memset(&ss, 0, sizeof ss);
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    // Holds for the calling thread only, so the thread that calls install() is the one whose stack
    // overflow can be dumped.
    sigaltstack(&ss, nullptr);

    for (int sig : kSignals) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = onFatalSignal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, &previousActions[sig]);
    }
    previousTerminate = std::set_terminate(onTerminate);
    return true;
}

bool isInstalled()
{
    return installed.load();
}

// Must stay in step with the name that writeDump() builds with putStamp(), which formats the same
// pattern without Qt.
QString fileNameFor(const QDateTime &localTime)
{
    return QStringLiteral("dump_") + localTime.toLocalTime().toString(QStringLiteral("dd_MM_yyyy_hh_mm_ss"))
        + QStringLiteral(".dmp");
}

} // namespace CrashDump
