/*
 * Checks the journal a run leaves on disk by writing lines through real threads and reading the
 * files back. The writer tests queue lines to a lone WriterInner; the run tests drive a whole
 * VexoRun through its signals and processHits(), then look at its journalWriter. As the writing
 * happens on another thread, a test either polls with a time limit or lets the writer or run go
 * out of scope before it reads the file. All paths come from LapvanePaths, and the data folder is
 * removed after each test, so no test finds another's lines.
 */
#include "enginetestutil.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "vexorun.h"
#include "writerinner.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <set>

#include <utime.h>

class TestRunJournal : public QObject
{
    Q_OBJECT

private:
    // A file that cannot be opened reads as empty, so lineCount() gives 0 for a journal not yet
    // made and the polling loops need no check for its existence.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Counts line endings, not lines: a last line still without its CRLF is left out.
    static int lineCount(const QString &path) { return readAll(path).count("\r\n"); }
    // Sets access and modification time alike, in whole seconds. A failing QVERIFY here marks the
    // test as failed but returns only from this helper, so the caller goes on.
    static void setAge(const QString &path, const QDateTime &when)
    {
        struct utimbuf t;
        t.actime = time_t(when.toSecsSinceEpoch());
        t.modtime = t.actime;
        QVERIFY(::utime(QFile::encodeName(path).constData(), &t) == 0);
    }
    // The age is set after the close, since writing the byte out would bring the modification time
    // back to now.
    static void touch(const QString &path, const QDateTime &when)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        setAge(path, when);
    }

    // A writer on its own thread for the length of a scope. The thread must have ended when the
    // destructor's body is through: the writer is deleted there, and a QThread destroyed while
    // still running aborts the process.
    struct Writer {
        QThread thread;
        WriterInner *writer;
        explicit Writer(const QString &path) : writer(new WriterInner(nullptr, path))
        {
            writer->attachTo(&thread);
            thread.start();
        }
        ~Writer()
        {
            WriterInner::shutdown(&thread, writer);
            delete writer;
        }
        void line(const QString &s)
        {
            // Queued calls from one thread to one object run in the order they were made, which
            // the tests on line order rest on. The slot is looked up by name at run time, so
            // renaming it still compiles but loses every line sent from here.
            QMetaObject::invokeMethod(writer, "writeJournalStringInner", Qt::QueuedConnection, Q_ARG(QString, s));
        }
    };

