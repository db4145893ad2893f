// The timing plug-in in-process: settings application, top results, storage feedback, relays
// and printing of stored runs, against a real main database where a run is stored.
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "pluginharness.h"
#include "storagetestutil.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

// Under AddressSanitizer the sanitizer owns the fatal signals and reports the crash itself,
// so the deliberate crashes would test the sanitizer, not the dumps.
#ifdef LAPVANE_SANITIZERS
#define SKIP_DELIBERATE_CRASH() QSKIP("deliberate crash skipped under the sanitizers")
#else
// Expands to a single statement that needs its semicolon, so the macro is written the same way in
// both builds.
#define SKIP_DELIBERATE_CRASH() do { } while (false)
#endif

using Event = PluginHarness::Event;

namespace {

const QString S_START = QStringLiteral("start_run");
const QString S_HIT = QStringLiteral("transponder_hit");
const QString S_TOP = QStringLiteral("top_results_info");

// Reads the clock that the tests shift with setOffset() and put back with reset(), so passings
// stamped with it stay in step with the shifted time.
qint64 now()
{
    return LapvaneClock::currentMSecsSinceEpoch();
}

QJsonObject hits(const QJsonArray &entries)
{
    return {{QStringLiteral("hits"), entries}};
}

// One object is shared by all callers. The sync() on each call picks up what the plug-in has
// written through its own settings object, so call this again after a change. A group opened on
// the result stays open for the next caller until endGroup().
QSettings &store()
{
    static QSettings s(QStringLiteral("ru.marvot42"), QStringLiteral("timing_plugin"));
    s.sync();
    return s;
}

// The call goes through inPluginThread() instead of being made from the test thread. settle()
// comes after it so that the resulting events are recorded before the caller looks at them.
void applySettings(PluginHarness &h, const QJsonObject &vals)
{
    h.inPluginThread([&] { h.plugin()->applySettings(vals); });
    h.settle();
}

// An entry as the database plug-in would load it: it has no runGuid, so it cannot be matched to a
// run by GUID. A timestamp of 0 lies in 1970, before the start of any day, week or month the tests
// use.
QJsonObject topEntry(int lapTime, int runId, qint64 timestamp, const QString &name = QString())
{
    return {{"bestLapTime", lapTime}, {"runId", runId}, {"timestamp", timestamp}, {"name", name}, {"num", "1"}};
}

// Ids, names and numbers count from 1: best laps {25000, 0} become competitor 1 "P1" with 25000
// and competitor 2 "P2" with 0. A 0 stands for a competitor without a best lap, who must not enter
// the top lists.
QJsonObject resultsUpdate(int runId, const QString &guid, const QList<int> &bestLaps, qint64 startTs,
                          bool fromArchive = false)
{
    QJsonArray rows;
    for (int i = 0; i < bestLaps.size(); ++i)
        rows.append(QJsonObject{{"competitorId", i + 1}, {"bestLapTime", bestLaps.at(i)}, {"carModel", "SR"},
                                {"name", QStringLiteral("P%1").arg(i + 1)}, {"num", QString::number(i + 1)}});
    return {{"runId", runId}, {"runGuid", guid}, {"runStartTs", startTs}, {"fromArchive", fromArchive},
            {"results", rows}};
}

// Looks only at the latest top_results_info. An empty array can mean that none was sent, that the
// key is missing or that the list is empty, so callers check the size before taking an element.
QJsonArray lastTop(const PluginHarness &h, const char *key)
{
    const QList<Event> infos = h.named(S_TOP);
    return infos.isEmpty() ? QJsonArray() : infos.last().payload.value(QLatin1String(key)).toArray();
}

// Entries without a runGuid read as an empty string, so an empty guid would count all of those.
// Callers make sure they hold a real one.
int countGuid(const QJsonArray &list, const QString &guid)
{
    int n = 0;
    for (const QJsonValue &v : list)
        n += v.toObject().value("runGuid").toString() == guid ? 1 : 0;
    return n;
}

// The date is taken as local time, so expected values follow the time zone of the machine, just as
// QDateTime::fromMSecsSinceEpoch() does where they are compared.
qint64 at(int y, int m, int d, int hh, int mm)
{
    return QDateTime(QDate(y, m, d), QTime(hh, mm)).toMSecsSinceEpoch();
}

// Passings of one transponder, a lap of lapMs between each.
QJsonArray laps(int transponder, qint64 from, int count, int lapMs)
{
    // The number of laps is one less than count: four passings 30000 apart span 90000 ms and make
    // three laps. The index is widened to 64 bits before multiplying, so a long series does not
    // overflow int.
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(hitEntry(transponder, from + qint64(i) * lapMs));
    return out;
}

} // namespace

// Each test follows one pattern: create a harness, send module events, let them be handled with
// settle() or waitForCount(), then read the recorded events. clear() drops what was recorded so
// far, which the tests that compare complete event lists depend on. Settings meant to be in force
// from the start must be written before the harness is created.
class TestTimingFeedback : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void settingsDialog_answersWithThePage();
    void applySettings_storesAndAnnounces();
    void applySettings_takesOnlyNumbersForNumericKeys_data();
    void applySettings_takesOnlyNumbersForNumericKeys();
    void applySettings_bindingsWrittenInOrder();
    void applySettings_newRunsGetAcceptedTrackConfigs_data();
    void applySettings_newRunsGetAcceptedTrackConfigs();
    void applySettings_largeAutostartTimeoutDoesNotWrap_data();
    void applySettings_largeAutostartTimeoutDoesNotWrap();

    void applySettings_largeUploadMinimalDurationDoesNotWrap_data();
    void applySettings_largeUploadMinimalDurationDoesNotWrap();

    void topPeriodStarts_data();
    void topPeriodStarts();
    void topResultsLoaded_withoutCurrentRun_isRelayedUnchanged();
    void topResults_archiveUpdateChangesNothing();
    void topResults_mergeSortsCutsAndReplacesRun();
    void topResults_record_data();
    void topResults_record();
    void topResults_liveRunEntriesActive_freshTrackGetsRecord();
    void topResults_aPassingsResultsGoOutFirst();

    void writeComplete_eventsByUpdateStats_data();
    void writeComplete_eventsByUpdateStats();
    void relays_trackIdParamsAndRunIds();
    void smsTimingState_relayedUnlessLocalhost_data();
    void smsTimingState_relayedUnlessLocalhost();
    void storedRun_raisesNextId_rekeysCurrentRun_andPrints();
    void printRun_withoutIdOrUnknownId_printsNothing();
    void crashAfterPluginCreated_leavesDump();
};

