/*
 * Checks the text functions that turn milliseconds into lap times, gaps and race clock strings,
 * and the English translation catalogue that goes with them. Most tests come in pairs: a slot with
 * the _data suffix fills a table of inputs and expected texts, and the slot of the same name runs
 * once per row and compares the function's result with that text. Two tests load the built
 * translation file instead, one by installing it in the application and one by querying it
 * directly. The expected strings are the specification here, so a change in padding, rounding or
 * sign handling shows up as a failing named row.
 */
#include "timeformat.h"

#include <QCoreApplication>
#include <QTranslator>
#include <QtTest>

class TimeFormatTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots as tests and calls the matching _data slot first, so the two
    // names must stay in step.
    void lapTime_data();
    void lapTime();
    void gap_data();
    void gap();
    void gap_englishSuffixesInCallersContext();
    void englishTranslation_coversModelTexts_data();
    void englishTranslation_coversModelTexts();
    void timePrecision_data();
    void timePrecision();
    void timeDigits_data();
    void timeDigits();
};

void TimeFormatTest::lapTime_data()
{
    QTest::addColumn<int>("msecs");
    QTest::addColumn<QString>("text");
    // Zero and negative times count as no time and give an empty text, not "00.000".
    QTest::newRow("zero") << 0 << QString();
    QTest::newRow("negative") << -5 << QString();
    QTest::newRow("1 ms") << 1 << "00.001";
    QTest::newRow("5.007 s") << 5007 << "05.007";
    QTest::newRow("5.123 s") << 5123 << "05.123";
    QTest::newRow("below a minute") << 59999 << "59.999";
    // Minutes and seconds are padded to two digits, and the minutes field appears only from 60000
    // ms on.
    QTest::newRow("one minute") << 60000 << "01:00.000";
    QTest::newRow("61.234 s") << 61234 << "01:01.234";
    QTest::newRow("below an hour") << 3599999 << "59:59.999";
    QTest::newRow("one hour") << 3600000 << "1:00:00.000";
    // 3723004 ms is 3600000 (1 h) + 120000 (2 min) + 3004 (3.004 s). The hour is not padded, the
    // fields after it are.
    QTest::newRow("1:02:03.004") << 3723004 << "1:02:03.004";
    QTest::newRow("1:02:05.123") << 3725123 << "1:02:05.123";
    // 2147483647 ms is 596 h, 31 min and 23.647 s; the hours keep counting past 24.
    QTest::newRow("int max, no day field") << std::numeric_limits<int>::max() << "596:31:23.647";
}

void TimeFormatTest::lapTime()
{
    QFETCH(int, msecs);
    QFETCH(QString, text);
    QCOMPARE(formatLapTime(msecs), text);
}

void TimeFormatTest::gap_data()
{
    // One int carries three kinds of gap: positive is time in ms, -1 to -99999 is a number of
    // laps, and from -100000 down it is sectors in units of 100000.
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("text");
    QTest::newRow("time") << 1500 << "+01.500";
    QTest::newRow("none") << 0 << QString();
    QTest::newRow("one lap") << -1 << "+1 кр.";
    QTest::newRow("two laps") << -2 << "+2 кр.";
    QTest::newRow("most laps") << -99999 << "+99999 кр.";
    QTest::newRow("one sector") << -100000 << "+1 сект.";
    // Integer division drops the remainder: 199999 / 100000 gives 1 sector, just as 300001 gives
    // 3.
    QTest::newRow("one sector, truncated") << -199999 << "+1 сект.";
    QTest::newRow("three sectors") << -300001 << "+3 сект.";
}

void TimeFormatTest::gap()
{
    QFETCH(int, gap);
    QFETCH(QString, text);
    QCOMPARE(formatGap(gap), text);
    // With no translator installed both calls fall back to the Russian source text, so the context
    // argument must not change the result.
    QCOMPARE(formatGap(gap, "RaceRunResultsModel"), text);
}

void TimeFormatTest::gap_englishSuffixesInCallersContext()
{
    QTranslator translator;
    QVERIFY2(translator.load(QStringLiteral(LAPVANE_BIN_DIR "/translations/lapvane_en.qm")),
             "the English translation must be built");
    // The suffix is looked up at the time of the call, so the translator has to be installed
    // before formatGap runs.
    QCoreApplication::installTranslator(&translator);
    const QString laps = formatGap(-2, "RaceRunResultsModel");
    const QString sectors = formatGap(-100000, "RaceRunResultsModel");
    const QString time = formatGap(1500, "RaceRunResultsModel");
    // The texts are already collected, so the checks run with the application back in its
    // untranslated state.
    QCoreApplication::removeTranslator(&translator);
    // The number must survive translation while the Russian suffix disappears; the exact English
    // wording is left open.
    QVERIFY(laps.startsWith("+2 "));
    QVERIFY(!laps.contains(QStringLiteral("кр.")));
    QVERIFY(sectors.startsWith("+1 "));
    QVERIFY(!sectors.contains(QStringLiteral("сект.")));
    QCOMPARE(time, QStringLiteral("+01.500"));
}

