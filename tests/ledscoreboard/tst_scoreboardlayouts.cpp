// The boards' texts, time formats and results pages, and the controller's queue with a
// board that acknowledges every command at once.
#include "abstractscoreboardcontroller.h"
#include "lapvaneclock.h"
#include "scoreboardformat.h"
#include "scoreboardlayouts.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTextCodec>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>

using namespace ScoreboardFormat;

namespace {

// Lap times are in milliseconds and carry the number in their last digits. Car 9 gets 30009 and
// 31009, which the pages print as 30.00 and 31.00.
QJsonObject competitor(int i, int laps = 10)
{
    return {{"num", QString::number(i)},
            {"laps", double(laps)},
            {"bestLapTime", 30000 + i},
            {"lastLapTime", 31000 + i},
            {"raceDiff", 0.0},
            {"qualDiff", 0.0}};
}

// Competitors are added in order, so a car's number is also its position. The default race id
// matters for type 145: with -1 and a running state that board shows the lap feed, with 5 it shows
// positions.
QJsonObject resultsOf(int count, int raceId = 5)
{
    QJsonArray results;
    for (int i = 1; i <= count; ++i)
        results.append(competitor(i));
    return {{"results", results}, {"raceId", raceId}, {"runState", "running"}, {"sortMode", 0}};
}

// The prefix is cut off by length without being compared, so a test that cares about it checks it
// separately. Rows end in "\r\n" except the last, so the split leaves a "\r" on the others.
QList<QByteArray> rowsOf(const QByteArray &page, const QByteArray &prefix)
{
    return page.mid(prefix.size()).split('\n');
}

// Position printed at the start of a row of types 144, 145, 146 ("%2d.").
int positionOf(const QByteArray &row)
{
    // Two characters are enough for the positions used here: " 9." gives 9 and "21." gives 21. A
    // blank row gives 0, which no expected position equals.
    return row.left(2).trimmed().toInt();
}

QByteArray cp1251(const QString &text)
{
    // This encoding spends one byte on a Cyrillic letter, so the length of a name in characters is
    // also its length in the command.
    return QTextCodec::codecForName("windows-1251")->fromUnicode(text);
}

} // namespace

// A board that takes every command at once: records it and acknowledges it.
class QuickBoard : public QObject
{
    Q_OBJECT
public:
    explicit QuickBoard(const QString &announcement)
        : controller(new AbstractScoreboardController(QStringLiteral("x")))
    {
        // Controller and board live in one thread, so take() runs directly inside the controller's
        // emit.
        connect(controller.get(), &AbstractScoreboardController::sendToScoreboard, this, &QuickBoard::take);
        // The announcement is posted, not called, so it is handled once the event loop runs. Calls
        // posted later through call() come after it, which means the controller knows the board
        // type before it sees them.
        QMetaObject::invokeMethod(controller.get(), "scoreboardAnswerReceived", Qt::QueuedConnection,
                                  Q_ARG(QString, announcement));
    }

    // Queued invocation copies the arguments, so the objects behind Q_ARG need to live only until
    // this call returns. Nothing reaches the controller until the test spins the event loop, for
    // example in a QTRY macro.
    template<typename... Args>
    void call(const char *slot, Args... args)
    {
        QMetaObject::invokeMethod(controller.get(), slot, Qt::QueuedConnection, args...);
    }

    std::unique_ptr<AbstractScoreboardController> controller;
    QList<QByteArray> commands;
    // Runs parallel to commands: entry i is the arrival of command i in milliseconds since the
    // first command.
    QList<qint64> times;
    QElapsedTimer clock;

private Q_SLOTS:
    void take(QByteArray data, QString)
    {
        // The first command starts the clock, so times before it, such as the wait for the
        // announcement, are not counted.
        if (!clock.isValid())
            clock.start();
        commands.append(data);
        times.append(clock.elapsed());
        // Brightness gets no acknowledgement, so the controller's queue has to move on from it by
        // itself. For the rest the answer is posted, so the controller finishes its emit before it
        // handles the reply.
        if (!data.startsWith("SCOREBOARD:BRIGHT"))
            QMetaObject::invokeMethod(controller.get(), "scoreboardAnswerReceived", Qt::QueuedConnection,
                                      Q_ARG(QString, QStringLiteral("SCOREBOARD:ACK")));
    }
};