// Wipes the journals, the databases and the stored timing settings, because the plug-in would
// otherwise start from what the previous test left. Tests that expect a settings key to be absent,
// or the next free run id to be a certain number, rely on this. A test that needs a database
// creates it itself afterwards.
void TestTimingFeedback::init()
{
    LapvaneClock::reset();
    QDir(LapvanePaths::journalsDir()).removeRecursively();
    QDir(LapvanePaths::dbDir()).removeRecursively();
    QDir(LapvanePaths::dbJournalsDir()).removeRecursively();
    writeTimingSettings({});
}

// Runs after a failed test as well. A failing QCOMPARE returns from the test at once, so a clock
// offset could not be reset reliably at the end of the test body.
void TestTimingFeedback::cleanup()
{
    LapvaneClock::reset();
}

// The page is handed over as a pointer written into the payload as a number, which works only
// because sender and receiver share one process. The class is checked by its name through the meta
// object, so the test needs no header of the page.
void TestTimingFeedback::settingsDialog_answersWithThePage()
{
    PluginHarness h;
    h.send(QStringLiteral("send_settings_dialogs"), {}, QStringLiteral("gui_interface"));
    h.settle();
    const QList<Event> answers = h.named(QStringLiteral("settings_dialog"));
    QCOMPARE(answers.size(), 1);
    const Event &e = answers.first();
    QCOMPARE(e.module, QStringLiteral("timing_plugin"));
    QCOMPARE(e.payload.value("moduleName").toString(), QStringLiteral("timing_plugin"));
    QCOMPARE(e.payload.value("settingsCaption").toString(), QStringLiteral("Хронометраж"));
    const qint64 ptr = e.payload.value("settingsPagePtr").toVariant().toLongLong();
    QVERIFY(ptr != 0);
    auto *page = reinterpret_cast<QObject *>(quintptr(ptr));
    QCOMPARE(QString::fromLatin1(page->metaObject()->className()), QStringLiteral("SettingsPage"));

    // Asked again: the same page.
    h.send(QStringLiteral("send_settings_dialogs"));
    h.settle();
    QCOMPARE(h.named(QStringLiteral("settings_dialog")).last().payload.value("settingsPagePtr").toVariant().toLongLong(),
             ptr);
}

// Covers both effects of accepted settings: the values written to the store, and the two
// announcements to the other modules. The exact event list can be compared only because the
// start-up events are settled and cleared first.
void TestTimingFeedback::applySettings_storesAndAnnounces()
{
    PluginHarness h;
    h.settle();
    h.clear();
    const QJsonArray configs{QJsonObject{{"id", 3}, {"name", "Short"}, {"config", "+SF -S1"}, {"minimalLapTime", 20},
                                         {"isReversed", false}}};
    // Two keys change on the way. "makeAutostart" is stored as "makeAutoStart", and dayBeginTime
    // arrives as 28800000 ms but is stored as the time 08:00.
    applySettings(h, {{"minimalLapTime", 5}, {"autostartTimeout", 45}, {"makeAutostart", 1},
                      {"closeRunAfterFinishAll", 1}, {"closeRunTimeout", 120}, {"closeRunByTimeout", 1},
                      {"remoteDbMinimalRunDuration", 4}, {"dayBeginTime", 8 * 3600 * 1000}, {"autoStartLane", 2},
                      {"smsTimingSocketUrl", "ws://127.0.0.1:10001"}, {"smsTimingResourceID", "5,6"},
                      {"trackConfigs", configs}});
    QSettings &s = store();
    QCOMPARE(s.value("rTiming/minimalLapTime").toInt(), 5);
    QCOMPARE(s.value("rTiming/autostartTimeout").toInt(), 45);
    QCOMPARE(s.value("rTiming/makeAutoStart").toInt(), 1);
    QCOMPARE(s.value("rTiming/closeRunAfterFinishAll").toInt(), 1);
    QCOMPARE(s.value("rTiming/closeRunTimeout").toInt(), 120);
    QCOMPARE(s.value("rTiming/closeRunByTimeout").toInt(), 1);
    QCOMPARE(s.value("rTiming/remoteDbMinimalRunDuration").toInt(), 4);
    QCOMPARE(s.value("rTiming/dayBeginTime").toTime(), QTime(8, 0));
    QCOMPARE(s.value("rTiming/autoStartLane").toInt(), 2);
    QCOMPARE(s.value("rTiming/smsTimingSocketUrl").toString(), QStringLiteral("ws://127.0.0.1:10001"));
    QCOMPARE(s.value("rTiming/smsTimingResourceID").toString(), QStringLiteral("5,6"));
    // Track configurations are passed on in timing_params and are not kept in this store.
    QVERIFY(!s.contains("rTiming/trackConfigs"));

    // The order matters as well: the new parameters go out before the request to reload the top
    // results. The shift start is announced in milliseconds again, not as the stored time.
    QCOMPARE(h.names(), (QStringList{"timing_params", "reload_top_results"}));
    QCOMPARE(h.events.at(0).payload, (QJsonObject{{"dayBeginTime", 8 * 3600 * 1000}, {"trackConfigs", configs}}));
    QCOMPARE(h.events.at(1).payload, QJsonObject());

    // Without "trackConfigs" the parameters carry none; an unset shift start reads 0.
    h.clear();
    // The text value does not leave the 28800000 applied above in force; the announced shift start
    // falls back to 0.
    applySettings(h, {{"dayBeginTime", "x"}});
    QCOMPARE(h.events.at(0).payload, (QJsonObject{{"dayBeginTime", 0}}));
}

