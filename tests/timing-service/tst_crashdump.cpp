// Crash dumps: a helper process installs them and crashes; the dump file, the stderr line
// and the way the process dies are checked from outside.
#include "crashdump.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <csignal>

// Under AddressSanitizer the sanitizer owns the fatal signals and reports the crash itself,
// so the deliberate crashes would test the sanitizer, not the dumps.
#ifdef LAPVANE_SANITIZERS
#define SKIP_DELIBERATE_CRASH() QSKIP("deliberate crash skipped under the sanitizers")
#else
// Expands to a statement that does nothing but still needs its semicolon, so a call reads the same
// in both builds. The other form uses QSKIP, which returns from the function it stands in; the
// macro therefore has to be used in the test body itself, not in a helper.
#define SKIP_DELIBERATE_CRASH() do { } while (false)
#endif

// Starts a helper program in a temporary home folder, lets it crash in a chosen way and then
// judges only what is left behind: exit state, stderr and the files under
// Documents/Lapvane-QT/Logs. The crashing tests go through runHelper(), which redirects HOME and,
// on request, TZ, and hands back the result as a Run. The name format is also checked directly,
// without a process. Times are taken just before and after a run, so the stamp in the dump's name
// can be checked against a narrow window.
class TestCrashDump : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileName_hasTwoDigitFieldsAndFourDigitYear();
    void crash_leavesDumpAndCodeLine_andProcessDiesOfTheSignal_data();
    void crash_leavesDumpAndCodeLine_andProcessDiesOfTheSignal();
    void logsFolderUnusable_stillPrintsCodeAndDies();
    void nonAsciiDocumentsFolder_getsTheDump();
    void dumpName_isTheLocalTimeOfTheProcess_data();
    void dumpName_isTheLocalTimeOfTheProcess();

private:
    struct Run
    {
        QProcess::ExitStatus status;
        // After a CrashExit this holds the number of the signal that ended the process, which the
        // tests compare with SIGSEGV and the others.
        int exitCode;
        QString err;
    };
    Run runHelper(const QString &home, const QString &mode, const QByteArray &tz = QByteArray());
};

// Blocks until the helper has ended. One that hangs is killed after 20 seconds and so reports the
// kill signal's number instead of the expected one.
TestCrashDump::Run TestCrashDump::runHelper(const QString &home, const QString &mode, const QByteArray &tz)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // Without a zone the helper inherits this process's TZ, so both sides agree on local time.
    if (!tz.isEmpty())
        env.insert(QStringLiteral("TZ"), QString::fromLatin1(tz));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CRASHDUMP_HELPER), {mode});
    if (!p.waitForFinished(20000)) {
        p.kill();
        // Waits again after the kill, so that the exit state and stderr read below are final.
        p.waitForFinished();
    }
    return {p.exitStatus(), p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
}

void TestCrashDump::fileName_hasTwoDigitFieldsAndFourDigitYear()
{
    // Every field but the year has a single digit here: 5 March, 14:07:09 must become 05_03 and
    // 14_07_09, with the day before the month.
    QCOMPARE(CrashDump::fileNameFor(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))),
             QStringLiteral("dump_05_03_2024_14_07_09.dmp"));
    QCOMPARE(CrashDump::fileNameFor(QDateTime(QDate(2026, 12, 31), QTime(0, 0, 0))),
             QStringLiteral("dump_31_12_2026_00_00_00.dmp"));
}

