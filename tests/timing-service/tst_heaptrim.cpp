// The timing thread's heap trim: when it trims (only after quiet seconds, a few times after
// work, never while a run is open) and that a trim really gives freed pages of a thread's
// arena back to the system.
#include "heaptrim.h"
#include "testsupport.h"

#include <QTest>

#include <thread>
#include <vector>

class TestHeapTrim : public QObject
{
    Q_OBJECT
private slots:
    void tick_trimsOnlyAfterQuietSeconds_data();
    void tick_trimsOnlyAfterQuietSeconds();
    void trim_givesBackFreedPagesOfAThreadsArena();
};

void TestHeapTrim::tick_trimsOnlyAfterQuietSeconds_data()
{
    // Each character is one second: 'w' work was done in it, '.' none, 'r' none with a run
    // open (a passing may come at any time). The seconds whose tick trims are marked 't' in
    // the second string.
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<QString>("trims");
    QTest::newRow("nothing done, nothing trimmed") << "............" << "............";
    QTest::newRow("passings every second: never") << "wwwwwwwwwwww" << "............";
    QTest::newRow("quiet after work: three trims, five seconds apart")
        << "w...................." << ".....t....t....t.....";
    QTest::newRow("work again restarts the quiet time")
        << "w...w........" << ".........t...";
    QTest::newRow("a second of work between trims restarts them")
        << "w.....w........" << ".....t.....t....";
    QTest::newRow("a run open holds the trims; its close lets them come at once")
        << "wrrrrrrrrrr..........." << "...........t....t....t";
    QTest::newRow("work in a run, closed later") << "wrrwrrrrrrrr......" << "............t....t";
}

void TestHeapTrim::tick_trimsOnlyAfterQuietSeconds()
{
    QFETCH(QString, seconds);
    QFETCH(QString, trims);
    HeapTrim trim;
    QString got;
    for (const QChar c : seconds) {
        if (c == QLatin1Char('w'))
            trim.noteWork();
        got += trim.tick(c == QLatin1Char('r')) ? QLatin1Char('t') : QLatin1Char('.');
    }
    QCOMPARE(got, trims.left(seconds.size()));
}

void TestHeapTrim::trim_givesBackFreedPagesOfAThreadsArena()
{
    // As the timing thread does: small blocks in a thread's own arena, most freed later while
    // a few long-lived ones stay between them, so no free space lies at the arena's top.
    const int blocks = 64 * 1024;
    const size_t size = 1000;
    std::vector<char *> kept;
    std::vector<char *> freed;
    std::thread builder([&] {
        for (int i = 0; i < blocks; ++i) {
            char *p = static_cast<char *>(malloc(size));
            memset(p, 1, size);
            (i % 64 == 0 ? kept : freed).push_back(p);
        }
    });
    builder.join();
    for (char *p : freed)
        free(p);
    const qint64 before = TestSupport::residentKb();
    HeapTrim::trim();
    const qint64 after = TestSupport::residentKb();
    for (char *p : kept)
        free(p);
    // About 62 MB were freed; most of their pages go back.
    QVERIFY2(before - after > 32 * 1024, qPrintable(QStringLiteral("resident %1 kB before the trim, %2 kB after")
                                                         .arg(before).arg(after)));
}

QTEST_APPLESS_MAIN(TestHeapTrim)
#include "tst_heaptrim.moc"