// An invalid QVariant in the last column means that the key must not be written at all. Most
// numeric keys are skipped when the value has the wrong type, while the lane and the URL are
// written with 0 or an empty text.
void TestTimingFeedback::applySettings_takesOnlyNumbersForNumericKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("storeKey");
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("makeAutostart") << "makeAutostart" << QJsonValue(1) << "rTiming/makeAutoStart" << QVariant(1);
    QTest::newRow("makeAutoStart is not the key") << "makeAutoStart" << QJsonValue(1) << "rTiming/makeAutoStart"
                                                  << QVariant();
    QTest::newRow("text for a number") << "minimalLapTime" << QJsonValue("7") << "rTiming/minimalLapTime" << QVariant();
    QTest::newRow("bool for a number") << "closeRunByTimeout" << QJsonValue(true) << "rTiming/closeRunByTimeout"
                                       << QVariant();
    QTest::newRow("lane as text reads 0") << "autoStartLane" << QJsonValue("3") << "rTiming/autoStartLane"
                                          << QVariant(0);
    // QVariant(QString()) is a valid variant holding an empty text, so this row expects the key to
    // exist, unlike the rows with QVariant().
    QTest::newRow("url as number reads empty") << "smsTimingSocketUrl" << QJsonValue(5) << "rTiming/smsTimingSocketUrl"
                                               << QVariant(QString());
}

void TestTimingFeedback::applySettings_takesOnlyNumbersForNumericKeys()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QString, storeKey);
    QFETCH(QVariant, stored);
    PluginHarness h;
    applySettings(h, {{key, value}});
    QSettings &s = store();
    QCOMPARE(s.contains(storeKey), stored.isValid());
    if (stored.isValid())
        QCOMPARE(s.value(storeKey).toString(), stored.toString());
    // Either way the other plug-ins hear of it.
    QCOMPARE(h.named("timing_params").size(), 1);
    QCOMPARE(h.named("reload_top_results").size(), 1);
}

// The applied values contain no bindings, yet all six are written: they come from the page and are
// saved along with any accepted settings.
void TestTimingFeedback::applySettings_bindingsWrittenInOrder()
{
    PluginHarness h;
    applySettings(h, {{"minimalLapTime", 4}});
    QSettings &s = store();
    s.beginGroup("remoteController");
    // The page holds the defaults here: six bindings, each under its kind and its index.
    QCOMPARE(s.childKeys().size(), 6);
    QCOMPARE(s.value("green:0").toString(), QStringLiteral("{\"cmd\":\"start_new_run\"}"));
    QCOMPARE(s.value("red:1").toString(), QStringLiteral("{\"cmd\":\"finish_run\"}"));
    QVERIFY(s.value("longGreen:2").toString().contains("\"finishParam\":900"));
    QVERIFY(s.contains("longBoth:5"));
    // Closes the group on the shared object; otherwise later lookups such as "rTiming/..." would
    // be searched for under "remoteController".
    s.endGroup();
}

void TestTimingFeedback::applySettings_newRunsGetAcceptedTrackConfigs_data()
{
    QTest::addColumn<bool>("fromPageEdit");
    QTest::newRow("accepted settings") << false;
    QTest::newRow("edited on the page") << true;
}

// Configurations can reach the plug-in in two ways, through applySettings() or through the page's
// own signal. Either way a run started afterwards must recognise the driven track and report its
// id and name.
void TestTimingFeedback::applySettings_newRunsGetAcceptedTrackConfigs()
{
    QFETCH(bool, fromPageEdit);
    PluginHarness h;
    // The page found no database: the plug-in started without configurations.
    const QJsonArray configs{QJsonObject{{"id", 7}, {"name", "Main"}, {"config", "+SF +S1"}, {"minimalLapTime", 3},
                                         {"isReversed", false}}};
    if (fromPageEdit) {
        h.send(QStringLiteral("send_settings_dialogs"));
        h.settle();
        auto *page = reinterpret_cast<QObject *>(quintptr(
            h.named("settings_dialog").first().payload.value("settingsPagePtr").toVariant().toLongLong()));
        // Emits the page's signal by name, since its type is not included here. invokeMethod()
        // returns false if no signal with this name and argument type exists, so a rename fails
        // here and not later with a puzzling result.
        QVERIFY(QMetaObject::invokeMethod(page, "trackConfigsChanged", Qt::DirectConnection, Q_ARG(QJsonArray, configs)));
        h.settle();
    } else {
        applySettings(h, {{"trackConfigs", configs}});
    }
    h.send(S_START);
    h.settle();
    const qint64 t0 = now() + 1000;
    QJsonArray entries;
    for (int lap = 0; lap < 3; ++lap) {
        for (int line = 0; line < 3; ++line)
            entries.append(hitEntry(1234, t0 + lap * 30000 + line * 10000, line));
    }
    entries.append(hitEntry(1234, t0 + 90000, 0));
    h.send(S_HIT, hits(entries));
    h.settle();
    const QList<Event> infos = h.named(QStringLiteral("refresh_run_info"));
    QVERIFY(!infos.isEmpty());
    // Only the last run info is checked, the one sent after all the passings have been handled.
    QCOMPARE(infos.last().payload.value("trackConfig").toInt(), 7);
    QCOMPARE(infos.last().payload.value("trackConfigName").toString(), QStringLiteral("Main"));
}

void TestTimingFeedback::applySettings_largeAutostartTimeoutDoesNotWrap_data()
{
    QTest::addColumn<int>("timeoutSeconds");
    QTest::addColumn<bool>("asks");
    QTest::newRow("30 s, passed") << 30 << true;
    // × 1000 is past 2^31: computed in 32 bits it turns negative and would start at once.
    QTest::newRow("3,000,000 s, not passed") << 3000000 << false;
}

// The run is started, gets a passing and is finished, and then the clock jumps ahead by 60 s. The
// passing of transponder 42 asks for a queue start only if the timeout has run out by then: 30 s
// has, 3,000,000 s has not.
void TestTimingFeedback::applySettings_largeAutostartTimeoutDoesNotWrap()
{
    QFETCH(int, timeoutSeconds);
    QFETCH(bool, asks);
    PluginHarness h;
    applySettings(h, {{"makeAutostart", 1}, {"autostartTimeout", timeoutSeconds}});
    h.send(S_START);
    h.settle();
    h.send(S_HIT, hits({hitEntry(41, now())}));
    h.send(QStringLiteral("finish_run"));
    h.settle();
    LapvaneClock::setOffset(60000);
    // Clearing here means that only a request caused by the next passing is counted.
    h.clear();
    h.send(S_HIT, hits({hitEntry(42, now())}));
    h.settle();
    QCOMPARE(h.named(QStringLiteral("request_queue_start")).size(), asks ? 1 : 0);
}

