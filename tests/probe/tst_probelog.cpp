// The probe's event log: lines are written by a thread of the log's own, yet the file must hold
// them in the order they were appended, also when several probes share it, and nothing queued
// may be lost when a probe is unloaded.
#include "probelog.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Big lines take the writer long enough to serialise that a small line appended after them by
// another log would reach the file first if nothing kept the order.
QJsonObject lineOf(int thread, int seq, bool big)
{
    QJsonObject line{{"thread", thread}, {"seq", seq}};
    if (big) {
        QJsonArray rows;
        for (int i = 0; i < 1000; ++i)
            rows.append(QJsonObject{{"row", i}, {"name", QStringLiteral("kart %1").arg(i)}, {"lap", 41234.5 + i}});
        line.insert("rows", rows);
    }
    return line;
}

QList<QJsonObject> readLines(const QString &path)
{
    QList<QJsonObject> lines;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    const QList<QByteArray> raw = f.readAll().split('\n');
    for (const QByteArray &l : raw) {
        if (!l.isEmpty())
            lines.append(QJsonDocument::fromJson(l).object());
    }
    return lines;
}

} // namespace

class TestProbeLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sharedFile_linesInAppendOrder_data();
    void sharedFile_linesInAppendOrder();
    void concurrentAppends_eachThreadInOrder_noneLost_data();
    void concurrentAppends_eachThreadInOrder_noneLost();
};

void TestProbeLog::sharedFile_linesInAppendOrder_data()
{
    QTest::addColumn<int>("logs");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("bigEvery");
    QTest::newRow("two logs, one thread, every 5th big") << 2 << 1 << 5;
    QTest::newRow("three logs, three threads, every 7th big") << 3 << 3 << 7;
    QTest::newRow("two logs, two threads, every 2nd big") << 2 << 2 << 2;
}

// One order for all appends (taken under one lock): the file must hold exactly that order,
// whichever log each line went through. The logs are destroyed right after the last append,
// so every line still queued must be written then.
void TestProbeLog::sharedFile_linesInAppendOrder()
{
    QFETCH(int, logs);
    QFETCH(int, threads);
    QFETCH(int, bigEvery);
    QTemporaryDir dir;
    const QString path = dir.filePath("events.jsonl");
    const int total = 200;

    std::vector<std::unique_ptr<ProbeLog>> open;
    for (int i = 0; i < logs; ++i)
        open.push_back(std::make_unique<ProbeLog>(path));
    std::mutex order;
    int next = 0;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            for (;;) {
                std::lock_guard<std::mutex> lock(order);
                if (next == total)
                    return;
                const int seq = next++;
                open[size_t((seq / 2 + t) % logs)]->append(lineOf(t, seq, seq % bigEvery == 0));
            }
        });
    }
    for (std::thread &w : writers)
        w.join();
    while (!open.empty())
        open.pop_back();

    const QList<QJsonObject> lines = readLines(path);
    QCOMPARE(lines.size(), total);
    for (int i = 0; i < total; ++i)
        QCOMPARE(lines.at(i).value("seq").toInt(-1), i);
    QCOMPARE(lines.at(0).value("rows").toArray().size(), 1000);
}

void TestProbeLog::concurrentAppends_eachThreadInOrder_noneLost_data()
{
    QTest::addColumn<int>("logs");
    QTest::addColumn<int>("threads");
    QTest::newRow("one log, four threads") << 1 << 4;
    QTest::newRow("three logs, four threads") << 3 << 4;
}

// Threads appending at once without a common order (a probe with a thread of its own also
// logs its window commands from the GUI thread): no line lost or doubled, no hang, and each
// thread's lines in its own order.
void TestProbeLog::concurrentAppends_eachThreadInOrder_noneLost()
{
    QFETCH(int, logs);
    QFETCH(int, threads);
    QTemporaryDir dir;
    const QString path = dir.filePath("events.jsonl");
    const int perThread = 100;
    {
        std::vector<std::unique_ptr<ProbeLog>> open;
        for (int i = 0; i < logs; ++i)
            open.push_back(std::make_unique<ProbeLog>(path));
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&, t] {
                for (int seq = 0; seq < perThread; ++seq)
                    open[size_t((seq + t) % logs)]->append(lineOf(t, seq, (seq + t) % 11 == 0));
            });
        }
        for (std::thread &w : writers)
            w.join();
    }

    const QList<QJsonObject> lines = readLines(path);
    QCOMPARE(lines.size(), threads * perThread);
    std::vector<int> expected(size_t(threads), 0);
    for (const QJsonObject &line : lines) {
        const int t = line.value("thread").toInt(-1);
        QVERIFY(t >= 0 && t < threads);
        QCOMPARE(line.value("seq").toInt(-1), expected[size_t(t)]);
        ++expected[size_t(t)];
    }
}

QTEST_GUILESS_MAIN(TestProbeLog)
#include "tst_probelog.moc"