void TestCrashDump::crash_leavesDumpAndCodeLine_andProcessDiesOfTheSignal_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("reason");
    QTest::newRow("null dereference") << "null" << SIGSEGV << "signal 11 (SIGSEGV)";
    QTest::newRow("null dereference in a worker thread") << "thread" << SIGSEGV << "signal 11 (SIGSEGV)";
    QTest::newRow("stack overflow") << "overflow" << SIGSEGV << "signal 11 (SIGSEGV)";
    QTest::newRow("abort") << "abort" << SIGABRT << "signal 6 (SIGABRT)";
    // Ends by SIGABRT like a plain abort, but the reason must name std::terminate; hence signal
    // and reason are separate columns.
    QTest::newRow("std::terminate") << "terminate" << SIGABRT << "std::terminate";
    QTest::newRow("uncaught exception in a thread") << "uncaught" << SIGABRT << "std::terminate";
    QTest::newRow("integer division by zero") << "fpe" << SIGFPE << "signal 8 (SIGFPE)";
    QTest::newRow("illegal instruction") << "ill" << SIGILL << "signal 4 (SIGILL)";
    // The numbers written into the reasons are Linux ones; SIGBUS, for one, is not 7 on every
    // Unix.
    QTest::newRow("bus error") << "bus" << SIGBUS << "signal 7 (SIGBUS)";
}

void TestCrashDump::crash_leavesDumpAndCodeLine_andProcessDiesOfTheSignal()
{
    SKIP_DELIBERATE_CRASH();
    QFETCH(QString, mode);
    QFETCH(int, signal);
    QFETCH(QString, reason);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const Run run = runHelper(home.path(), mode);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    // Dies as it would have without the handler.
    QCOMPARE(run.status, QProcess::CrashExit);
    QCOMPARE(run.exitCode, signal);
    // The newline right after the number keeps a longer number from matching by its first digits.
    QVERIFY2(run.err.contains(QStringLiteral("record->ExceptionCode:%1\n").arg(signal)), qPrintable(run.err));
    // Exactly one line, so a crash reported twice fails as well.
    QCOMPARE(run.err.count(QStringLiteral("record->ExceptionCode:")), 1);

    const QDir logs(home.path() + QStringLiteral("/Documents/Lapvane-QT/Logs"));
    const QStringList dumps = logs.entryList({QStringLiteral("*.dmp")}, QDir::Files);
    QCOMPARE(dumps.size(), 1);
    // Anchored at both ends; the group keeps only the date and time, which are parsed below and
    // looked up again in the dump's text.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^dump_(\\d\\d_\\d\\d_\\d{4}_\\d\\d_\\d\\d_\\d\\d)\\.dmp$"))
            .match(dumps.at(0));
    QVERIFY2(m.hasMatch(), qPrintable(dumps.at(0)));
    const QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("dd_MM_yyyy_hh_mm_ss"));
    // The name has whole seconds only, so the lower bound drops its milliseconds: a run begun at
    // 12:00:05.700 gives 12:00:04.700, cut to 12:00:04.000, and a stamp of 12:00:05 passes.
    QVERIFY2(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after, qPrintable(m.captured(1)));

    QFile f(logs.filePath(dumps.at(0)));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromLocal8Bit(f.readAll());
    QVERIFY2(text.contains(QStringLiteral("reason: ") + reason), qPrintable(text.left(300)));
    QVERIFY(text.contains(QStringLiteral("time: ") + m.captured(1)));
    QVERIFY(text.contains(QStringLiteral("registers:\n")));
#if defined(__x86_64__)
    // A 64-bit register is printed with all 16 digits, zero-padded and in lower case.
    QVERIFY(QRegularExpression(QStringLiteral("\n  rip 0x[0-9a-f]{16}\n")).match(text).hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("\n  rsp 0x[0-9a-f]{16}\n")).match(text).hasMatch());
#endif
    const int bt = text.indexOf(QStringLiteral("backtrace:\n"));
    QVERIFY(bt > 0);
    // Searches from the heading onwards, so the helper's name in an earlier part of the dump does
    // not count as a frame.
    QVERIFY2(text.mid(bt).contains(QStringLiteral("tst_crashdump_helper")), qPrintable(text.mid(bt)));
    // The closing line shows that the dump was written to its end and not cut short by a second
    // fault.
    QVERIFY(text.endsWith(QStringLiteral("end\n")));
    // Registers and frames only: nothing of the process's memory.
    QVERIFY(!text.contains(QStringLiteral("SECRET-do-not-dump")));
}