void TestTimingFeedback::applySettings_largeUploadMinimalDurationDoesNotWrap_data()
{
    // 40,000 minutes are 2,400,000,000 ms, nearly 28 days, while the run in this test covers one
    // minute.
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("documents");
    QTest::newRow("no minimum") << 0 << 1;
    // × 60000 is past 2^31: in 32 bits the minimum turns negative and every run would be uploaded.
    QTest::newRow("40,000 minutes") << 40000 << 0;
}

// The run is saved to the main database in both cases; the minimum decides only whether a
// run_*.dbwrite document is left for the upload. The files are therefore counted after
// run_saved_to_db has arrived, so that zero documents cannot simply mean that nothing was written
// yet.
void TestTimingFeedback::applySettings_largeUploadMinimalDurationDoesNotWrap()
{
    QFETCH(int, minutes);
    QFETCH(int, documents);
    StorageTest::createMainDb();
    // init() removed this directory, so it has to exist again before the run is closed.
    QDir().mkpath(LapvanePaths::dbJournalsDir());
    PluginHarness h;
    applySettings(h, {{"remoteDbMinimalRunDuration", minutes}});
    h.send(S_START);
    h.settle();
    h.send(S_HIT, hits(laps(1234, now() + 1000, 3, 30000)));
    h.send(QStringLiteral("close_run"));
    QVERIFY(h.waitForCount(QStringLiteral("run_saved_to_db"), 1, 15000));
    const QStringList files = QDir(LapvanePaths::dbJournalsDir()).entryList({"run_*.dbwrite"}, QDir::Files);
    QCOMPARE(files.size(), documents);
}

void TestTimingFeedback::topPeriodStarts_data()
{
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<QTime>("dayBegin");
    QTest::addColumn<qint64>("day");
    QTest::addColumn<qint64>("week");
    QTest::addColumn<qint64>("month");
    // 2026-12-09 is a Wednesday, 2026-12-07 a Monday, 2026-12-01 a Tuesday.
    const QTime eight(8, 0);
    // At 07:30 the shift of 08:00 has not begun, so the day still started on Tuesday the 8th. Week
    // and month began earlier and are the same as an hour later.
    QTest::newRow("wednesday before the shift") << at(2026, 12, 9, 7, 30) << eight << at(2026, 12, 8, 8, 0)
                                                << at(2026, 12, 7, 8, 0) << at(2026, 12, 1, 8, 0);
    QTest::newRow("wednesday after the shift") << at(2026, 12, 9, 8, 30) << eight << at(2026, 12, 9, 8, 0)
                                               << at(2026, 12, 7, 8, 0) << at(2026, 12, 1, 8, 0);
    // Before the shift on a Monday the day belongs to Sunday, and the week goes back to Monday, 30
    // November.
    QTest::newRow("monday 06:00") << at(2026, 12, 7, 6, 0) << eight << at(2026, 12, 6, 8, 0)
                                  << at(2026, 11, 30, 8, 0) << at(2026, 12, 1, 8, 0);
    // A moment equal to the shift start already counts as the new day, but the week still begins
    // on the Monday before.
    QTest::newRow("monday at the shift start") << at(2026, 12, 7, 8, 0) << eight << at(2026, 12, 7, 8, 0)
                                               << at(2026, 11, 30, 8, 0) << at(2026, 12, 1, 8, 0);
    // Before the shift on the 1st the month is still the previous one: day and week start on 30
    // November, the month on 1 November.
    QTest::newRow("first of month before the shift") << at(2026, 12, 1, 7, 0) << eight << at(2026, 11, 30, 8, 0)
                                                     << at(2026, 11, 30, 8, 0) << at(2026, 11, 1, 8, 0);
    // The same rule across the turn of the year: on 1 January before the shift, all three periods
    // start in December 2026.
    QTest::newRow("first of january") << at(2027, 1, 1, 7, 0) << eight << at(2026, 12, 31, 8, 0)
                                      << at(2026, 12, 28, 8, 0) << at(2026, 12, 1, 8, 0);
    // An invalid QTime counts as midnight, so ten past twelve at night already belongs to the new
    // day.
    QTest::newRow("no shift start set") << at(2026, 12, 9, 0, 10) << QTime() << at(2026, 12, 9, 0, 0)
                                        << at(2026, 12, 7, 0, 0) << at(2026, 12, 1, 0, 0);
}

void TestTimingFeedback::topPeriodStarts()
{
    QFETCH(qint64, nowMs);
    QFETCH(QTime, dayBegin);
    QFETCH(qint64, day);
    QFETCH(qint64, week);
    QFETCH(qint64, month);
    // A static function of its two arguments, so no harness and no shifted clock are needed.
    const auto s = LapvaneTimingPlugin::topPeriodStarts(QDateTime::fromMSecsSinceEpoch(nowMs), dayBegin);
    // Compared as dates rather than as milliseconds, so that a failure prints readable times.
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(s.day), QDateTime::fromMSecsSinceEpoch(day));
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(s.week), QDateTime::fromMSecsSinceEpoch(week));
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(s.month), QDateTime::fromMSecsSinceEpoch(month));
}

// The payload has what a merge would alter: a list that is not sorted (31000 before 29000),
// entries with timestamp 0, and an unknown key. With no current run there is nothing to merge, so
// all of it has to pass through as it came.
void TestTimingFeedback::topResultsLoaded_withoutCurrentRun_isRelayedUnchanged()
{
    PluginHarness h;
    const QJsonObject loaded{{"topToday", QJsonArray{topEntry(31000, 4, 0, "A"), topEntry(29000, 5, 0, "B")}},
                             {"topWeek", QJsonArray()}, {"topMonth", QJsonArray{topEntry(28000, 1, 0)}},
                             {"topResult", topEntry(27000, 1, 0)}, {"extra", "kept"}};
    h.send(QStringLiteral("top_results_loaded"), loaded, QStringLiteral("database_plugin"));
    h.settle();
    QCOMPARE(h.named(S_TOP).size(), 1);
    QCOMPARE(h.named(S_TOP).first().payload, loaded);
}