private slots:
    // Runs after a failed test too, and after the test's locals are gone, so the Writer or run
    // declared there has already been destroyed when the folder goes.
    void cleanup()
    {
        LapvaneClock::reset();
        QDir(LapvanePaths::dataDir()).removeRecursively();
    }

    // 250 lines queued together must appear in the file as 100, 200 and then 250 lines; the last
    // 50 do not fill a block and come later.
    void writer_burstReachesFileInBlocksOf100ThenRest()
    {
        const QString path = LapvanePaths::journalsDir() + QStringLiteral("/burst.run");
        Writer w(path);
        for (int i = 0; i < 250; ++i)
            w.line(QStringLiteral("HIT:101,%1,3000,0").arg(1000 + i));
        // Every line count the polling meets. A poll may miss a stage, but a count such as 130
        // would show that a block was written in pieces.
        std::set<int> seen;
        QElapsedTimer t;
        t.start();
        qint64 at200 = -1, at250 = -1;
        while (t.elapsed() < 3000) {
            const int n = lineCount(path);
            seen.insert(n);
            // If a poll meets 250 without having met 200, both times are taken in the same pass
            // and the gap checked below comes out near 0.
            if (n >= 200 && at200 < 0)
                at200 = t.elapsed();
            if (n == 250) {
                at250 = t.elapsed();
                break;
            }
            QThread::msleep(2);
        }
        QVERIFY(at250 >= 0);
        for (int n : seen)
            QVERIFY2(n == 0 || n == 100 || n == 200 || n == 250, qPrintable(QString::number(n)));
        // The rest has to wait at least 70 ms after the second block; a writer that put out
        // whatever it held at once would fail here.
        QVERIFY2(at250 - at200 >= 70, qPrintable(QString::number(at250 - at200)));
        const QByteArray data = readAll(path);
        const QList<QByteArray> lines = data.split('\n');
        QCOMPARE(lines.first(), QByteArray("HIT:101,1000,3000,0\r"));
        QVERIFY(data.endsWith("HIT:101,1249,3000,0\r\n"));
        QCOMPARE(data.count("\r\n"), 250);
    }

    void writer_dayLogLineCarriesTimestampAndCreatesYearFolder()
    {
        // The folder must be absent at the start, or finding the day log later would not show that
        // the writer made it.
        QVERIFY(!QDir(LapvanePaths::logsDir()).exists());
        const QString path = LapvanePaths::journalsDir() + QStringLiteral("/day.run");
        {
            Writer w(path);
            w.line(QStringLiteral("HIT:101,1234,3000,0"));
            w.line(QStringLiteral("RENAMECOMPETITOR:{\"name\":\"Иван\"}"));
        }
        const QString day = WriterInner::dayLogPath(LapvaneClock::currentDateTime());
        const QString text = QString::fromUtf8(readAll(day));
        // Without the multiline option ^ matches only at the start of the text, so the "Journal
        // started" line must be the first in the day log. The pattern for the hit begins with a
        // line feed instead, as it comes further down.
        const QRegularExpression started(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3} Journal started\\r\\n"));
        QVERIFY2(started.match(text).hasMatch(), qPrintable(text));
        const QRegularExpression hit(QStringLiteral("\\n\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3} HIT:101,1234,3000,0\\r\\n"));
        QVERIFY2(hit.match(text).hasMatch(), qPrintable(text));
        // The Cyrillic name shows that the journal holds UTF-8.
        QVERIFY(readAll(path).endsWith(QStringLiteral("RENAMECOMPETITOR:{\"name\":\"Иван\"}\r\n").toUtf8()));
    }

    // A line every 20 ms must not push the write back for ever: the first block reaches the
    // file within the delay of the oldest line, long before the stream ends.
    void writer_steadyStream_writtenWithinDelayOfOldestLine()
    {
        const QString path = LapvanePaths::journalsDir() + QStringLiteral("/steady.run");
        Writer w(path);
        QElapsedTimer t;
        t.start();
        int sent = 0;
        qint64 firstWrite = -1;
        while (t.elapsed() < 2000) {
            // Sends one line for each 20 ms gone by, catching up after a slow pass: at 100 ms the
            // quotient is 5, so a fifth line goes out. In the first second that makes no more than
            // about 50 lines, half a block, so a full block cannot be what brings the first write.
            if (sent < t.elapsed() / 20) {
                w.line(QStringLiteral("HIT:5,%1,3000,0").arg(sent));
                ++sent;
            }
            if (firstWrite < 0 && lineCount(path) > 0)
                firstWrite = t.elapsed();
            QThread::msleep(2);
        }
        QVERIFY2(firstWrite >= 0 && firstWrite < 1000, qPrintable(QString::number(firstWrite)));
        QVERIFY(lineCount(path) > 0);
    }

    // One sync per block, not per line: 250 lines arriving together cost three syncs, and a
    // line counts as written only once it has been synced.
    void writer_groupCommit_oneSyncPerBlock()
    {
        const QString path = LapvanePaths::journalsDir() + QStringLiteral("/group.run");
        Writer w(path);
        for (int i = 0; i < 250; ++i)
            w.line(QStringLiteral("HIT:9,%1,3000,0").arg(i));
        // The count rises only after a sync, so once it reaches 250 the syncs for all the lines
        // are already in syncCount().
        QTRY_COMPARE_WITH_TIMEOUT(w.writer->linesWritten(), qint64(250), 5000);
        QVERIFY2(w.writer->syncCount() >= 1 && w.writer->syncCount() <= 3, qPrintable(QString::number(w.writer->syncCount())));
        QCOMPARE(lineCount(path), 250);
    }

    // A journal folder that cannot be written (here a file stands in its place): reported at
    // once, the lines kept in order, and all of them written once the folder can be made.
    void writer_unwritableJournal_reportedKeptAndWrittenLater()
    {
        const QString dir = LapvanePaths::journalsDir() + QStringLiteral("/blocked");
        const QString path = dir + QStringLiteral("/blocked.run");
        QDir().mkpath(LapvanePaths::journalsDir());
        {
            QFile blocker(dir);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        Writer w(path);
        // The spies stand before the first line is queued, so a report caused by these lines
        // cannot be missed.
        QSignalSpy failed(w.writer, &WriterInner::journalFailed);
        QSignalSpy restored(w.writer, &WriterInner::journalRestored);
        for (int i = 0; i < 5; ++i)
            w.line(QStringLiteral("HIT:11,%1,3000,0").arg(i));
        QTRY_VERIFY_WITH_TIMEOUT(failed.size() >= 1, 5000);
        QCOMPARE(failed.first().at(0).toString(), path);
        // The third argument is the number of lines held back: all five are in the one report.
        QCOMPARE(failed.first().at(2).toLongLong(), qint64(5));
        QCOMPARE(w.writer->linesWritten(), qint64(0));
        QVERIFY(w.writer->failing());
        for (int i = 5; i < 8; ++i)
            w.line(QStringLiteral("HIT:11,%1,3000,0").arg(i));
        // Reported once, not once per try.
        QTest::qWait(3 * WriterInner::RetryMs);
        QCOMPARE(failed.size(), 1);

        // No further line is sent after the blocker is gone, so the writer has to try again by
        // itself.
        QVERIFY(QFile::remove(dir));
        QTRY_COMPARE_WITH_TIMEOUT(w.writer->linesWritten(), qint64(8), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(restored.size(), 1, 5000);
        QVERIFY(!w.writer->failing());
        QStringList expected;
        for (int i = 0; i < 8; ++i)
            expected << QStringLiteral("HIT:11,%1,3000,0").arg(i);
        // The whole text is compared, so a line doubled by a repeated try would fail as surely as
        // a lost or misplaced one.
        QCOMPARE(QString::fromUtf8(readAll(path)), expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }

    // Five lines are far from a full block and the scope ends at once, so it is the shutdown that
    // has to bring them into the file.
    void writer_flushesQueuedLinesWhenStopped()
    {
        const QString path = LapvanePaths::journalsDir() + QStringLiteral("/stop.run");
        {
            Writer w(path);
            for (int i = 0; i < 5; ++i)
                w.line(QStringLiteral("HIT:7,%1,3000,0").arg(i));
        }
        QCOMPARE(lineCount(path), 5);
    }

    // Ages of 61 and 59 days enclose the limit from both sides. The current year's folder is as
    // empty and as old as the one for 2018, so its age alone must not decide.
    void writer_prunesOldLogsButKeepsCurrentYear()
    {
        const QDateTime now = LapvaneClock::currentDateTime();
        const QString logs = LapvanePaths::logsDir();
        const QString oldFile = logs + QStringLiteral("/2019/01_01_2019.alllog");
        const QString youngFile = logs + QStringLiteral("/2019/young.syslog");
        const QString emptyOld = logs + QStringLiteral("/2018");
        const QString current = LapvanePaths::logsYearDir(now.date());
        touch(oldFile, now.addDays(-61));
        touch(youngFile, now.addDays(-59));
        QDir().mkpath(emptyOld);
        QDir().mkpath(current);
        // Set last, because making a folder or an entry in it renews its modification time.
        setAge(emptyOld, now.addDays(-61));
        setAge(current, now.addDays(-61));
        {
            Writer w(LapvanePaths::journalsDir() + QStringLiteral("/prune.run"));
            QTRY_VERIFY(!QFile::exists(oldFile));
        }
        QVERIFY(QFile::exists(youngFile));
        QVERIFY(!QDir(emptyOld).exists());
        QVERIFY(QDir(current).exists());
    }

    void run_closeJournalTwiceRemovesFileOnce()
    {
        VexoRun run;
        const QString path = run.journalWriter->journalFileName();
        QVERIFY(path.startsWith(LapvanePaths::journalsDir() + QStringLiteral("/active.")));
        QVERIFY(path.endsWith(QStringLiteral(".run")));
        emit run.writeJournalString(QStringLiteral("HIT:101,1,3000,0"));
        QTRY_VERIFY(QFile::exists(path));
        run.closeJournal(false);
        QTRY_VERIFY(!QFile::exists(path));
        QVERIFY(run.journalClosed);
        // A line after the clean-up makes the file again; a second close must not touch it.
        emit run.writeJournalString(QStringLiteral("HIT:101,2,3000,0"));
        QTRY_VERIFY(QFile::exists(path));
        run.closeJournal(true);
        // That nothing happens cannot be polled for, so a wrong removal gets 150 ms to show
        // itself.
        QTest::qWait(150);
        QVERIFY(QFile::exists(path));
    }

    // The run is destroyed straight after the batch, without waiting for the writer; both lines
    // must still be in the file, in order.
    void run_destroyedRunLeavesEveryJournalLine()
    {
        QString path;
        {
            VexoRun run;
            path = run.journalWriter->journalFileName();
            QList<RunHit> hits{hitAt(baseTime(), 0), hitAt(baseTime() + 5000, 0)};
            run.processHits(hits);
        }
        QCOMPARE(QString::fromUtf8(readAll(path)),
                 QStringLiteral("HIT:101,%1,3000,0\r\nHIT:101,%2,3000,0\r\n").arg(baseTime()).arg(baseTime() + 5000));
    }

    // A batch's lines reach the writer's thread in one hand-over when the batch is done, in
    // the order the run wrote them (a flag's lines around it too), and a line counts as
    // written (what the acknowledgement waits for) only once the synced file holds it.
    void run_batchHandedOverOnce_linesInOrder_countedOnlyOnceInFile_data()
    {
        QTest::addColumn<int>("passings");
        QTest::addColumn<bool>("flagFirst");
        QTest::addColumn<bool>("timeLimit"); // the batch crosses the time limit: a flag inserted inside it
        QTest::newRow("one passing") << 1 << false << false;
        QTest::newRow("a datagram of 60") << 60 << false << false;
        QTest::newRow("250: more than a block") << 250 << false << false;
        QTest::newRow("a flag, then 60") << 60 << true << false;
        // Thirty passings of one transponder, 10 s apart, reach from 10 s to 300 s after the
        // start, so the limit of 150 s falls inside the batch.
        QTest::newRow("60 across the time limit") << 30 << true << true;
    }

    void run_batchHandedOverOnce_linesInOrder_countedOnlyOnceInFile()
    {
        QFETCH(int, passings);
        QFETCH(bool, flagFirst);
        QFETCH(bool, timeLimit);
        VexoRun run;
        const QString path = run.journalWriter->journalFileName();

        // Every hand-over to the writer's thread, in the order the run makes them.
        QList<QStringList> handedOver;
        // Direct connections record each hand-over during the emit itself, so the list is complete
        // and in order as soon as the run's call returns.
        connect(&run, &VexoRun::writeJournalString, this, [&](const QString &l) { handedOver.append({l}); },
                Qt::DirectConnection);
        connect(&run, &VexoRun::writeJournalStrings, this, [&](const QStringList &l) { handedOver.append(l); },
                Qt::DirectConnection);
        // Whenever lines count as written, the file must already hold that many.
        std::atomic<int> countedAhead{0};
        // Runs on the writer's thread at the moment the count changes. A queued check would come
        // later, when the file might have caught up and hidden a count that ran ahead.
        connect(run.journalWriter, &WriterInner::linesWrittenChanged, run.journalWriter,
                [&](qint64 written) {
                    if (lineCount(path) < written)
                        ++countedAhead;
                },
                Qt::DirectConnection);
        // The writer's thread held up until everything is handed over.
        QSemaphore gate;
        // Opens the gate when a failed check leaves the test early; otherwise the run's destructor
        // would face a writer thread still blocked. It is declared after the run and so is
        // destroyed before it.
        struct Open
        {
            QSemaphore &g;
            bool done = false;
            ~Open()
            {
                if (!done)
                    g.release();
            }
        } open{gate};
        // Queued ahead of every line, so it holds the writer's thread before the first of them can
        // be written.
        QMetaObject::invokeMethod(run.journalWriter, [&gate] { gate.acquire(); }, Qt::QueuedConnection);

        QStringList expected;
        const qint64 t0 = baseTime();
        if (timeLimit) {
            // The passing at t0 + 150000 reaches the limit and the one at t0 + 160000 ends the
            // extra lap, so the finish is expected right after the latter, stamped t0 + 159999.
            run.setFinishParams(QJsonObject{{"useAutoFinish", "TIME"}, {"autoFinishParam", 150}});
            run.extraLaps = 1;
        }
        if (flagFirst) {
            const int at = handedOver.size();
            run.insertFlag(timeLimit ? t0 : t0 - 500, RunLine::Green, 0);
            QCOMPARE(handedOver.size(), at + 2); // the flag's own line, then its batch
            QVERIFY2(handedOver.at(at).size() == 1 && handedOver.at(at).first().startsWith(QLatin1String("INSERTFLAG:")),
                     qPrintable(handedOver.at(at).join('|')));
        }
        // The flag's lines are taken over as handed out; only the batch's lines are worked out
        // independently below.
        for (const QStringList &l : qAsConst(handedOver))
            expected << l;
        const int before = handedOver.size();
        QList<RunHit> hits;
        for (int k = 0; k < passings; ++k) {
            const int transponder = timeLimit ? 101 : 101 + k % 60;
            const qint64 t = timeLimit ? t0 + 10000 * (k + 1) : t0 + 400 * k;
            const int line = timeLimit ? 0 : k % 3;
            hits << hitAt(t, line, transponder);
            expected << QStringLiteral("HIT:%1,%2,3000,%3").arg(transponder).arg(t).arg(line);
            // The finish the time limit brings (in with the flag: the clock is past it) goes in
            // after the passing that ends the extra lap, as one call per passing puts it.
            if (timeLimit && t == t0 + 160000)
                expected << QStringLiteral("HIT:0,%1,0,%2").arg(t - 1).arg(int(RunLine::Finish));
        }
        run.processHits(hits);

        QCOMPARE(handedOver.size(), before + 1);
        const QStringList batchLines = handedOver.last();
        if (timeLimit) {
            // The finish's line comes among the batch's, in the same hand-over.
            QVERIFY2(batchLines.size() > passings, qPrintable(batchLines.join('|')));
        } else {
            QCOMPARE(batchLines.size(), passings);
        }
        QStringList all;
        for (const QStringList &l : qAsConst(handedOver))
            all << l;
        QCOMPARE(all, expected);
        QCOMPARE(run.journalLinesQueued(), qint64(expected.size()));
        // Nothing counts as written while the writer has not written it.
        QCOMPARE(run.journalLinesWritten(), qint64(0));

        gate.release();
        // Marks the gate as opened, so that the guard does not release it a second time.
        open.done = true;
        QTRY_COMPARE_WITH_TIMEOUT(run.journalLinesWritten(), run.journalLinesQueued(), 20000);
        QCOMPARE(QString::fromUtf8(readAll(path)), expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        QVERIFY(run.journalSyncs() >= 1);
        QCOMPARE(countedAhead.load(), 0);
    }

    // The journal already holds one line when the run is given its path; two lines at the end show
    // that the run appends and does not start the file afresh.
    void run_recoveredRunKeepsWritingIntoItsJournal()
    {
        const QString path = LapvanePaths::journalsDir() + QStringLiteral("/active.5.run");
        QDir().mkpath(LapvanePaths::journalsDir());
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("HIT:1,1,3000,0\r\n");
        }
        {
            VexoRun run(nullptr, path);
            emit run.writeJournalString(QStringLiteral("HIT:1,2,3000,0"));
        }
        QCOMPARE(lineCount(path), 2);
    }
};

QTEST_GUILESS_MAIN(TestRunJournal)
#include "tst_runjournal.moc"