void TimeFormatTest::englishTranslation_coversModelTexts_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    // The source text is the lookup key, so it must match the catalogue character by character,
    // line break included.
    QTest::newRow("results header on two lines") << "RaceRunResultsModel" << "Кол-во\nкругов";
    QTest::newRow("results points") << "RaceRunResultsModel" << "Очки";
    QTest::newRow("comments text") << "RunCommentsModel" << "Комментарий";
    QTest::newRow("lap log lap time") << "RunLogModel" << "Время круга";
    QTest::newRow("lap log battery") << "RunLogModel" << "Батарея";
    QTest::newRow("top list result") << "TopTodayResultsModel" << "Результат";
}

void TimeFormatTest::englishTranslation_coversModelTexts()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(LAPVANE_BIN_DIR "/translations/lapvane_en.qm")));
    // Asks the catalogue directly, without installing it. The temporary UTF-8 buffers live until
    // the end of this statement, which is long enough for the call.
    const QString english = translator.translate(context.toUtf8().constData(), source.toUtf8().constData());
    // An empty result means the catalogue has no entry for this context and source.
    QVERIFY2(!english.isEmpty(), qPrintable(context + ": " + source));
    QVERIFY(english != source);
}

void TimeFormatTest::timePrecision_data()
{
    // The qint64 casts in the rows match this column type; Qt Test rejects a row value of another
    // type.
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QString();
    QTest::newRow("whole second") << qint64(1000) << "+1";
    // Decimals are cut to the shortest exact form: 1500 gives "+1.5", 1005 keeps three digits and
    // 1000 has no decimal point.
    QTest::newRow("tenths") << qint64(1500) << "+1.5";
    QTest::newRow("hundredths") << qint64(120) << "+0.12";
    QTest::newRow("negative hundredths") << qint64(-250) << "-0.25";
    QTest::newRow("negative thousandths") << qint64(-7) << "-0.007";
    QTest::newRow("thousandths") << qint64(1005) << "+1.005";
    QTest::newRow("minutes") << qint64(61005) << "+1:01.005";
    QTest::newRow("negative minutes") << qint64(-61500) << "-1:01.5";
    QTest::newRow("one hour") << qint64(3600000) << "+1:00:00";
    QTest::newRow("hour, minute, hundredths") << qint64(3661010) << "+1:01:01.01";
    // Casting the first factor makes the product 64-bit: 3600000000 does not fit in a 32-bit int.
    QTest::newRow("beyond 32 bits") << qint64(3600000) * 1000 << "+1000:00:00";
}

void TimeFormatTest::timePrecision()
{
    QFETCH(qint64, msecs);
    QFETCH(QString, text);
    QCOMPARE(formatTimePrecision(msecs), text);
}

void TimeFormatTest::timeDigits_data()
{
    QTest::addColumn<int>("msecs");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("text");
    // 59.999 s rounded to one decimal is 60.0, and the expected text keeps it in the seconds field
    // instead of carrying it into "1:00.0".
    QTest::newRow("rounds up to 60.0") << 59999 << 1 << "60.0";
    QTest::newRow("hours") << 3723456 << 3 << "1:02:03.456";
    QTest::newRow("minutes lead unpadded") << 61234 << 3 << "1:01.234";
    // Seconds keep two digits even when they lead, whereas leading minutes do not.
    QTest::newRow("seconds padded") << 500 << 3 << "00.500";
    QTest::newRow("zero") << 0 << 3 << QString();
    QTest::newRow("whole minute") << 60000 << 3 << "1:00.000";
    QTest::newRow("two decimals") << 5123 << 2 << "05.12";
}

void TimeFormatTest::timeDigits()
{
    QFETCH(int, msecs);
    QFETCH(int, digits);
    QFETCH(QString, text);
    QCOMPARE(formatTimeDigits(msecs, digits), text);
}

// These tests need an application object for the translator but no GUI, so a core application is
// enough.
QTEST_GUILESS_MAIN(TimeFormatTest)
#include "tst_timeformat.moc"