void TestTimingFeedback::topResults_archiveUpdateChangesNothing()
{
    PluginHarness h;
    h.send(QStringLiteral("top_results_loaded"), {{"topToday", QJsonArray()}});
    h.settle();
    h.clear();
    h.send(QStringLiteral("refresh_run_results"), resultsUpdate(9, "{g}", {30000}, now(), true),
           QStringLiteral("vexo_run"));
    h.settle();
    // Not only do the lists stay the same: an update from the archive must not cause any
    // announcement.
    QVERIFY(h.events.isEmpty());
    // The next live update shows the archived one never got in.
    h.send(QStringLiteral("refresh_run_results"), resultsUpdate(10, "{h}", {31000}, now()));
    h.settle();
    QCOMPARE(lastTop(h, "topToday").size(), 1);
    QCOMPARE(lastTop(h, "topToday").first().toObject().value("runId").toInt(), 10);
}

// The best laps run from 30150 for competitor 1 down to 30001 for competitor 150, so the input is
// in reverse order and the fastest entry is "P150". With 150 rows each list has to be sorted
// before it is cut to 100; cutting first would lose the fastest.
void TestTimingFeedback::topResults_mergeSortsCutsAndReplacesRun()
{
    PluginHarness h;
    const qint64 t = now();
    // An entry from before the month started drops out of every list.
    h.send(QStringLiteral("top_results_loaded"),
           {{"topToday", QJsonArray{topEntry(30060, 3, t - 1000, "stored"), topEntry(20000, 2, 0, "old")}},
            {"topWeek", QJsonArray{topEntry(20000, 2, 0, "old")}}, {"topMonth", QJsonArray()}});
    QList<int> many;
    for (int i = 0; i < 150; ++i)
        many.append(30000 + 150 - i);
    h.send(QStringLiteral("refresh_run_results"), resultsUpdate(12, "{run12}", many, t));
    h.settle();
    for (const char *key : {"topToday", "topWeek", "topMonth"}) {
        const QJsonArray list = lastTop(h, key);
        QCOMPARE(list.size(), 100);
        for (int i = 1; i < list.size(); ++i)
            QVERIFY(list.at(i - 1).toObject().value("bestLapTime").toInt() <= list.at(i).toObject().value("bestLapTime").toInt());
        QCOMPARE(list.first().toObject().value("bestLapTime").toInt(), 30001);
        // No run has been started here, so the updated run is not the current one and its entries
        // are not marked active.
        QVERIFY(!list.first().toObject().value("active").toBool());
    }
    const QJsonObject e = lastTop(h, "topToday").first().toObject();
    QCOMPARE(e.value("model").toString(), QStringLiteral("SR"));
    QCOMPARE(e.value("name").toString(), QStringLiteral("P150"));
    QCOMPARE(e.value("num").toString(), QStringLiteral("150"));
    QCOMPARE(e.value("competitorId").toInt(), 150);
    QCOMPARE(e.value("runId").toInt(), 12);
    QCOMPARE(e.value("timestamp").toVariant().toLongLong(), t);

    // The same run again, now under another id after storing: its entries are replaced, not doubled.
    h.send(QStringLiteral("refresh_run_results"), resultsUpdate(121, "{run12}", {25000, 0}, t));
    h.settle();
    const QJsonArray today = lastTop(h, "topToday");
    // All 150 earlier entries went because they share the GUID, and the best lap of 0 is not
    // listed. What remains is 25000 and the stored 30060, which was fast enough to survive the cut
    // to 100 before.
    QCOMPARE(today.size(), 2);
    QCOMPARE(today.at(0).toObject().value("bestLapTime").toInt(), 25000);
    QCOMPARE(today.at(0).toObject().value("runId").toInt(), 121);
    QCOMPARE(today.at(1).toObject().value("name").toString(), QStringLiteral("stored"));
    QCOMPARE(countGuid(lastTop(h, "topMonth"), "{run12}"), 1);
}

// The minimal time is in seconds and the laps are in milliseconds: with a minimum of 20, a lap of
// 19500 is too short to count. A record must be beaten, so an equal time leaves the old one in
// place.
void TestTimingFeedback::topResults_record_data()
{
    QTest::addColumn<int>("minimalSeconds");
    QTest::addColumn<int>("storedRecord");   // 0: none
    QTest::addColumn<int>("bestLap");
    QTest::addColumn<bool>("becomesRecord");
    QTest::newRow("fresh track") << 0 << 0 << 31000 << true;
    QTest::newRow("under the minimal time") << 20 << 0 << 19500 << false;
    QTest::newRow("faster than the record") << 20 << 30000 << 25000 << true;
    QTest::newRow("slower than the record") << 20 << 20000 << 25000 << false;
    QTest::newRow("equal to the record") << 0 << 25000 << 25000 << false;
}

// The parameters and the stored record are sent before the results, because the update is judged
// against what is known when it arrives.
void TestTimingFeedback::topResults_record()
{
    QFETCH(int, minimalSeconds);
    QFETCH(int, storedRecord);
    QFETCH(int, bestLap);
    QFETCH(bool, becomesRecord);
    PluginHarness h;
    h.send(QStringLiteral("top_results_params"), {{"topResultMinimalTime", minimalSeconds}});
    QJsonObject loaded{{"topToday", QJsonArray()}};
    if (storedRecord)
        loaded.insert("topResult", QJsonObject{{"bestLapTime", storedRecord}, {"name", "R"}});
    h.send(QStringLiteral("top_results_loaded"), loaded);
    h.send(QStringLiteral("refresh_run_results"), resultsUpdate(3, "{r}", {bestLap}, now()));
    h.settle();
    // Loading the lists already sends a top_results_info of its own, so the last one is the one
    // that reflects the update.
    const QJsonObject record = h.named(S_TOP).last().payload.value("topResult").toObject();
    if (becomesRecord) {
        QCOMPARE(record.value("bestLapTime").toInt(), bestLap);
        QCOMPARE(record.value("runId").toInt(), 3);
    } else {
        // If there was no stored record, a missing topResult reads as 0, which equals
        // storedRecord; one comparison covers both cases.
        QCOMPARE(record.value("bestLapTime").toInt(), storedRecord);
    }
}

