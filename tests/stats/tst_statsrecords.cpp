// The records page: three tables on worker threads over run_results written with sqlite3.
// Runs with TZ=Europe/Moscow.
#include "statsform.h"
#include "statstestutil.h"
#include "topresultsmodel.h"
#include "topresultsworker.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

using namespace StatsTest;

namespace {

// Turns each row into "name|lap time" from columns 2 and 3, so one comparison checks the content,
// the order and the number of rows.
QStringList lines(const TopResultsModel *model)
{
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r)
        out << model->index(r, 2).data().toString() + QLatin1Char('|') + model->index(r, 3).data().toString();
    return out;
}

} // namespace

// The tables are filled by worker threads, so a result is not there when the click returns. load()
// sets the dates, clicks and waits for the answers; checks that could still run ahead of an update
// use the QTRY macros, which keep the event loop turning.
class TestStatsRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void lapTimeText_data();
    void lapTimeText();
    void window_titlesAndLocalDayBounds();
    void grouping_clientsAndAnonymousKeptApart();
    void groupByName_mergesAnonymousOfOneName();
    void minimalRecordTime_leavesFasterLapsOut();
    void firstLoad_coversToday();

private:
    void load(StatsForm &form, const QDate &begin);
};

void TestStatsRecords::init()
{
    createMainDb();
    QSettings("ru.marvot42", "database_plugin").clear();
}

// Loads the three tables (0 day, 1 week, 2 month) for the periods around the begin date and
// returns when each has answered. The end date lies 20 days later and is not part of any expected
// window: all three follow from the begin date.
void TestStatsRecords::load(StatsForm &form, const QDate &begin)
{
    form.findChild<QDateEdit *>("deEndPeriod")->setDate(begin.addDays(20));
    form.findChild<QDateEdit *>("deBeginPeriod")->setDate(begin);
    // The spies must exist before the click, or a quick answer could be missed.
    QList<QSignalSpy *> spies;
    for (int kind = 0; kind < 3; ++kind)
        spies << new QSignalSpy(form.topResultsModel(kind), &TopResultsModel::updateInfo);
    QTest::mouseClick(form.findChild<QPushButton *>("pbLoadRecords"), Qt::LeftButton);
    // Each request gets one answer; an earlier one still on its way names another period.
    const QStringList periodStarts{begin.toString("dd.MM.yyyy"),
                                   begin.addDays(1 - begin.dayOfWeek()).toString("dd.MM.yyyy"),
                                   begin.toString("01.MM.yyyy")};
    // For 10 May 2023, a Wednesday (day 3 of the week), the starts are 10.05.2023 for the day, 10
    // + 1 - 3 = 08.05.2023 for the week and 01.05.2023 for the month.
    for (int kind = 0; kind < 3; ++kind) {
        QSignalSpy *spy = spies.at(kind);
        // The check for an empty spy comes first because last() must not be called on an empty
        // list. Only the latest answer counts, so one for an older period just prolongs the wait.
        QTRY_VERIFY_WITH_TIMEOUT(!spy->isEmpty()
                                     && spy->last().at(0).toJsonObject().value("period").toString().startsWith(
                                         periodStarts.at(kind)),
                                 20000);
    }
    qDeleteAll(spies);
}

// Parts that are not needed are left out: 3725004 ms is 1 h 2 min 5.004 s, with the hour unpadded,
// while 9870 ms has no minutes at all. Zero stands for no lap and gives an empty text.
void TestStatsRecords::lapTimeText_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("hours") << 3725004 << "1:02:05.004";
    QTest::newRow("minutes") << 75250 << "01:15.250";
    QTest::newRow("seconds") << 9870 << "09.870";
    QTest::newRow("none") << 0 << "";
}

void TestStatsRecords::lapTimeText()
{
    QFETCH(int, ms);
    QFETCH(QString, text);
    QCOMPARE(TopResultsWorker::lapTimeText(ms), text);
}

