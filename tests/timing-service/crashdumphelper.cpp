// Installs the crash dumps and then dies the way its argument says.
#include "crashdump.h"
#include "lapvanepaths.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>

namespace {

volatile int sink = 0;

__attribute__((noinline)) void dereferenceNull()
{
    // Read through a volatile so the compiler cannot see the null and drop the call.
    volatile int *volatile p = nullptr;
    *p = 42;
}

__attribute__((noinline)) int recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    return recurse(depth + 1) + frame[0];
}

void throwThrough() noexcept(false)
{
    throw std::runtime_error("nobody catches this");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // No core files from the test runs.
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);

    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("null");
    if (!CrashDump::install(LapvanePaths::logsDir()))
        return 3;

    // Something that must never show up in a dump.
    char secret[64];
    strcpy(secret, "SECRET-do-not-dump-4711");
    sink = secret[3];
    fprintf(stdout, "installed\n");
    fflush(stdout);

    if (mode == "null") {
        dereferenceNull();
    } else if (mode == "thread") {
        std::thread t(dereferenceNull);
        t.join();
    } else if (mode == "abort") {
        abort();
    } else if (mode == "terminate") {
        try {
            throwThrough();
        } catch (const std::logic_error &) {
        }
        std::terminate();
    } else if (mode == "uncaught") {
        std::thread t(throwThrough);
        t.join();
    } else if (mode == "fpe") {
        volatile int zero = 0;
        sink = 10 / zero;
    } else if (mode == "ill") {
        __builtin_trap();
    } else if (mode == "bus") {
        raise(SIGBUS);
    } else if (mode == "overflow") {
        sink = recurse(0);
    }
    return 0;
}