void TestTimingFeedback::topResults_liveRunEntriesActive_freshTrackGetsRecord()
{
    PluginHarness h;
    // A stored run's entry may carry the id the live run has for now; it is another run.
    h.send(QStringLiteral("top_results_loaded"), {{"topToday", QJsonArray{topEntry(90000, 1, now(), "earlier")}}});
    h.send(S_START);
    h.settle();
    h.send(S_HIT, hits(laps(1234, now() + 1000, 3, 30000)));
    h.settle();
    const QList<Event> infos = h.named(S_TOP);
    QVERIFY(!infos.isEmpty());
    const QJsonArray today = infos.last().payload.value("topToday").toArray();
    // Three passings give the live run two laps of 30000 but a single entry, since a competitor is
    // listed by the best lap. The stored entry with 90000 is the second.
    QCOMPARE(today.size(), 2);
    const QJsonObject live = today.at(0).toObject();
    QCOMPARE(live.value("bestLapTime").toInt(), 30000);
    QVERIFY(live.value("active").toBool());
    QVERIFY(!today.at(1).toObject().value("active").toBool());
    // No stored record (0) is no record: the live best lap becomes the first one.
    QCOMPARE(infos.last().payload.value("topResult").toObject().value("bestLapTime").toInt(), 30000);

    // The database loads the lists again: the current run's laps are merged in before relaying.
    h.clear();
    h.send(QStringLiteral("top_results_loaded"), {{"topToday", QJsonArray()}});
    h.settle();
    QCOMPARE(h.named(S_TOP).size(), 1);
    // The reloaded list is empty, so the stored entry is gone and the one that remains comes from
    // the current run.
    QCOMPARE(lastTop(h, "topToday").size(), 1);
    QVERIFY(lastTop(h, "topToday").first().toObject().value("active").toBool());
}

// Checks the order of events and not just their content. Each of the three batches must bring one
// results update and one set of lists, in that order.
void TestTimingFeedback::topResults_aPassingsResultsGoOutFirst()
{
    PluginHarness h;
    h.send(QStringLiteral("top_results_loaded"), {{"topToday", QJsonArray{topEntry(90000, 1, now(), "earlier")}}});
    h.send(S_START);
    h.settle();
    h.clear();
    // Batches of one and of several passings: each results update still gets its own lists,
    // sent after it, and before the run info that follows the batch.
    // One moment for all: the lap times are differences of these passings.
    const qint64 t = now();
    // Transponder 1234 passes at 1, 31, 61 and 90 s, which makes laps of 30000, 30000 and 29000.
    // The last one comes in a batch together with another transponder.
    h.send(S_HIT, hits(laps(1234, t + 1000, 2, 30000)));
    h.send(S_HIT, hits({hitEntry(1234, t + 61000)}));
    h.send(S_HIT, hits({hitEntry(77, t + 62000), hitEntry(1234, t + 90000)}));
    h.settle();
    const QStringList names = h.names();
    int refreshes = 0;
    int tops = 0;
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i) == QLatin1String("refresh_run_results")) {
            ++refreshes;
        } else if (names.at(i) == S_TOP) {
            ++tops;
            // Holds at every step: lists never overtake the results they are built from.
            QVERIFY2(tops <= refreshes, qPrintable(names.join(QLatin1Char(','))));
        } else if (names.at(i) == QLatin1String("refresh_run_info")) {
            // By the time the run info goes out, every results update so far must have had its
            // lists.
            QCOMPARE(tops, refreshes);
        }
    }
    QCOMPARE(refreshes, 3);
    QCOMPARE(tops, refreshes);
    // The lists are those of the last update, the live run's entries marked.
    const QJsonArray today = lastTop(h, "topToday");
    // 29000 is driven only in the third batch, so finding it first proves that the lists follow
    // the latest update.
    QCOMPARE(today.at(0).toObject().value("bestLapTime").toInt(), 29000);
    QVERIFY(today.at(0).toObject().value("active").toBool());
}

// A missing updateStats counts as true, as the first row shows. Only an explicit false turns the
// announcements into a single do_upload.
void TestTimingFeedback::writeComplete_eventsByUpdateStats_data()
{
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("full save") << QJsonObject{{"runId", 5}} << QStringList{"runs_archive_update", "run_saved_to_db"};
    QTest::newRow("with statistics") << QJsonObject{{"updateStats", true}}
                                     << QStringList{"runs_archive_update", "run_saved_to_db"};
    QTest::newRow("without statistics") << QJsonObject{{"updateStats", false}} << QStringList{"do_upload"};
}

void TestTimingFeedback::writeComplete_eventsByUpdateStats()
{
    QFETCH(QJsonObject, payload);
    QFETCH(QStringList, sent);
    PluginHarness h;
    h.settle();
    h.clear();
    // No writer of ours sent it: no run changes, the announcements still go.
    h.send(QStringLiteral("write_complete"), payload, QStringLiteral("db_writer"));
    h.settle();
    QCOMPARE(h.names(), sent);
    for (const Event &e : qAsConst(h.events)) {
        QCOMPARE(e.module, QStringLiteral("timing_plugin"));
        // The announcements carry no data, so the runId of the first row is not passed on.
        QCOMPARE(e.payload, QJsonObject());
    }
}

// Of the four events only run_id_updated is passed on, with its payload unchanged. The track id
// and the finish parameters are taken in silently; the parameters become visible when the next run
// starts.
void TestTimingFeedback::relays_trackIdParamsAndRunIds()
{
    PluginHarness h;
    h.settle();
    h.clear();
    const QJsonObject ids{{"runId", 14}, {"raceRunId", -1}, {"runGuid", "{abc}"}};
    h.send(QStringLiteral("run_id_updated"), ids, QStringLiteral("dbWriter"));
    h.send(QStringLiteral("track_id_updated"), {{"trackId", "track-1"}});
    h.send(QStringLiteral("run_finish_params"), {{"useAutoFinish", "LAPS"}, {"autoFinishParam", 3}});
    h.send(QStringLiteral("run_finish_params"), {{"useAutoFinish", "TIME"}});
    h.settle();
    QCOMPARE(h.names(), QStringList{"run_id_updated"});
    QCOMPARE(h.events.first().payload, ids);
    // The second finish parameters replaced the first whole: a new run finishes by time, not laps.
    h.send(S_START);
    h.settle();
    const QJsonObject info = h.named(QStringLiteral("new_run_started")).last().payload;
    // The finish type is accepted as text or as a number. toString() gives an empty text for a
    // number and toInt(0) gives 0 for a text, so each half of the condition matters only for its
    // own form.
    QVERIFY2(info.value("finishType").toString() != QStringLiteral("finishByLaps")
                 && info.value("finishType").toInt(0) != 2,
             qPrintable(QJsonDocument(info).toJson(QJsonDocument::Compact)));
}