void TestStatsRecords::window_titlesAndLocalDayBounds()
{
    // The first run is on Tuesday, in the week but not on the day. The fourth falls on Monday 15
    // May local time, so only the month has it, though its UTC date is still the 14th. The fifth
    // is 23:30 on 30 April local time and belongs to none of the tables.
    QCOMPARE(sqlite("INSERT INTO run_results (run_db_id,competitor_id,client_id,name,car_model,best_lap_time,run_datetime) VALUES "
                    // 21:00 local on 9 May, 00:30 local on 10 May, 23:59 local on 14 May, 00:30 local on 15 May
                    "(1,1,-1,'Вечер','Sodi',50000,'2023-05-09T18:00:00.000'),"
                    "(2,1,-1,'Утро','Sodi',51000,'2023-05-09T21:30:00.000'),"
                    "(3,1,-1,'Воскресенье','Sodi',52000,'2023-05-14T20:59:00.000'),"
                    "(4,1,-1,'Понедельник','Sodi',53000,'2023-05-14 21:30:00'),"
                    "(5,1,-1,'Апрель','Sodi',54000,'2023-04-30T20:30:00.000');"),
             QString());
    StatsForm form;
    // The form is the testers' parent, so they watch the models through the loads and are deleted
    // with it.
    for (int kind = 0; kind < 3; ++kind)
        new QAbstractItemModelTester(form.topResultsModel(kind), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                     &form);
    load(form, QDate(2023, 5, 10));
    QCOMPARE(form.findChild<QGroupBox *>("gbTopToday")->title(), QStringLiteral("День 10.05.2023"));
    QTRY_COMPARE(form.findChild<QGroupBox *>("gbTopWeek")->title(), QStringLiteral("Неделя 08.05.2023 - 14.05.2023"));
    QTRY_COMPARE(form.findChild<QGroupBox *>("gbTopMonth")->title(), QStringLiteral("Месяц 01.05.2023 - 31.05.2023"));
    QCOMPARE(lines(form.topResultsModel(0)), (QStringList{"Утро|51.000"}));
    QCOMPARE(lines(form.topResultsModel(1)), (QStringList{"Вечер|50.000", "Утро|51.000", "Воскресенье|52.000"}));
    QCOMPARE(lines(form.topResultsModel(2)),
             (QStringList{"Вечер|50.000", "Утро|51.000", "Воскресенье|52.000", "Понедельник|53.000"}));
}

void TestStatsRecords::grouping_clientsAndAnonymousKeptApart()
{
    // The ids are chosen to collide: the anonymous guest has row id 7 and a real client has
    // client_id 7. A grouping key that mixed the two numbers would merge them. Client 12 has laps
    // of 60 and 58 s and must appear once, and the lap time of 0 must not appear as a record.
    QCOMPARE(sqlite("INSERT INTO run_results (id,run_db_id,competitor_id,client_id,name,car_model,best_lap_time,run_datetime) VALUES "
                    "(7,1,1,-1,'Гость','Sodi',61000,'2023-05-10T09:00:00.000'),"
                    "(8,1,2,7,'Клиент семь','Sodi',62000,'2023-05-10T09:00:00.000'),"
                    "(9,2,1,12,'Клиент','Sodi',60000,'2023-05-10T10:00:00.000'),"
                    "(10,3,1,12,'Клиент','Mini',58000,'2023-05-10T11:00:00.000'),"
                    "(11,3,2,-1,'Гость','Mini',0,'2023-05-10T11:00:00.000');"),
             QString());
    StatsForm form;
    load(form, QDate(2023, 5, 10));
    QCOMPARE(lines(form.topResultsModel(0)), (QStringList{"Клиент|58.000", "Гость|01:01.000", "Клиент семь|01:02.000"}));
    // Car and run belong to the best lap itself: the 58 s were driven in run 3 on the "Mini", not
    // in client 12's earlier run 2 on the "Sodi".
    QCOMPARE(form.topResultsModel(0)->rows().at(0).carModel, QStringLiteral("Mini"));
    QCOMPARE(form.topResultsModel(0)->rows().at(0).runDbId, 3);
    QCOMPARE(form.topResultsModel(0)->rows().at(0).clientId, 12);
}

