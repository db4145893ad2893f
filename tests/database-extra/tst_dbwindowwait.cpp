// The window's thread while another program holds the main database: the reads (DbRead) and
// write brackets (DbWrite) of the actions and events that arrive during one lock wait one bound
// in all; after it they are tried once without waiting until the rest is over, and the first
// after it waits again. Other threads keep their waits. The lock is sqlite3's own.
#include "dbread.h"
#include "dbwrite.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// sqlite3 holding the file as while it commits: nobody else reads or writes.
class HeldFile
{
public:
    explicit HeldFile(const QString &file)
    {
        process.start(QStringLiteral("sqlite3"), {file});
        if (!process.waitForStarted(10000))
            return;
        process.write("BEGIN EXCLUSIVE;\n.print locked\n");
        while (!held && process.waitForReadyRead(10000))
            held = process.readAllStandardOutput().contains("locked");
    }
    ~HeldFile() { release(); }
    void release()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.write("ROLLBACK;\n.quit\n");
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            process.kill();
    }
    bool held = false;

private:
    QProcess process;
};

struct Outcome
{
    bool done = false;
    bool locked = false;
    qint64 ms = 0;
};

Outcome readCount(const QSqlDatabase &db, int limitMs = DbRead::boundedMs)
{
    QElapsedTimer took;
    took.start();
    QSqlQuery q(db);
    Outcome o;
    o.done = DbRead::exec(q, QStringLiteral("SELECT count(*) FROM prices"), QStringLiteral("test: prices"), limitMs);
    o.locked = !o.done && DbRead::isLocked(q.lastError());
    o.ms = took.elapsed();
    return o;
}

Outcome writeRow(const QSqlDatabase &db)
{
    QElapsedTimer took;
    took.start();
    QString error;
    DbWrite::Transaction tx(db, [&error](const QString &m) { error = m; }, QStringLiteral("test: price"));
    Outcome o;
    o.done = tx.begin() && QSqlQuery(db).exec(QStringLiteral("INSERT INTO prices(sum) VALUES (800)")) && tx.commit();
    o.locked = !o.done && error.contains(QLatin1String("locked"));
    o.ms = took.elapsed();
    return o;
}

QString describe(const QList<Outcome> &all)
{
    QStringList parts;
    for (const Outcome &o : all)
        parts << QStringLiteral("%1%2 %3 ms").arg(o.done ? "done" : "failed", o.locked ? " (locked)" : "").arg(o.ms);
    return parts.join(QStringLiteral(", "));
}

} // namespace

class TestDbWindowWait : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void windowThread_actionsDuringOneLock_waitOneBoundInAll_data();
    void windowThread_actionsDuringOneLock_waitOneBoundInAll();
    void windowThread_afterTheRest_waitsAgain_otherThreadsKeepTheirWait();

private:
    QTemporaryDir dir;
    QString file;
    QSqlDatabase db;
};

void TestDbWindowWait::initTestCase()
{
    QVERIFY(dir.isValid());
    file = dir.filePath(QStringLiteral("lapvane.sqlite"));
    db = DbWrite::openConnection(QStringLiteral("window"), file, [](const QString &m) { qWarning() << m; });
    QVERIFY(db.isOpen());
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE prices(id INTEGER PRIMARY KEY, sum REAL)")));
}

void TestDbWindowWait::init()
{
    // Each case starts with a window that has not waited.
    DbRead::setWindowRestMs(DbRead::windowRestMs);
}

void TestDbWindowWait::cleanupTestCase()
{
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("window"));
}

void TestDbWindowWait::windowThread_actionsDuringOneLock_waitOneBoundInAll_data()
{
    QTest::addColumn<QString>("actions"); // r: a read of one action, w: a write bracket
    QTest::newRow("three schedule reloads") << "rrr";
    QTest::newRow("a price edit, then reloads") << "wrrr";
    QTest::newRow("reloads, then a price edit") << "rrrw";
}

// However many arrive, the first waits its bound and the others are refused at once, each
// failing as locked (so each caller tells it as the held file it is), never as empty.
void TestDbWindowWait::windowThread_actionsDuringOneLock_waitOneBoundInAll()
{
    QFETCH(QString, actions);
    HeldFile lock(file);
    QVERIFY(lock.held);
    QList<Outcome> all;
    QElapsedTimer total;
    total.start();
    for (const QChar kind : actions)
        all << (kind == QLatin1Char('w') ? writeRow(db) : readCount(db));
    const qint64 totalMs = total.elapsed();
    lock.release();

    for (const Outcome &o : all) {
        QVERIFY2(!o.done && o.locked, qPrintable(describe(all)));
    }
    // The first waited out a lock of a moment as before.
    QVERIFY2(all.first().ms >= DbRead::boundedMs - 500, qPrintable(describe(all)));
    for (int i = 1; i < all.size(); ++i)
        QVERIFY2(all.at(i).ms < 1000, qPrintable(describe(all)));
    QVERIFY2(totalMs < DbRead::boundedMs + 2000, qPrintable(describe(all)));
    QVERIFY(DbRead::windowWaitSpent());

    // The file free again within the rest: a read and a write go through at once.
    const Outcome read = readCount(db);
    const Outcome write = writeRow(db);
    QVERIFY2(read.done && write.done, qPrintable(describe({read, write})));
}

// The rest ends: the first read after it waits its bound again. A worker thread is never held
// to the window's rest.
void TestDbWindowWait::windowThread_afterTheRest_waitsAgain_otherThreadsKeepTheirWait()
{
    const int restMs = 2500;
    const int boundMs = 1000;
    DbRead::setWindowRestMs(restMs);
    HeldFile lock(file);
    QVERIFY(lock.held);
    QElapsedTimer sinceRanOut;
    const Outcome first = readCount(db, boundMs);
    sinceRanOut.start();
    const Outcome resting = readCount(db, boundMs);
    QVERIFY2(!first.done && first.locked && first.ms >= boundMs - 200, qPrintable(describe({first, resting})));
    QVERIFY2(!resting.done && resting.locked && resting.ms < 500, qPrintable(describe({first, resting})));

    Outcome worker;
    QThread *thread = QThread::create([this, &worker, boundMs] {
        {
            QSqlDatabase own = DbWrite::openConnection(QStringLiteral("worker"), file, {});
            worker = readCount(own, boundMs);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("worker"));
    });
    thread->start();
    QVERIFY(thread->wait(30000));
    delete thread;
    QVERIFY2(!worker.done && worker.locked && worker.ms >= boundMs - 200, qPrintable(describe({worker})));
    // The worker's wait did not end the window's rest, nor start another.
    QVERIFY(DbRead::windowWaitSpent());

    QTRY_VERIFY_WITH_TIMEOUT(!DbRead::windowWaitSpent(), restMs + 5000);
    QVERIFY(sinceRanOut.elapsed() >= restMs - 100);
    const Outcome again = readCount(db, boundMs);
    const Outcome restingAgain = readCount(db, boundMs);
    QVERIFY2(!again.done && again.locked && again.ms >= boundMs - 200, qPrintable(describe({again, restingAgain})));
    QVERIFY2(!restingAgain.done && restingAgain.ms < 500, qPrintable(describe({again, restingAgain})));
}

QTEST_GUILESS_MAIN(TestDbWindowWait)
#include "tst_dbwindowwait.moc"