// Both hosts lead to the same local server; the relay depends on how the host is written in the
// URL.
void TestTimingFeedback::smsTimingState_relayedUnlessLocalhost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("relayed");
    QTest::newRow("localhost") << "localhost" << false;
    QTest::newRow("address") << "127.0.0.1" << true;
}

void TestTimingFeedback::smsTimingState_relayedUnlessLocalhost()
{
    QFETCH(QString, host);
    QFETCH(bool, relayed);
    QWebSocketServer server(QStringLiteral("sms"), QWebSocketServer::NonSecureMode);
    // Port 0 lets the system choose a free port, which is then put into the URL below, so parallel
    // test runs do not collide.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    int subscriptions = 0;
    connect(&server, &QWebSocketServer::newConnection, this, [&] {
        QWebSocket *socket = server.nextPendingConnection();
        socket->setParent(&server);
        // The subscription follows the state signal: once it is here, the state is on its way.
        connect(socket, &QWebSocket::textMessageReceived, this, [&](const QString &text) {
            if (text.contains(QLatin1String("BcStart")))
                ++subscriptions;
        });
    });
    // Written before the harness is created, because the plug-in connects with the settings it
    // finds at its start. Autostart is switched on so that the check at the end means something.
    writeTimingSettings({{"rTiming/smsTimingSocketUrl", QStringLiteral("ws://%1:%2").arg(host).arg(server.serverPort())},
                         {"rTiming/smsTimingResourceID", "5"},
                         {"rTiming/makeAutoStart", 1}});
    PluginHarness h;
    QVERIFY(TestSupport::waitFor([&] { return subscriptions == 1; }, 10000));
    if (relayed) {
        QVERIFY(h.waitForCount(QStringLiteral("sms_timing_state"), 1, 5000));
        QCOMPARE(h.named(QStringLiteral("sms_timing_state")).last().payload, (QJsonObject{{"connected", true}}));
        QCOMPARE(h.named(QStringLiteral("sms_timing_state")).last().module, QStringLiteral("timing_plugin"));
    } else {
        // The absence of an event cannot be waited for. The subscription has already been seen, so
        // a state signal would have been recorded within this short time.
        QTest::qWait(300);
        h.settle();
        QVERIFY(h.named(QStringLiteral("sms_timing_state")).isEmpty());
    }
    // Either way the link being up keeps passings from asking for an automatic start.
    h.send(S_HIT, hits({hitEntry(42, now())}));
    h.settle();
    QVERIFY(h.named(QStringLiteral("request_queue_start")).isEmpty());
    // The acknowledgement shows that the passing was handled, so the missing request is not just a
    // passing that got lost.
    QCOMPARE(h.named(QStringLiteral("ack_transponder_hit")).size(), 1);
}

