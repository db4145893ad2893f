// The decoder's traffic logs: batching, line format, day and year change, flush at
// destruction and the bound on the buffer.
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "logfile.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// Waits until everything queued to the log so far has been handled.
void sync(LogFile &log)
{
    // A blocking queued call returns only after the thread the log lives in has run the empty
    // functor. Queued calls are handled in posting order, so all records queued before it have
    // been handled too. From the log's own thread this call would deadlock.
    QMetaObject::invokeMethod(&log, [] {}, Qt::BlockingQueuedConnection);
}

// Queues the call by method name and returns before the log has handled it, so a test must call
// sync() or wait before it looks at the file.
void record(LogFile &log, const QDateTime &time, const QJsonArray &values)
{
    QMetaObject::invokeMethod(&log, "writeLogData", Qt::QueuedConnection, Q_ARG(QDateTime, time), Q_ARG(QJsonArray, values));
}

// The file name follows the clock's current date, not the time in the record. That is why lines
// stamped with noon of 2026 are looked for in today's file.
QString todaysFile(const QString &suffix)
{
    const QDate today = LapvaneClock::currentDateTime().date();
    return LapvanePaths::logsYearDir(today) + QLatin1Char('/') + today.toString(QStringLiteral("dd_MM_yyyy")) + suffix;
}

int lineCount(const QString &path)
{
    QFile f(path);
    // A missing file counts as 0 lines, so the waits can poll before the log has created it.
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().count('\n');
}

// The 5 ms show that milliseconds are padded to three digits: the lines begin with 12:00:00.005.
const QDateTime noon(QDate(2026, 12, 13), QTime(12, 0, 0, 5));

} // namespace

class TestDecoderLogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void singleRecord_writtenAfterQuiet();
    void records_writtenInBatchesOf100();
    void lines_textAndDatagramFormat();
    void dayAndYearChange_newFileWithOldTimes();
    void destruction_flushesBufferedRecords();
    void unwritableFile_bufferKeptBoundedAndWrittenLater();
};

void TestDecoderLogs::init()
{
    LapvaneClock::reset();
    // Starts each test without log files, as the tests compare total line counts.
    QDir(LapvanePaths::dataDir()).removeRecursively();
}

void TestDecoderLogs::cleanup()
{
    LapvaneClock::reset();
}

void TestDecoderLogs::singleRecord_writtenAfterQuiet()
{
    LogFile log;
    record(log, noon, {1});
    sync(log);
    // The record has been handled by now but sits in the buffer; one record alone does not create
    // the file.
    QVERIFY(!QFile::exists(todaysFile(".log")));
    QVERIFY(TestSupport::waitFor([] { return lineCount(todaysFile(".log")) == 1; }, 3000));
}

void TestDecoderLogs::records_writtenInBatchesOf100()
{
    LogFile log;
    for (int i = 0; i < 100; ++i)
        record(log, noon, {i});
    sync(log);
    QCOMPARE(lineCount(todaysFile(".log")), 100);
    // Of these 150 records, 100 fill a batch and are on disk right after sync(), giving 200 lines.
    // The other 50 are written only after the quiet time, giving 250.
    for (int i = 0; i < 150; ++i)
        record(log, noon, {i});
    sync(log);
    QCOMPARE(lineCount(todaysFile(".log")), 200);
    QVERIFY(TestSupport::waitFor([] { return lineCount(todaysFile(".log")) == 250; }, 3000));
}

void TestDecoderLogs::lines_textAndDatagramFormat()
{
    {
        // The inner scope destroys both logs, which writes their buffers, so the files can be read
        // below without waiting.
        LogFile text;
        record(text, noon, {4711, "12:00:00.000", 3300, "0110", "192.168.66.1"});
        LogFile binary;
        binary.setSuffix(".binlog");
        QMetaObject::invokeMethod(&binary, "writeBinaryLogData", Qt::QueuedConnection, Q_ARG(QDateTime, noon),
                                  Q_ARG(QByteArray, QByteArray::fromHex("01ab")), Q_ARG(QString, "192.168.66.1"));
    }
    // In the text format each value is followed by a tab, hence the one at the end of the line;
    // the datagram format has none there.
    QCOMPARE(TestSupport::readLines(todaysFile(".log")),
             QStringList{"12:00:00.005\t4711\t12:00:00.000\t3300\t0110\t192.168.66.1\t"});
    QCOMPARE(TestSupport::readLines(todaysFile(".binlog")), QStringList{"12:00:00.005\t01ab\t192.168.66.1"});
}

void TestDecoderLogs::dayAndYearChange_newFileWithOldTimes()
{
    const QDateTime before(QDate(2026, 12, 31), QTime(23, 59, 59, 950));
    LapvaneClock::setFixed(before.toMSecsSinceEpoch());
    LogFile log;
    record(log, before, {7});
    // The record must be in the buffer before the clock moves on. 100 ms later it is 00:00:00.050
    // on 1 January 2027, so the line lands in the new year's file with its old time.
    sync(log);
    LapvaneClock::setFixed(before.addMSecs(100).toMSecsSinceEpoch());
    const QString file = LapvanePaths::dataDir() + "/Logs/2027/01_01_2027.log";
    QVERIFY(TestSupport::waitFor([&] { return QFile::exists(file); }, 3000));
    QCOMPARE(TestSupport::readLines(file), QStringList{"23:59:59.950\t7\t"});
}

void TestDecoderLogs::destruction_flushesBufferedRecords()
{
    {
        LogFile log;
        // Five records are far below a batch, and there is no sync(): the destructor must handle
        // the calls still queued as well as write the buffer.
        for (int i = 0; i < 5; ++i)
            record(log, noon, {i});
    }
    QCOMPARE(lineCount(todaysFile(".log")), 5);
}

void TestDecoderLogs::unwritableFile_bufferKeptBoundedAndWrittenLater()
{
    LogFile log;
    log.setMaxBuffered(10);
    // A folder where the day's file should be: it cannot be opened.
    QVERIFY(QDir().mkpath(todaysFile(".log")));
    for (int i = 1; i <= 125; ++i)
        record(log, noon, {i});
    sync(log);
    QTest::qWait(250);
    // rmdir() removes only an empty folder, so it also shows that nothing was put inside it.
    QVERIFY(QDir().rmdir(todaysFile(".log")));
    record(log, noon, {126});
    QVERIFY(TestSupport::waitFor([] { return lineCount(todaysFile(".log")) > 0; }, 3000));
    const QStringList lines = TestSupport::readLines(todaysFile(".log"));
    // With room for 10 the oldest records are dropped first: of 1 to 126, those from 117 to 126
    // remain.
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines.first(), QStringLiteral("12:00:00.005\t117\t"));
    QCOMPARE(lines.last(), QStringLiteral("12:00:00.005\t126\t"));
}

QTEST_GUILESS_MAIN(TestDecoderLogs)
#include "tst_decoderlogs.moc"