// Two anonymous results with the same name are two people until the box is ticked. Then they
// become one line with the better time, 60 s.
void TestStatsRecords::groupByName_mergesAnonymousOfOneName()
{
    QCOMPARE(sqlite("INSERT INTO run_results (run_db_id,competitor_id,client_id,name,car_model,best_lap_time,run_datetime) VALUES "
                    "(1,1,-1,'Гость','Sodi',61000,'2023-05-10T09:00:00.000'),"
                    "(2,1,-1,'Гость','Sodi',60000,'2023-05-10T10:00:00.000');"),
             QString());
    StatsForm form;
    load(form, QDate(2023, 5, 10));
    QCOMPARE(form.topResultsModel(0)->rowCount(), 2);
    form.findChild<QCheckBox *>("cbGroupByName")->setChecked(true);
    load(form, QDate(2023, 5, 10));
    QTRY_COMPARE(lines(form.topResultsModel(0)), (QStringList{"Гость|01:00.000"}));
    // With the limit at 1 and grouping off again, the two separate results are cut to the faster
    // one, so the same single line is expected for a different reason.
    form.findChild<QSpinBox *>("sbLimitCount")->setValue(1);
    form.findChild<QCheckBox *>("cbGroupByName")->setChecked(false);
    load(form, QDate(2023, 5, 10));
    QTRY_COMPARE(lines(form.topResultsModel(0)), (QStringList{"Гость|01:00.000"}));
}

// The setting is in seconds and the laps in milliseconds: 20 means 20000 ms, and a lap of exactly
// that length stays in while 19999 drops out.
void TestStatsRecords::minimalRecordTime_leavesFasterLapsOut()
{
    QCOMPARE(sqlite("INSERT INTO run_results (run_db_id,competitor_id,client_id,name,car_model,best_lap_time,run_datetime) VALUES "
                    "(1,1,-1,'Быстрый','Sodi',19999,'2023-05-10T09:00:00.000'),"
                    "(1,2,-1,'Ровно','Sodi',20000,'2023-05-10T09:00:00.000');"),
             QString());
    // Stored before the form is built, since the form takes its starting value from the settings.
    QSettings("ru.marvot42", "database_plugin").setValue("trackRecordsMinimalTime", 20);
    StatsForm form;
    load(form, QDate(2023, 5, 10));
    QCOMPARE(lines(form.topResultsModel(0)), (QStringList{"Ровно|20.000"}));
    // A minimum of 0 lets both laps through. The new value takes effect with the next load.
    form.setRecordsMinimalTime({{"topResultMinimalTime", 0}});
    load(form, QDate(2023, 5, 10));
    QTRY_COMPARE(form.topResultsModel(0)->rowCount(), 2);
}

// There is no click here: building the form must start the first load by itself, for the current
// day. The run is stored in UTC from a single reading of the clock, and the expected title uses
// the local date of that same reading.
void TestStatsRecords::firstLoad_coversToday()
{
    const QDateTime now = QDateTime::currentDateTime();
    QCOMPARE(sqlite(QStringLiteral("INSERT INTO run_results (run_db_id,competitor_id,client_id,name,car_model,best_lap_time,"
                                   "run_datetime) VALUES (1,1,-1,'Сегодня','Sodi',40000,'%1');")
                        .arg(now.toUTC().toString("yyyy-MM-ddThh:mm:ss.zzz"))),
             QString());
    StatsForm form;
    QTRY_COMPARE_WITH_TIMEOUT(lines(form.topResultsModel(0)), (QStringList{"Сегодня|40.000"}), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(form.findChild<QGroupBox *>("gbTopToday")->title(),
                              QStringLiteral("День ") + now.date().toString("dd.MM.yyyy"), 20000);
}

QTEST_MAIN(TestStatsRecords)
#include "tst_statsrecords.moc"