// Follows a run through storage and printing. Run A is stored under an id the plug-in could not
// foresee, so run B, already current, has to move to a new id together with its top list entries.
// After that run A is printed from the database while B is still running.
void TestTimingFeedback::storedRun_raisesNextId_rekeysCurrentRun_andPrints()
{
    StorageTest::createMainDb();
    // Ids up to 117 are taken.
    StorageTest::sqlite(StorageTest::mainDb(), "INSERT INTO runs(id,name) VALUES(117,'x'); DELETE FROM runs;");
    PluginHarness h;
    h.send(S_START, {{"runName", "Заезд A"}});
    h.settle();
    const qint64 t0 = now() + 1000;
    h.send(S_HIT, hits(laps(1234, t0, 4, 30000)));
    h.send(S_HIT, hits(laps(555, t0 + 2000, 3, 33000)));
    h.settle();
    // Meanwhile another station stored two runs.
    QCOMPARE(StorageTest::sqlite(StorageTest::mainDb(), "UPDATE sqlite_sequence SET seq=119 WHERE name='runs';"),
             QString());

    // Run A closes and is stored as 120 while run B is current.
    h.clear();
    // Sent without settling in between, so that run B can become current while run A is still
    // being stored.
    h.send(QStringLiteral("close_run"));
    h.send(S_START, {{"runName", "Заезд B"}});
    h.send(S_HIT, hits(laps(777, t0, 2, 40000)));
    QVERIFY(h.waitForCount(QStringLiteral("run_saved_to_db"), 1, 15000));
    h.settle();
    const QStringList names = h.names();
    QVERIFY(names.indexOf("runs_archive_update") >= 0);
    QCOMPARE(names.indexOf("run_saved_to_db"), names.indexOf("runs_archive_update") + 1);
    QVERIFY(!names.contains("do_upload"));
    QCOMPARE(StorageTest::sqlite(StorageTest::mainDb(), "SELECT id FROM runs;"), QStringLiteral("120"));

    // The lambda writes to a local variable, which relies on inPluginThread() returning only after
    // it has run.
    int currentId = -1;
    h.inPluginThread([&] { currentId = h.plugin()->currentRunId(); });
    // Run A took 120, so the current run must have been moved to the id after it.
    QCOMPARE(currentId, 121);
    QString guidB;
    for (const Event &e : h.named(QStringLiteral("run_id_updated"))) {
        if (e.payload.value("runId").toInt() == 121)
            guidB = e.payload.value("runGuid").toString();
    }
    // An empty GUID would make countGuid() count the entries that have none, so it is ruled out
    // first.
    QVERIFY(!guidB.isEmpty());

    // The runs map follows the new id: commands for run 121 reach run B.
    h.clear();
    h.send(QStringLiteral("insert_hit"), {{"runId", 121}, {"flag", "YELLOW"}});
    // A further passing makes run B send its results again, and these must already carry the new
    // id.
    h.send(S_HIT, hits({hitEntry(777, t0 + 80000)}));
    h.settle();
    const QList<Event> results = h.named(QStringLiteral("refresh_run_results"));
    QVERIFY(!results.isEmpty());
    QCOMPARE(results.first().payload.value("runId").toInt(), 121);
    // B's best lap is in the top lists once, under its GUID, though its id changed.
    QCOMPARE(countGuid(lastTop(h, "topToday"), guidB), 1);
    QCOMPARE(countGuid(lastTop(h, "topWeek"), guidB), 1);

    // Printing run A: one lap marked deleted in the database is left out.
    QCOMPARE(StorageTest::sqlite(StorageTest::mainDb(),
                                 "UPDATE laps SET lap_type=lap_type|4 WHERE id=(SELECT MIN(id) FROM laps "
                                 "WHERE run_id=120 AND lap_time>0 AND competitor_id=(SELECT competitor_id FROM "
                                 "laps WHERE run_id=120 AND lap_time>0 GROUP BY competitor_id ORDER BY COUNT(*) "
                                 "DESC LIMIT 1));"),
             QString());
    // The expected number comes straight from the tables, by the rules of the printout: timed
    // laps, without the bit set above, that belong to a competitor. The lap marked deleted was
    // taken from the competitor with the most laps, so both still have some to print.
    const int printable = StorageTest::sqlite(StorageTest::mainDb(),
                                              "SELECT COUNT(*) FROM laps WHERE run_id=120 AND lap_time>0 AND "
                                              "(lap_type&4)=0 AND competitor_id!=-1;").toInt();
    QVERIFY(printable >= 3);
    // Has to be read before clear(), as lastTop() searches the recorded events. The printout must
    // contain this same list.
    const QJsonArray topToday = lastTop(h, "topToday");
    QVERIFY(!topToday.isEmpty());
    h.clear();
    h.send(QStringLiteral("print_run"), {{"runId", 120}}, QStringLiteral("ticket_desk"));
    QVERIFY(h.waitForCount(QStringLiteral("print_results"), 1, 10000));
    h.settle();
    // The stored run went to paper only, never to the live views. On a loaded machine run B's
    // second tick and the acknowledgement of its last passing (sent once its journal line is
    // written) may fall in here; nothing but the printout speaks of run 120.
    QCOMPARE(h.named(QStringLiteral("print_results")).size(), 1);
    for (const Event &e : qAsConst(h.events)) {
        const bool runBTick = e.event == QLatin1String("refresh_run_info") && e.payload.value("runId").toInt() == 121;
        const bool lateAck = e.event == QLatin1String("ack_transponder_hit");
        QVERIFY2(e.event == QLatin1String("print_results") || runBTick || lateAck, qPrintable(e.event));
    }
    const Event print = h.named(QStringLiteral("print_results")).first();
    QCOMPARE(print.module, QStringLiteral("print_preprocessor"));
    const QJsonObject p = print.payload;
    // The same number of keys as the payload test of PrintPreprocessor lists one by one.
    QCOMPARE(p.keys().size(), 14);
    QCOMPARE(p.value("printCount").toInt(), 1);
    QCOMPARE(p.value("preview"), QJsonValue(false));
    QCOMPARE(p.value("runName").toString(), QStringLiteral("Заезд A"));
    // Transponders 1234 and 555 drove in run A. 777 drove only in run B and must not appear.
    QCOMPARE(p.value("runResultsRace").toArray().size(), 2);
    QCOMPARE(p.value("runResultsQual").toArray().size(), 2);
    int laps = 0;
    int maxLaps = 0;
    for (const QJsonValue &v : p.value("runResultsRace").toArray()) {
        const QJsonArray list = v.toObject().value("lapsList").toArray();
        // The longest list is worked out again from the printed rows, so maxLapsCount is checked
        // against what is really on the sheet.
        maxLaps = qMax(maxLaps, int(list.size()));
        for (const QJsonValue &l : list) {
            QVERIFY(!l.toObject().value("lapType").toArray().contains("DELETED"));
            QVERIFY(l.toObject().value("lapTime").toInt() > 0);
            ++laps;
        }
    }
    QCOMPARE(laps, printable);
    QCOMPARE(p.value("maxLapsCount").toInt(), maxLaps);
    QCOMPARE(p.value("topTodayList").toArray(), topToday);
}

// One request has no id and the other names a run that the newly created database does not hold.
// Neither may cause any event at all.
void TestTimingFeedback::printRun_withoutIdOrUnknownId_printsNothing()
{
    StorageTest::createMainDb();
    PluginHarness h;
    h.settle();
    h.clear();
    h.send(QStringLiteral("print_run"), {});
    h.send(QStringLiteral("print_run"), {{"runId", 4711}});
    h.settle();
    // Loading a run may take a moment, so there is a pause between the two settle() calls before
    // the silence is taken as the result.
    QTest::qWait(300);
    h.settle();
    // An id that is not stored prints no empty sheet.
    QVERIFY2(h.events.isEmpty(), qPrintable(h.names().join(',')));
}

// The crash has to happen in a process of its own, since it would end the test program too. The
// helper creates the plug-in and then writes through a null pointer.
void TestTimingFeedback::crashAfterPluginCreated_leavesDump()
{
    SKIP_DELIBERATE_CRASH();
    // init() does not touch the logs, so older dumps have to go before exactly one can be
    // expected.
    QDir(LapvanePaths::logsDir()).removeRecursively();
    QProcess p;
    p.start(QStringLiteral(PLUGIN_CRASH_HELPER), QStringList());
    QVERIFY(p.waitForFinished(30000));
    // Writing the dump must not turn the crash into a normal exit; the process still has to end as
    // crashed.
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    // The helper flushes this line before it crashes, otherwise the buffered text would be lost
    // with the process.
    QCOMPARE(QString::fromLatin1(p.readAllStandardOutput()).trimmed(), QStringLiteral("installed=1"));
    QVERIFY(p.readAllStandardError().contains("record->ExceptionCode:"));
    const QStringList dumps = QDir(LapvanePaths::logsDir()).entryList({"dump_*.dmp"}, QDir::Files);
    QCOMPARE(dumps.size(), 1);
    QVERIFY2(QRegularExpression("^dump_\\d\\d_\\d\\d_\\d{4}_\\d\\d_\\d\\d_\\d\\d\\.dmp$").match(dumps.first()).hasMatch(),
             qPrintable(dumps.first()));
}

// Unlike the print test, this one runs with a GUI application object; the crash helper also
// creates a QApplication before the plug-in.
QTEST_MAIN(TestTimingFeedback)
#include "tst_timingfeedback.moc"
