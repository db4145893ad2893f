/*
 * Checks two readers that turn text into UTC time: a strict one giving milliseconds, with 0 for a
 * refusal, and a wider one giving a QDateTime. Each table feeds the test named like it, and both
 * tests call both readers, so a change to one form shows up against the other. The rows centre on
 * an hour that local time skips, which only tells something in a zone with that gap, so the zone
 * is checked before any row runs.
 */
#include "utctext.h"

#include <QtTest>

class TestUtcText : public QObject
{
    Q_OBJECT

private slots:
    // A failure here stops the whole run. On a machine set to UTC, a reader that wrongly went
    // through local time would pass every row.
    void initTestCase()
    {
        // The rows below are about a zone with summer time; make sure the run has one.
        QVERIFY2(!QDateTime(QDate(2026, 3, 29), QTime(2, 30), Qt::LocalTime).isValid(),
                 "TZ must be a zone that skips 02:00-02:59 on 29 March 2026 (Europe/Berlin)");
    }

    void read_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("msecs"); // 0: not a time

        const qint64 skipped = QDateTime(QDate(2026, 3, 29), QTime(2, 30, 15, 250), Qt::UTC).toMSecsSinceEpoch();
        const qint64 summer = QDateTime(QDate(2026, 6, 1), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("skipped hour, ms") << "2026-03-29T02:30:15.250" << skipped;
        QTest::newRow("skipped hour, space") << "2026-03-29 02:30:15.250" << skipped;
        // skipped includes 250 ms, so texts without a fraction expect 250 less.
        QTest::newRow("skipped hour, no ms") << "2026-03-29T02:30:15" << skipped - 250;
        QTest::newRow("SQLite's form") << "2026-03-29 02:30:15" << skipped - 250;
        QTest::newRow("summer, padded") << "  2026-06-01T08:00:00.000\n" << summer;
        // Written as a number, this and the leap day do not rely on QDateTime for the expected
        // value.
        QTest::newRow("first instant of a year") << "2027-01-01T00:00:00.000" << qint64(1798761600000);
        QTest::newRow("leap day") << "2028-02-29T23:59:59.999" << qint64(1835481599999);
        QTest::newRow("no leap day") << "2026-02-29T10:00:00.000" << qint64(0);
        QTest::newRow("hour 24") << "2026-06-01T24:00:00.000" << qint64(0);
        QTest::newRow("letters") << "2026-06-0xT08:00:00.000" << qint64(0);
        QTest::newRow("short ms") << "2026-06-01T08:00:00.5" << qint64(0);
        QTest::newRow("other separator") << "2026-06-01_08:00:00.000" << qint64(0);
        QTest::newRow("year 0") << "0000-06-01T08:00:00.000" << qint64(0);
        // "-001" is as wide as a four-digit year, so all separators sit in their usual places and
        // only the sign gives it away.
        QTest::newRow("negative year") << "-001-06-01T08:00:00.000" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("column default") << "0" << qint64(0);
    }

    void read()
    {
        QFETCH(QString, text);
        QFETCH(qint64, msecs);
        QCOMPARE(UtcText::toMSecs(text), msecs);
        // The wider reader takes what Qt's ISO reader takes besides (hour 24, short fractions).
        if (msecs != 0) {
            const QDateTime dt = UtcText::toDateTime(text);
            QCOMPARE(dt.toMSecsSinceEpoch(), msecs);
            QCOMPARE(dt.timeSpec(), Qt::UTC);
        }
    }

    // Texts that came from elsewhere (a remote service, a dialog) may carry a zone or leave out
    // the seconds; without a mark they are UTC too.
    void readOtherShapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: not a time

        const QDateTime skipped(QDate(2026, 3, 29), QTime(2, 30), Qt::UTC);
        QTest::newRow("minutes, skipped hour") << "2026-03-29T02:30" << skipped;
        QTest::newRow("minutes, space") << "2026-03-29 02:30" << skipped;
        QTest::newRow("Z") << "2026-03-29T02:30:00Z" << skipped;
        QTest::newRow("Z, ms") << "2026-03-29T02:30:00.000Z" << skipped;
        // 05:30 at three hours ahead of UTC is 02:30 UTC, the same instant as the rows above.
        QTest::newRow("offset") << "2026-03-29T05:30:00+03:00" << skipped;
        QTest::newRow("date alone") << "2026-03-29" << QDateTime(QDate(2026, 3, 29), QTime(0, 0), Qt::UTC);
        QTest::newRow("minutes, bad separator") << "2026-03-29x02:30" << QDateTime();
        QTest::newRow("no such day") << "2026-02-30T10:00" << QDateTime();
        QTest::newRow("words") << "yesterday" << QDateTime();
    }

    void readOtherShapes()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const QDateTime dt = UtcText::toDateTime(text);
        // Validity is compared first, so a wrongly accepted text fails here and the value checks
        // run only for real times.
        QCOMPARE(dt.isValid(), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(dt, expected);
            // QDateTime's == compares instants, so a result in local time or with an offset would
            // pass the line above.
            QCOMPARE(dt.timeSpec(), Qt::UTC);
        }
        // Holds for the valid rows too: a missing seconds field, a "Z" or an offset is enough for
        // the strict reader to refuse.
        QCOMPARE(UtcText::toMSecs(text), qint64(0)); // the stored form only
    }
};

QTEST_GUILESS_MAIN(TestUtcText)
#include "tst_utctext.moc"