void TestCrashDump::logsFolderUnusable_stillPrintsCodeAndDies()
{
    SKIP_DELIBERATE_CRASH();
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/Documents/Lapvane-QT")));
    QFile blocker(home.path() + QStringLiteral("/Documents/Lapvane-QT/Logs"));
    // A file in the way blocks the folder even for root, whom missing write permission would not
    // stop.
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();

    const Run run = runHelper(home.path(), QStringLiteral("null"));
    QCOMPARE(run.status, QProcess::CrashExit);
    QCOMPARE(run.exitCode, int(SIGSEGV));
    QVERIFY2(run.err.contains(QStringLiteral("record->ExceptionCode:11\n")), qPrintable(run.err));
    // The blocking file must still be there: the crash path may not replace it to make room.
    QVERIFY(QFileInfo(blocker.fileName()).isFile());
}

void TestCrashDump::nonAsciiDocumentsFolder_getsTheDump()
{
    SKIP_DELIBERATE_CRASH();
    QTemporaryDir base;
    // Cyrillic letters and a space, so the path has to survive as multi-byte text.
    const QString home = base.path() + QStringLiteral("/Пилот Ёж");
    QVERIFY(QDir().mkpath(home));
    const Run run = runHelper(home, QStringLiteral("null"));
    QCOMPARE(run.status, QProcess::CrashExit);
    const QStringList dumps = QDir(home + QStringLiteral("/Documents/Lapvane-QT/Logs"))
                                  .entryList({QStringLiteral("dump_*.dmp")}, QDir::Files);
    QCOMPARE(dumps.size(), 1);
}

void TestCrashDump::dumpName_isTheLocalTimeOfTheProcess_data()
{
    QTest::addColumn<QByteArray>("tz");
    // At UTC+5:30 the minutes differ from UTC too, so a name built from UTC cannot pass.
    QTest::newRow("half-hour offset") << QByteArray("Asia/Kolkata");
    QTest::newRow("zone with summer time") << QByteArray("America/New_York");
}

void TestCrashDump::dumpName_isTheLocalTimeOfTheProcess()
{
    SKIP_DELIBERATE_CRASH();
    QFETCH(QByteArray, tz);
    const QTimeZone zone(tz);
    QVERIFY(zone.isValid());
    QTemporaryDir home;
    // Goes from UTC straight to the tested zone, so the zone of the machine running the test plays
    // no part.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1).toTimeZone(zone);
    const Run run = runHelper(home.path(), QStringLiteral("null"), tz);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1).toTimeZone(zone);
    QCOMPARE(run.status, QProcess::CrashExit);

    const QStringList dumps = QDir(home.path() + QStringLiteral("/Documents/Lapvane-QT/Logs"))
                                  .entryList({QStringLiteral("dump_*.dmp")}, QDir::Files);
    QCOMPARE(dumps.size(), 1);
    // "dump_" takes 5 characters and dd_MM_yyyy_hh_mm_ss the next 19.
    const QDateTime stamp = QDateTime::fromString(dumps.at(0).mid(5, 19), QStringLiteral("dd_MM_yyyy_hh_mm_ss"));
    QVERIFY(stamp.isValid());
    // Rebuilt from bare date and time, because the parsed stamp carries no zone and counts as this
    // process's local time. Comparing it with the zoned value would compare instants: on a UTC
    // machine 17:30 in Kolkata would seem five and a half hours off.
    const QDateTime lo(before.date(), before.time().addMSecs(-before.time().msec()));
    const QDateTime hi(after.date(), after.time());
    QVERIFY2(stamp >= lo && stamp <= hi, qPrintable(dumps.at(0) + " " + lo.toString() + " " + hi.toString()));
}

QTEST_GUILESS_MAIN(TestCrashDump)
#include "tst_crashdump.moc"