class TestScoreboardLayouts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this after each test function and each data row, so the clock fixed in the start
    // signal test does not leak into the next one.
    void cleanup() { LapvaneClock::reset(); }

    void timeFormats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("ms");
        QTest::addColumn<QByteArray>("text");
        // The literal is split after \x03 because a hex escape takes in every hex digit that
        // follows; "\x0300" would be read as one character.
        QTest::newRow("lap 0") << "lap" << 0 << QByteArray(" \x03" "00.00");
        QTest::newRow("lap 59999") << "lap" << 59999 << QByteArray(" \x03" "59.99");
        QTest::newRow("lap 60000") << "lap" << 60000 << QByteArray("1:00.00");
        // Lap texts stay seven bytes wide, so digits are given up as the minutes grow: 754321 ms
        // is 12:34.321 and keeps tenths, 6000000 ms is 100 minutes and keeps none. 70000000 ms is
        // over 1166 minutes and stops at 999:59.
        QTest::newRow("lap 754321") << "lap" << 754321 << QByteArray("12:34.3");
        QTest::newRow("lap 6000000") << "lap" << 6000000 << QByteArray("100:00\x03");
        QTest::newRow("lap 70000000") << "lap" << 70000000 << QByteArray("999:59\x03");
        QTest::newRow("minutes 65432") << "minutes" << 65432 << QByteArray("1:05.43");
        // 700000 ms is 11:40, more than the single minute digit can hold, so the text stops at its
        // largest value.
        QTest::newRow("minutes 700000") << "minutes" << 700000 << QByteArray("9:59.99");
        QTest::newRow("short 42123") << "short" << 42123 << QByteArray("42.12");
        // The short format rounds where the lap format cuts: 59.996 s becomes 60.00, while lap
        // 59999 stays 59.99.
        QTest::newRow("short 59996 carries") << "short" << 59996 << QByteArray("60.00");
        QTest::newRow("short 99994") << "short" << 99994 << QByteArray("99.99");
        // Rounded to hundredths this would be 100.00, one character too many, so from 99995 ms on
        // the format changes to tenths.
        QTest::newRow("short 99995 tenths") << "short" << 99995 << QByteArray("100.0");
        QTest::newRow("short 123456") << "short" << 123456 << QByteArray("123.5");
        QTest::newRow("short 123960 carries") << "short" << 123960 << QByteArray("124.0");
        QTest::newRow("short 2000000") << "short" << 2000000 << QByteArray("999.9");
        QTest::newRow("gap 0") << "gap" << 0 << QByteArray("   \x03  ");
        QTest::newRow("gap 1234") << "gap" << 1234 << QByteArray("+01.23");
        QTest::newRow("gap 150000") << "gap" << 150000 << QByteArray("+99.99");
        // A negative gap counts laps, not milliseconds, so -3 means three laps behind. The count
        // stops at 99, just as a time gap stops at 99.99 s, and both kinds fill six bytes.
        QTest::newRow("gap -3") << "gap" << -3 << QByteArray("+3 \x03L ");
        QTest::newRow("gap -150") << "gap" << -150 << QByteArray("+99\x03L ");
    }

    void timeFormats()
    {
        QFETCH(QString, format);
        QFETCH(int, ms);
        QFETCH(QByteArray, text);
        QByteArray got;
        if (format == QLatin1String("lap"))
            got = formatLapTime(ms);
        else if (format == QLatin1String("minutes"))
            got = formatLapTimeMinutes(ms);
        else if (format == QLatin1String("short"))
            got = formatShortLapTime(ms);
        else
            got = formatGap(ms);
        QCOMPARE(got, text);
        // The width is checked on its own so that a row added with a wrong expected text of
        // another length still fails.
        if (format == QLatin1String("short"))
            QCOMPARE(got.size(), 5);
    }

    // A row tests either the clock or the laps to go, and -1 marks the one not in use. An empty
    // command means that the board type shows nothing for that value.
    void runTimeAndLaps_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("lapsToGo");
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("123 4000 s") << 123 << 4000 << -1 << QByteArray("SCOREBOARD:TEXTOUT,0,113,3,16, 1:06:40");
        QTest::newRow("123 3725 s") << 123 << 3725 << -1 << QByteArray("SCOREBOARD:TEXTOUT,0,113,3,16, 1:02:05");
        // Type 103 has no hours field, so 3725 s reads 62:05. 7000 s would be 116:40 and is held
        // at 99:59.
        QTest::newRow("103 7000 s") << 103 << 7000 << -1 << QByteArray("SCOREBOARD:TEXTOUT,0,98,3,16,99:59");
        QTest::newRow("103 3725 s") << 103 << 3725 << -1 << QByteArray("SCOREBOARD:TEXTOUT,0,98,3,16,62:05");
        // 400000 s is more than 111 hours, so the text stays at the largest value that fits two
        // hour digits.
        QTest::newRow("125 limit") << 125 << 400000 << -1 << QByteArray("SCOREBOARD:TEXTOUT,0,209,3,16,99:59:59");
        QTest::newRow("108 clock") << 108 << 61 << -1
                                   << QByteArray("SCOREBOARD:TEXTOUT,0,47,0,14,RUNTIM\x01" "E \x05" "00:01:01\r\n");
        QTest::newRow("145 none") << 145 << 61 << -1 << QByteArray();
        QTest::newRow("146 7 laps") << 146 << -1 << 7 << QByteArray("SCOREBOARD:TEXTOUT,0,177,3,16,    7  ");
        QTest::newRow("103 12 laps") << 103 << -1 << 12 << QByteArray("SCOREBOARD:TEXTOUT,0,94,3,16,  12");
        QTest::newRow("108 laps none") << 108 << -1 << 12 << QByteArray();
        QTest::newRow("143 laps") << 143 << -1 << 3 << QByteArray("SCOREBOARD:TEXTOUT:FONT,0,0,0,25,8,    3  ");
        QTest::newRow("143 clock") << 143 << 3725 << -1 << QByteArray("SCOREBOARD:TEXTOUT:FONT,0,3,0,25,8,01:02:05");
    }

    void runTimeAndLaps()
    {
        QFETCH(int, type);
        QFETCH(int, seconds);
        QFETCH(int, lapsToGo);
        QFETCH(QByteArray, command);
        ScoreboardLayouts layouts;
        // The elapsed time is above zero on purpose: type 143 returns no laps command for a run
        // whose elapsed time is 0.
        if (lapsToGo >= 0)
            QCOMPARE(layouts.lapsToGo(type, {{"lapsToGo", double(lapsToGo)}, {"timeElapsed", 1000.0}}), command);
        else
            QCOMPARE(layouts.runTime(type, seconds), command);
    }

    void type143_runNameAndHold()
    {
        ScoreboardLayouts layouts;
        // A run outside a race (raceId -1) that waits for the first passing gets its name on the
        // board, with its length as suffix: 900 s becomes 15 minutes. The name is upper-cased and
        // the number sign turns into a space, hence the two spaces before the 4.
        const QJsonObject run{{"runName", "Заезд №4"}, {"raceId", -1},        {"finishType", 1},
                              {"finishParam", 900},     {"waitFirstPassing", true}, {"flagState", "green"}};
        QCOMPARE(layouts.startRun(143, run),
                 QByteArray("SCOREBOARD:TEXTOUTCLR:FONT,0,0,4,25,12,") + cp1251(QStringLiteral("ЗАЕЗД  4 - 15 мин.")));
        QVERIFY(layouts.startHold);
        // The name stays while the clock shows the full time, then a clear takes it away.
        QCOMPARE(layouts.runTime(143, 900), QByteArray());
        // The first changed second is spent on the clear, so 14:59 is not drawn and the clock text
        // begins at 898 s, which is 14:58.
        QCOMPARE(layouts.runTime(143, 899), QByteArray("SCOREBOARD:CLEAR"));
        QCOMPARE(layouts.runTime(143, 898), QByteArray("SCOREBOARD:TEXTOUT:FONT,0,3,0,25,8,00:14:58"));

        QJsonObject byLaps = run;
        // Finish type 2 reads the same parameter as laps, so 12 is printed as it is and not
        // divided by 60.
        byLaps.insert("finishType", 2);
        byLaps.insert("finishParam", 12);
        QVERIFY(layouts.startRun(143, byLaps).endsWith(cp1251(QStringLiteral(" - 12 кр."))));
        QJsonObject ofRace = run;
        // With a real race id the name has no length suffix, although the finish fields are still
        // there, and it is placed at -25 instead of 25.
        ofRace.insert("raceId", 3);
        QCOMPARE(layouts.startRun(143, ofRace),
                 QByteArray("SCOREBOARD:TEXTOUTCLR:FONT,0,0,4,-25,12,") + cp1251(QStringLiteral("ЗАЕЗД  4")));
        QJsonObject started = run;
        // A run that does not wait for the first passing is already going: the board gets its
        // start signal instead of a name, and the hold left by the earlier calls is dropped.
        started.insert("waitFirstPassing", false);
        QCOMPARE(layouts.startRun(143, started), QByteArray("SCOREBOARD:MAKESTART"));
        QVERIFY(!layouts.startHold);

        // A name that would overflow the board's 512-byte line is cut; the suffix stays.
        QJsonObject longName = run;
        // The letter is already a capital and takes one byte, so 600 of them exceed the limit by
        // themselves. The command must come out at exactly the maximum with the suffix whole, so
        // the cut falls on the name.
        longName.insert("runName", QString(600, QChar(0x0416)));
        const QByteArray cut = layouts.startRun(143, longName);
        QCOMPARE(cut.size(), ScoreboardLayouts::maxCommandBytes);
        QVERIFY(cut.endsWith(cp1251(QStringLiteral(" - 15 мин."))));
    }

    void type143_startSignalsNeedSerial15()
    {
        ScoreboardLayouts layouts;
        const QJsonObject standing{{"startVariant", "STANDING_START"}};
        QCOMPARE(layouts.startLights(143, standing, 15), QByteArray("SCOREBOARD:MAKESTART"));
        // Serial, board type and start variant must all fit: changing the serial to 16, the type
        // to 146 or leaving out the variant each gives no command.
        QCOMPARE(layouts.startLights(143, standing, 16), QByteArray());
        QCOMPARE(layouts.startLights(146, standing, 15), QByteArray());
        QCOMPARE(layouts.startLights(143, {}, 15), QByteArray());
        QCOMPARE(layouts.startLights(143, {{"startVariant", "ROLLING_START"}}, 15), QByteArray("SCOREBOARD:MAKESTOP"));
        // The time is fixed before the start signal so that the pause after it can be tested
        // without waiting.
        LapvaneClock::setFixed(1000000);
        QCOMPARE(layouts.startLights(143, {{"startVariant", "ROLLING_START_GO"}}, 15),
                 QByteArray("SCOREBOARD:MAKESTART2"));
        // The same payload is refused right after the start signal and accepted five seconds
        // later, so the pause depends on the clock and not on the elapsed time alone. In between,
        // an elapsed time of 0 is still refused.
        QCOMPARE(layouts.lapsToGo(143, {{"lapsToGo", 5}, {"timeElapsed", 3000.0}}), QByteArray());
        LapvaneClock::advance(5000);
        QCOMPARE(layouts.lapsToGo(143, {{"lapsToGo", 5}, {"timeElapsed", 0.0}}), QByteArray());
        QCOMPARE(layouts.lapsToGo(143, {{"lapsToGo", 5}, {"timeElapsed", 3000.0}}),
                 QByteArray("SCOREBOARD:TEXTOUT:FONT,0,0,0,25,8,    5  "));
    }

    void pages146_followTheStep()
    {
        ScoreboardLayouts layouts;
        const QByteArray prefix("SCOREBOARD:TEXTOUT,0,0,3,16,");
        const QJsonObject results = resultsOf(11);
        // Eleven results at eight rows make two pages, so step 1 begins at position 9 and step 2
        // wraps round to the first page.
        const int firstPosition[] = {1, 9, 1};
        for (int step = 0; step < 3; ++step) {
            const QList<QByteArray> rows = rowsOf(layouts.resultsPage(146, results, step, 1), prefix);
            QCOMPARE(rows.size(), 8);
            QCOMPARE(positionOf(rows.first()), firstPosition[step]);
        }
        const QByteArray page = layouts.resultsPage(146, results, 1, 1);
        QVERIFY(page.startsWith(prefix));
        QVERIFY(page.endsWith(QByteArray(26, ' ')));
        const QList<QByteArray> rows = rowsOf(page, prefix);
        // Positions 9 to 11 fill three rows. The other five are sent as spaces, since this command
        // carries no clear and the previous page's text would otherwise stay on the board.
        for (int r = 3; r < 8; ++r)
            QCOMPARE(rows.at(r), QByteArray(26, ' ') + (r < 7 ? "\r" : ""));
        QCOMPARE(rows.at(0), QByteArray(" 9.\x04 9 \x02 \x03" "30.00 \x02 \x03" "31.00\x05 10\r"));
    }

    void pages158_andUnpaged103()
    {
        ScoreboardLayouts layouts;
        const QByteArray prefix("SCOREBOARD:TEXTOUT,0,0,3,16,");
        // The second board at step 3 shows twelve rows, from position 7 to 18 of the 20.
        const QList<QByteArray> rows = rowsOf(layouts.resultsPage(158, resultsOf(20), 3, 2), prefix);
        QCOMPARE(rows.size(), 12);
        QCOMPARE(rows.first().left(3), QByteArray(" 7."));
        QCOMPARE(rows.last().left(3), QByteArray("18."));

        QJsonObject three = resultsOf(3);
        // toArray() returns a copy, so the changed list has to be put back into the object.
        QJsonArray list = three.value("results").toArray();
        list[0] = competitor(1, 150);
        three.insert("results", list);
        const QByteArray prefix103("SCOREBOARD:TEXTOUT,0,0,19,16,");
        const QList<QByteArray> rows103 = rowsOf(layouts.resultsPage(103, three, 0, 1), prefix103);
        QCOMPARE(rows103.size(), 10);
        // Laps have two digits on this board, so 150 is shown as 99. Three results still give ten
        // rows, the unused ones blank.
        QCOMPARE(rows103.first(), QByteArray("1   1\x06" "30.00\x06" "31.00\x06" "99\r"));
        QCOMPARE(rows103.at(5), QByteArray(26, ' ') + "\r");
    }

    void page108_isUtf8WithItsHeader()
    {
        ScoreboardLayouts layouts;
        QJsonObject results = resultsOf(2);
        results.insert("sortMode", 1);
        QJsonArray list = results.value("results").toArray();
        QJsonObject behind = list[1].toObject();
        // A negative difference is a number of laps and a positive one is milliseconds. qualDiff
        // stays 0 for both cars, so the printed values can come only from raceDiff.
        behind.insert("raceDiff", -2.0);
        list[1] = behind;
        QJsonObject ahead = list[0].toObject();
        ahead.insert("raceDiff", 12345.0);
        list[0] = ahead;
        results.insert("results", list);
        const QByteArray page = layouts.resultsPage(108, results, 0, 1);
        // The two bytes after N are one character in UTF-8, which shows that this page is not
        // encoded in windows-1251 like the run names of type 143.
        QVERIFY(page.startsWith("SCOREBOARD:TEXTOUT,0,0,14,14,   N\xC2\xB9 LAST  \x06LAPS  \x01" "DIFF\r\n"));
        // 12345 ms is printed as +12.35, so the difference is rounded, while the lap time of 31001
        // ms is cut to 0:31.00.
        QVERIFY(page.contains(" 1  1 0:31.00 \x05 10 +12.35\r\n"));
        QVERIFY(page.contains(" 2  2 0:31.00 \x05 10 +2 \x03KP\r\n"));
    }

    void lapFeed145_newestLapFirstAndSplitByNode()
    {
        ScoreboardLayouts layouts;
        QJsonArray results;
        for (int i = 1; i <= 4; ++i) {
            QJsonObject c = competitor(i);
            QJsonArray laps;
            // Timestamps grow with the lap first and the car second, from 101 to 304. The newest
            // five are lap 3 of cars 4, 3, 2, 1 and then lap 2 of car 4.
            for (int lap = 1; lap <= 3; ++lap)
                laps.append(QJsonObject{{"lapNum", lap}, {"lapTime", 40000 + lap}, {"lapTimestamp", double(lap * 100 + i)}});
            c.insert("lapsList", laps);
            results.append(c);
        }
        const QJsonObject payload{{"results", results}, {"raceId", -1}, {"runState", "running"}};
        const QByteArray prefix("SCOREBOARD:TEXTOUTCLR,0,0,3,16,");
        const QList<QByteArray> node1 = rowsOf(layouts.resultsPage(145, payload, 0, 1), prefix);
        const QList<QByteArray> node2 = rowsOf(layouts.resultsPage(145, payload, 0, 2), prefix);
        // The arrow marks the newest lap, so it belongs to the first board alone. The row shows
        // the car's best lap, then the time and number of this lap.
        QCOMPARE(node1.first(), QByteArray("->\x03\x04 4 \x02 \x03" "30.00 \x02 \x03" "40.00\x05  3\r"));
        QCOMPARE(node1.at(1).left(6), QByteArray("  \x03\x04 3"));
        QVERIFY(!node2.join().contains("->"));
        QCOMPARE(node2.first().left(6), QByteArray("  \x03\x04 3")); // the sixth newest lap

        QJsonObject finished = payload;
        // Once the run has finished the same payload gives positions instead of laps, five to a
        // board.
        finished.insert("runState", "finished");
        const QList<QByteArray> pageRows = rowsOf(layouts.resultsPage(145, finished, 0, 1), prefix);
        QCOMPARE(pageRows.size(), 5);
        QVERIFY(pageRows.first().startsWith(" 1.\x04 1 "));
    }

    // Long lists are read only at their newest end when they are newest first or oldest first;
    // any other order is read whole. Every case must give the field's ten newest laps, newest first.
    void lapFeed145_longListsInAnyOrder_data()
    {
        QTest::addColumn<QString>("orders");
        QTest::newRow("newest first") << "nnn";
        QTest::newRow("oldest first") << "ooo";
        QTest::newRow("mixed, one shuffled") << "nos";
    }

    void lapFeed145_longListsInAnyOrder()
    {
        QFETCH(QString, orders);
        ScoreboardLayouts layouts;
        QJsonArray results;
        QVector<QPair<qint64, QByteArray>> all; // timestamp, "num/lapNum"
        for (int i = 0; i < orders.size(); ++i) {
            const int num = i + 1;
            QVector<int> laps(40);
            std::iota(laps.begin(), laps.end(), 1);
            const QChar order = orders.at(i);
            // The laps start out ascending, so the letter o needs no branch. The generator has a
            // fixed seed, which keeps the shuffled case repeatable.
            if (order == 'n')
                std::reverse(laps.begin(), laps.end());
            else if (order == 's')
                std::shuffle(laps.begin(), laps.end(), std::mt19937(7));
            QJsonArray list;
            for (int lap : laps) {
                // No two timestamps are equal, so the expected order has no ties. With 40 laps for
                // each of three cars the ten newest are laps 40, 39 and 38 of all three and lap 37
                // of car 3.
                const qint64 ts = lap * 1000 + num * 10;
                list.append(QJsonObject{{"lapNum", lap}, {"lapTime", 40000 + lap}, {"lapTimestamp", double(ts)}});
                all.append({ts, QByteArray::number(num) + '/' + QByteArray::number(lap)});
            }
            QJsonObject c = competitor(num);
            c.insert("lapsList", list);
            results.append(c);
        }
        std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        const QJsonObject payload{{"results", results}, {"raceId", -1}, {"runState", "running"}};
        const QByteArray prefix("SCOREBOARD:TEXTOUTCLR,0,0,3,16,");
        QList<QByteArray> shown;
        for (int node = 1; node <= 2; ++node) {
            for (const QByteArray &row : rowsOf(layouts.resultsPage(145, payload, 0, node), prefix)) {
                // The car number sits after two marker characters and two control bytes; the lap
                // number is the three characters behind \x05.
                const int lapAt = row.indexOf('\x05');
                shown.append(row.mid(4, 2).trimmed() + '/' + row.mid(lapAt + 1, 3).trimmed());
            }
        }
        QList<QByteArray> expected;
        for (int r = 0; r < 10; ++r)
            expected.append(all.at(r).second);
        QCOMPARE(shown, expected);
    }

    void pages145_twoBoardsShareAPage()
    {
        ScoreboardLayouts layouts;
        const QByteArray prefix("SCOREBOARD:TEXTOUTCLR,0,0,3,16,");
        // Two boards of five rows show ten positions per step, so 25 results make three pages.
        // Step 2 starts at 21, and step 3 is the first page again, where the second board starts
        // at 6.
        const QJsonObject results = resultsOf(25);
        QCOMPARE(positionOf(rowsOf(layouts.resultsPage(145, results, 0, 1), prefix).first()), 1);
        QCOMPARE(positionOf(rowsOf(layouts.resultsPage(145, results, 0, 2), prefix).first()), 6);
        QCOMPARE(positionOf(rowsOf(layouts.resultsPage(145, results, 2, 1), prefix).first()), 21);
        QCOMPARE(positionOf(rowsOf(layouts.resultsPage(145, results, 3, 2), prefix).first()), 6);
    }

    void finishFlag_holdsResultsUntilTheNextRunStart()
    {
        QuickBoard board(QStringLiteral("SCOREBOARD:103:1:1"));
        const QJsonObject results = resultsOf(3);
        const QJsonObject finished{{"runState", "finished"}, {"finishType", "finishNone"}};
        const QJsonObject running{{"runState", "running"}, {"timeElapsed", 1000.0}};
        board.call("setRuntime", Q_ARG(QJsonObject, running));
        board.call("setRuntime", Q_ARG(QJsonObject, finished));
        // The repeated finish must not send a second stop command.
        board.call("setRuntime", Q_ARG(QJsonObject, finished));
        board.call("refreshRunResults", Q_ARG(QJsonObject, results), Q_ARG(int, 0));
        board.call("cycleResults", Q_ARG(int, 1), Q_ARG(QJsonObject, results));
        // Brightness is posted last and serves as an end mark: when it arrives, the two results
        // calls before it have been handled, and the exact list shows that they sent nothing. The
        // value 99 is limited to 16.
        board.call("setBrightness", Q_ARG(int, 99));
        QTRY_VERIFY_WITH_TIMEOUT(board.commands.contains("SCOREBOARD:BRIGHT:16"), 10000);
        QCOMPARE(board.commands, (QList<QByteArray>{"SCOREBOARD:TEXTOUT,0,98,3,16,00:01", "SCOREBOARD:MAKESTOP",
                                                    "SCOREBOARD:BRIGHT:16"}));

        // The start releases the results; the board gets nothing for 7 s after its start.
        const QJsonObject start{{"raceId", -1}};
        board.call("startNewRun", Q_ARG(QJsonObject, start));
        // These results are posted together with the start, so they must be kept through the pause
        // and sent after it, not dropped. The 15 s timeout leaves room for the 7 s.
        board.call("refreshRunResults", Q_ARG(QJsonObject, results), Q_ARG(int, 0));
        QTRY_VERIFY_WITH_TIMEOUT(board.commands.size() == 5, 15000);
        QCOMPARE(board.commands.at(3), QByteArray("SCOREBOARD:MAKESTART"));
        QVERIFY(board.commands.at(4).startsWith("SCOREBOARD:TEXTOUT,0,0,19,16,1   1"));
        QVERIFY2(board.times.at(4) - board.times.at(3) >= 7000, qPrintable(QString::number(board.times.at(4) - board.times.at(3))));
    }

    void commandsBeforeTheAnnouncement_waitOnePerTag()
    {
        // Until the board has told its type nothing goes out; the brightness at the head then
        // ends the first pass and the video command follows with the next one queued.
        QuickBoard board(QStringLiteral("SCOREBOARD:not a board"));
        // Two values of the same kind wait in one place, so 6 replaces 5 before the board type is
        // known.
        board.call("setBrightness", Q_ARG(int, 5));
        board.call("setBrightness", Q_ARG(int, 6));
        board.call("scoreboardAnswerReceived", Q_ARG(QString, QStringLiteral("SCOREBOARD:147")));
        const QJsonObject play{{"command", "PLAY"}};
        board.call("videoControl", Q_ARG(QJsonObject, play));
        // The exact comparison also requires that PLAY is still waiting at this moment. STOP then
        // takes its place, and PLAY does not reach the board.
        QTRY_COMPARE_WITH_TIMEOUT(board.commands, QList<QByteArray>{"SCOREBOARD:BRIGHT:6"}, 5000);
        const QJsonObject stop{{"command", "STOP"}};
        board.call("videoControl", Q_ARG(QJsonObject, stop));
        QTRY_COMPARE_WITH_TIMEOUT(board.commands,
                                  (QList<QByteArray>{"SCOREBOARD:BRIGHT:6", "SCOREBOARD:PLAYVIDEO:STOP"}), 5000);
    }
};

// The queued calls and timers need an event loop but no display, so a core application is enough.
// The moc include below is needed because both Q_OBJECT classes are defined in this source file.
QTEST_GUILESS_MAIN(TestScoreboardLayouts)
#include "tst_scoreboardlayouts.moc"
