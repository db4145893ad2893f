/*
 * Checks the system log writer: where a line lands, how it is formatted, and that queued lines
 * survive the writer's end. The clock is fixed, so file names and time stamps are known to the
 * millisecond. Lines reach the writer through queued or blocking calls into its thread, and each
 * file test destroys the writer before reading the log. Formatting is tested apart, through a
 * static method that needs neither file nor writer.
 */
#include "syslogwriter.h"

#include <lapvaneclock.h>
#include <lapvanepaths.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMetaObject>
#include <QtTest>

#include <memory>

class TestDbSysLog : public QObject
{
    Q_OBJECT

private:
    // Turns local calendar time into the milliseconds the fixed clock takes. Local time matters
    // because log names and time stamps are expected in it.
    static qint64 localMs(int y, int mo, int d, int h, int mi, int s, int ms = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime).toMSecsSinceEpoch();
    }
    // Gives the raw bytes, so "\r\n" stays visible to the comparisons. A file that cannot be
    // opened reads as empty, which matches none of the expected logs.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll();
    }
    // Lines are written in the writer's thread; this waits until the line is handled.
    static void writeLine(std::unique_ptr<SysLogWriter> &writer, const QDateTime &dt,
                             const QString &text, const QJsonObject &data)
    {
        // The slot is called by name, so its name and argument types must match the writer's
        // declaration. A blocking call works only because the writer lives in another thread; in
        // the caller's own it would deadlock.
        QMetaObject::invokeMethod(writer.get(), "writeLogEvent", Qt::BlockingQueuedConnection,
                                  Q_ARG(QDateTime, dt), Q_ARG(QString, text), Q_ARG(QJsonObject, data));
    }

