/* Preloaded into the test programs by scripts/test.sh: a test that aborts or crashes prints the
 * stack of the thread that died, so a failure seen once on a loaded machine can be traced from
 * its log. Other programs the tests start (the host, sqlite3, python) are left alone. */
#define _GNU_SOURCE
#include <errno.h>
#include <execinfo.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

static void writeText(const char *text)
{
    ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
    (void)ignored;
}

static void printStack(int sig)
{
    const int savedErrno = errno;
    char number[3] = {(char)('0' + sig / 10 % 10), (char)('0' + sig % 10), 0};
    writeText("\n--- stack of the thread that got signal ");
    writeText(sig >= 10 ? number : number + 1);
    writeText(" ---\n");
    void *frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    writeText("---\n");
    errno = savedErrno;
    /* The handler was reset on entry: the signal raised again takes its default action, so the
     * exit status stays what it would have been (also for a signal sent by raise() or kill()). */
    raise(sig);
}

__attribute__((constructor)) static void installStackPrinter(void)
{
    if (strncmp(program_invocation_short_name, "tst_", 4) != 0)
        return;
    void *warm[1];
    backtrace(warm, 1); /* loads the unwinder now: not safe to do inside the handler */
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = printStack;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    const int signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE};
    for (unsigned i = 0; i < sizeof signals / sizeof signals[0]; ++i)
        sigaction(signals[i], &action, NULL);
}
