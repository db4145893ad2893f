#ifndef CRASHDUMP_H
#define CRASHDUMP_H

#include <QDateTime>
#include <QString>

// Process-wide crash dumps. On a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or
// std::terminate the process writes <logsDir>/dump_dd_MM_yyyy_hh_mm_ss.dmp (local time of the
// crash) holding the registers and a backtrace, and no memory, so a dump can be uploaded
// without leaking what the process held; it prints "record->ExceptionCode:<n>" on stderr
// (n: the signal number) and then dies of the signal as it would have without the handler.
namespace CrashDump {

// Installs the handlers once per process (later calls change nothing and return true).
// The folder is created here; everything the handler needs is prepared now, because in the
// handler only async-signal-safe calls are allowed.
bool install(const QString &logsDir);
bool isInstalled();

// The dump file name for a local time, e.g. "dump_05_03_2024_14_07_09.dmp".
QString fileNameFor(const QDateTime &localTime);

} // namespace CrashDump

#endif // CRASHDUMP_H