private Q_SLOTS:
    // Runs before each test and each data row. An empty logs folder is needed because whole files
    // are compared, and lines left from an earlier case would spoil them.
    void init()
    {
        QDir(LapvanePaths::logsDir()).removeRecursively();
    }
    // Resetting the clock here rather than at the end of each test matters because a failed check
    // returns from the test early.
    void cleanup()
    {
        LapvaneClock::reset();
    }

    void writeSysLog_appendsLineAfterStartLine_createsYearFolder()
    {
        LapvaneClock::setFixed(localMs(2025, 3, 12, 10, 0, 0));
        // Makes sure that the folder found later was created by the writer.
        QVERIFY(!QDir(LapvanePaths::logsDir() + QStringLiteral("/2025")).exists());
        auto writer = std::make_unique<SysLogWriter>();
        writeLine(writer, LapvaneClock::currentDateTime(),
                     QStringLiteral("ticket_plugin: ticket_plugin_error"),
                     QJsonObject{{QStringLiteral("msg"), QStringLiteral("x")}});
        writer.reset();

        const QString path = LapvanePaths::logsDir() + QStringLiteral("/2025/12_03_2025.syslog");
        QCOMPARE(SysLogWriter::logFilePath(LapvaneClock::currentDateTime()), path);
        // The start line comes first and has the same time stamp, since the clock stands still.
        // Text and JSON are separated by a tab.
        QCOMPARE(readFile(path),
                 QByteArray("12.03.2025 10:00:00.000 Sys log started.\t{}\r\n"
                            "12.03.2025 10:00:00.000 ticket_plugin: ticket_plugin_error\t{\"msg\":\"x\"}\r\n"));
    }

    void writeSysLog_aroundMidnight_landsInTwoFiles()
    {
        LapvaneClock::setFixed(localMs(2025, 12, 31, 23, 59, 59, 900));
        auto writer = std::make_unique<SysLogWriter>();
        writeLine(writer, LapvaneClock::currentDateTime(), QStringLiteral("a: before"), QJsonObject());
        // 23:59:59.900 plus 200 ms is 00:00:00.100 of the next day, here also the next year, so
        // both file and folder change.
        LapvaneClock::advance(200);
        writeLine(writer, LapvaneClock::currentDateTime(), QStringLiteral("a: after"), QJsonObject());
        writer.reset();

        const QByteArray before = readFile(LapvanePaths::logsDir() + QStringLiteral("/2025/31_12_2025.syslog"));
        const QByteArray after = readFile(LapvanePaths::logsDir() + QStringLiteral("/2026/01_01_2026.syslog"));
        // The first file also holds the start line, so only its end is compared. The second is
        // compared whole: moving to a new day adds no start line.
        QVERIFY(before.endsWith("31.12.2025 23:59:59.900 a: before\t{}\r\n"));
        QCOMPARE(after, QByteArray("01.01.2026 00:00:00.100 a: after\t{}\r\n"));
    }

    void formatLine_data()
    {
        QTest::addColumn<QString>("logStr");
        QTest::addColumn<QJsonObject>("logData");
        QTest::addColumn<QByteArray>("tail");

        QTest::newRow("empty data") << QStringLiteral("m: e") << QJsonObject() << QByteArray("m: e\t{}\r\n");
        // Real breaks and tabs become a backslash and a letter, so one event stays one line and
        // the only real tab is the one before the JSON.
        QTest::newRow("line breaks and tab escaped")
            << QStringLiteral("m: a\r\nb\tc\nd") << QJsonObject()
            << QByteArray("m: a\\r\\nb\\tc\\nd\t{}\r\n");
        QTest::newRow("utf-8 text") << QStringLiteral("m: Ошибка") << QJsonObject{{QStringLiteral("msg"), QStringLiteral("нет")}}
                                    << QStringLiteral("m: Ошибка\t{\"msg\":\"нет\"}\r\n").toUtf8();
        // Masking reaches into nested objects and arrays and replaces a number, 1234, by the same
        // string as a text. "user" and "num" stay. Keys come out sorted, capitals first, so
        // "AuthCode" stands before "apiKey".
        QTest::newRow("secrets masked, nested too")
            << QStringLiteral("m: local_request")
            << QJsonObject{{QStringLiteral("password"), QStringLiteral("p1")},
                           {QStringLiteral("user"), QStringLiteral("u")},
                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("token"), QStringLiteral("t")},
                                                               {QStringLiteral("apiKey"), QStringLiteral("k")},
                                                               {QStringLiteral("AuthCode"), 1234}}},
                           {QStringLiteral("list"), QJsonArray{QJsonObject{{QStringLiteral("cashierToken"), QStringLiteral("c")},
                                                                           {QStringLiteral("accessCode"), QStringLiteral("a")},
                                                                           {QStringLiteral("num"), 7}}}}}
            << QByteArray("m: local_request\t{\"data\":{\"AuthCode\":\"***\",\"apiKey\":\"***\",\"token\":\"***\"},"
                          "\"list\":[{\"accessCode\":\"***\",\"cashierToken\":\"***\",\"num\":7}],"
                          "\"password\":\"***\",\"user\":\"u\"}\r\n");
    }
    void formatLine()
    {
        QFETCH(QString, logStr);
        QFETCH(QJsonObject, logData);
        QFETCH(QByteArray, tail);
        // One-digit parts and short milliseconds show the padding: 7:8:9 and 45 ms become
        // 07:08:09.045.
        const QDateTime dt(QDate(2026, 12, 12), QTime(7, 8, 9, 45), Qt::LocalTime);
        const QByteArray line = SysLogWriter::formatLine(dt, logStr, logData);
        QCOMPARE(line, QByteArray("12.12.2026 07:08:09.045 ") + tail);
        QCOMPARE(line.count("\r\n"), 1);
    }

    void destructor_writesLinesQueuedBeforeIt()
    {
        LapvaneClock::setFixed(localMs(2025, 3, 12, 10, 0, 0));
        auto writer = std::make_unique<SysLogWriter>();
        for (int i = 0; i < 200; ++i) {
            // These calls return at once, so many lines may still be waiting when the writer is
            // destroyed; its destructor has to write them all.
            QMetaObject::invokeMethod(writer.get(), "writeLogEvent", Qt::QueuedConnection,
                                      Q_ARG(QDateTime, LapvaneClock::currentDateTime()),
                                      Q_ARG(QString, QStringLiteral("m: %1").arg(i)), Q_ARG(QJsonObject, QJsonObject()));
        }
        writer.reset();
        const QList<QByteArray> lines = readFile(LapvanePaths::logsDir() + QStringLiteral("/2025/12_03_2025.syslog")).split('\n');
        QCOMPARE(lines.size(), 202);    // start line, 200 lines, the empty rest after the last break
        // Index 0 is the start line, so index 200 is the last queued one, number 199. Splitting at
        // "\n" leaves a "\r" at the end, hence contains.
        QVERIFY(lines.at(200).contains("m: 199\t{}"));
    }

    void writeSysLog_unwritableLogsFolder_dropsLineAndGoesOn()
    {
        LapvaneClock::setFixed(localMs(2025, 3, 12, 10, 0, 0));
        // A plain file where the year folder should be: the line cannot be written.
        QVERIFY(LapvanePaths::ensureDir(LapvanePaths::logsDir()));
        QFile blocker(LapvanePaths::logsDir() + QStringLiteral("/2025"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto writer = std::make_unique<SysLogWriter>();
        writeLine(writer, LapvaneClock::currentDateTime(), QStringLiteral("m: x"), QJsonObject());
        // The new year leads to a folder that nothing blocks. The same writer must carry on there.
        LapvaneClock::setFixed(localMs(2026, 1, 2, 10, 0, 0));
        writeLine(writer, LapvaneClock::currentDateTime(), QStringLiteral("m: y"), QJsonObject());
        writer.reset();
        // The file holds just the second line: the lost one is not written later, nor is the start
        // line repeated.
        QCOMPARE(readFile(LapvanePaths::logsDir() + QStringLiteral("/2026/02_01_2026.syslog")),
                 QByteArray("02.01.2026 10:00:00.000 m: y\t{}\r\n"));
    }
};

// No widgets are used, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestDbSysLog)
#include "tst_dbsyslog.moc"
