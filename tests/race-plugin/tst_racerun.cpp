// Running the race from the race tab, in-process on a real main database: start and stop of a
// run, its settings, the order of the runs, the timing service's run events and remote run
// control with the run queue.
#include "lapvaneraceplugin.h"
#include "racemanagerform.h"
#include "racerunitemwidget.h"
#include "racerunresultsmodel.h"
#include "runcommentsmodel.h"
#include "runsettingsdialog.h"
#include "racetabtest.h"
#include "../race-model/racetestutil.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

using namespace RaceTabTest;

namespace {

// Builds one seat of a run preset. The kart's number and model both derive from its id, so
// seat(22, 1) gives num "22" and model "M22", the values the run queue test expects back. A
// competitorId of -1 makes the seat a free kart.
QJsonObject seat(int carId, int competitorId, const QString &name = QString())
{
    QJsonObject s{{"carId", carId}, {"num", QString::number(carId)}, {"model", QString("M%1").arg(carId)},
                  {"competitorId", competitorId}, {"pilotId", -1}, {"clientId", -1}};
    // A seat built without a name has no "name" key at all, rather than an empty one.
    if (!name.isEmpty())
        s.insert("name", name);
    return s;
}

// Builds result rows the way the timing events carry them. Every value follows from the id alone
// and not from the seating: id 2 gives kart 23, places 3 and 3 and a best lap of 60002, although
// racer 2 is seated in kart 21.
QJsonArray resultRows(const QList<int> &ids)
{
    QJsonArray rows;
    for (int id : ids)
        rows.append(QJsonObject{{"competitorId", id}, {"carId", 21 + id}, {"name", QString("R%1").arg(id)},
                                {"num", QString::number(21 + id)}, {"qualPos", id + 1}, {"racePos", id + 1},
                                {"bestLapTime", 60000 + id}, {"lapCount", 3}, {"state", 1}});
    return rows;
}

// Sorted key names, for comparing a message's whole set of keys: a missing key fails the
// comparison and so does an extra one. The expected lists must be written in the same sort order.
QStringList keys(const QJsonObject &o)
{
    QStringList k = o.keys();
    k.sort();
    return k;
}

// A race of four racers in three runs: run 0 seats racers 0 and 1 and has a free kart, run 1
// seats racer 2, run 2 has a free kart before racer 3.
struct RaceTab
{
    RaceTab() : log(&plugin)
    {
        // The click creates the race that the form then holds. In a fresh database it gets id 1,
        // which the tests use as a literal.
        plugin.pluginSlot("main_module", "clicked", {{"key", "new_race"}});
        form = plugin.raceForm();
        VexoRace *race = form->race();
        // Racers are addressed by their index from 0, and the seats below use that index as
        // competitorId.
        for (int i = 0; i < 4; ++i) {
            race->addRacer(-1, -1, false);
            race->setRacerName(i, QString("R%1").arg(i), false);
        }
        // Only this run has finish settings. Type 1 with parameter 10 comes out of a start as
        // "TIME" with 600, that is 10 * 60.
        race->addRun({{"runName", "Заезд 1"}, {"finishType", 1}, {"finishParam", 10},
                      {"preset", QJsonArray{seat(21, 0, "R0"), seat(22, 1, "R1"), seat(23, -1)}}},
                     false);
        race->addRun({{"runName", "Заезд 2"}, {"preset", QJsonArray{seat(21, 2, "R2")}}}, false);
        race->addRun({{"runName", "Заезд 3"}, {"preset", QJsonArray{seat(21, -1), seat(22, 3, "R3")}}}, false);
        // The racers and runs were added to the race object behind the form's back. Saving puts
        // them where storedRuns() reads, and refilling the form builds the cards. The log is
        // emptied last so that a test sees only the messages it causes itself.
        race->saveRace(false, false);
        form->fillFromRace();
        log.list.clear();
    }
    QListWidget *runsList() const { return form->findChild<QListWidget *>("lwRuns"); }
    // Collects the cards in their present list order. The list is read anew on each call, so the
    // result is right after a move as well.
    QList<RaceRunItemWidget *> cards() const
    {
        QList<RaceRunItemWidget *> out;
        QListWidget *list = runsList();
        for (int i = 0; i < list->count(); ++i)
            out << qobject_cast<RaceRunItemWidget *>(list->itemWidget(list->item(i)));
        return out;
    }
    // Here card is a row in the list, not a raceRunId. The two agree only while the cards stand in
    // the order in which the constructor added the runs.
    QPushButton *button(int card, const char *name) const { return cards().at(card)->findChild<QPushButton *>(name); }
    // Calls the plugin's slot directly under the timing service's name, so a test can check the
    // outcome on its next line.
    void event(const QString &name, const QJsonObject &payload) { plugin.pluginSlot("timing_plugin", name, payload); }
    void remote(const QJsonObject &request) { plugin.pluginSlot("online_server", "remote_control_data", request); }
    // Active and available flags of every card.
    QList<QPair<bool, bool>> states() const
    {
        QList<QPair<bool, bool>> out;
        for (RaceRunItemWidget *w : cards())
            out << qMakePair(w->isActive(), w->availForStart());
        return out;
    }
    // Reads the stored record of whichever race the form holds now, so checks made through it
    // cover what was saved and not just what the widgets show.
    QJsonArray storedRuns() const { return RaceTest::storedRecord(form->getRaceId()).value("runs").toArray(); }

    // Must stay declared before log: members are initialized in declaration order, and log is
    // constructed with the plugin's address.
    LapvaneRacePlugin plugin;
    BusLog log;
    RaceManagerForm *form = nullptr;
};

using States = QList<QPair<bool, bool>>;
// The idle state: no card is active and each one may be started. The pairs are active first,
// available second.
const States kFree = {{false, true}, {false, true}, {false, true}};

} // namespace

// Each test builds its own RaceTab, drives it through buttons, timing events or remote requests,
// and then checks three things: the messages in the log, the flags of the cards and the stored
// race.
class TestRaceRun : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void start_sendsTheRunWithRaceKeysAndBlocksTheOthers();
    void stop_sendsCloseAndKeepsOthersBlockedUntilClosed();
    void startLights_askForStartSignals();
    void settings_cancelChangesNothingAcceptStoresAndSends();
    void moveCards_data();
    void moveCards();
    void runIdUpdated_otherRaceIgnoredWriterFormStoresOnly();
    void activeRun_otherRaceIgnoredOwnBlocksTheOthers();
    void results_liveKeepCombinedArchivedRebuild();
    void runClosed_withoutCardFreesEveryCard();
    void runQueue_currentAndPendingInListOrder();
    void runQueue_sinkAndEmptyRace();
    void remote_startFinishAndClose();
    void remote_nextChange_data();
    void remote_nextChange();
    void seatingAnnouncementAndPointsReset();
};

// Qt Test calls this before every test function and before every data row, so each run starts from
// a new main database and its race gets id 1 again.
void TestRaceRun::init()
{
    RaceTest::createMainDb();
}

void TestRaceRun::start_sendsTheRunWithRaceKeysAndBlocksTheOthers()
{
    RaceTab tab;
    // Gives the run an old timing id first. Without it, the -1 checked at the end would not prove
    // that the start cleared anything.
    tab.event("run_id_updated", {{"raceRunId", 0}, {"runId", 5}, {"runGuid", "{old}"}, {"raceId", 1}});
    QCOMPARE(tab.storedRuns().at(0).toObject().value("runId").toInt(), 5);
    tab.log.list.clear();

    tab.button(0, "pbRunControl")->click();
    QCOMPARE(tab.log.count("start_run"), 1);
    const QJsonObject start = tab.log.last("start_run");
    QCOMPARE(start.value("raceMode").toBool(), true);
    QCOMPARE(start.value("raceId").toVariant().toLongLong(), qint64(1));
    // The default of -1 matters because 0 is a real run id: a missing key must not pass for run 0.
    QCOMPARE(start.value("raceRunId").toInt(-1), 0);
    QCOMPARE(start.value("useAutoFinish").toString(), QStringLiteral("TIME"));
    QCOMPARE(start.value("autoFinishParam").toInt(), 600);
    const QJsonObject print = start.value("printParams").toObject();
    QCOMPARE(print.value("_RUNNAME").toString(), QStringLiteral("Заезд 1"));
    QCOMPARE(print.value("_RACENAME").toString(), tab.form->race()->getRaceName());
    QCOMPARE(print.value("_RACEDATE").toString(), tab.form->race()->getRaceDate().toString("dd.MM.yyyy"));
    const QJsonArray prep = start.value("preparation").toArray();
    QCOMPARE(prep.size(), 3);
    // Positions count from 1 in seat order and the free kart keeps its place: the last seat has
    // pos 3 and kart 23, though nobody sits in it.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(prep.at(i).toObject().value("pos").toInt(), i + 1);
        QCOMPARE(prep.at(i).toObject().value("carId").toInt(), 21 + i);
    }
    QCOMPARE(prep.at(1).toObject().value("competitorId").toInt(), 1);
    QVERIFY(start.value("pilotsPreset").isArray());
    QVERIFY(start.value("teamsPreset").isArray());
    QVERIFY(start.value("raceAdditionalParams").isObject());
    // Covers everything logged since the click, so messages that merely accompany the start must
    // carry the plugin's module name too.
    for (const Sent &s : tab.log.list)
        QCOMPARE(s.module, QStringLiteral("race_plugin"));

    // The running card stays available because the same button stops it; the other two can't be
    // started meanwhile.
    QCOMPARE(tab.states(), (States{{true, true}, {false, false}, {false, false}}));
    QCOMPARE(tab.form->findChild<QLabel *>("lResultsRunName")->text(), QStringLiteral("Заезд 1"));
    QCOMPARE(tab.form->findChild<QTreeView *>("tvRaceRunResults")->model(), tab.form->runModels(0)->resultsModel);
    QCOMPARE(tab.form->runModels(0)->resultsModel->runId, qint64(-1));
    QCOMPARE(tab.form->runModels(0)->commentsModel->runId, qint64(-1));
    // The run's old timing id is gone from the race until the new one comes.
    QCOMPARE(tab.storedRuns().at(0).toObject().value("runId").toInt(), -1);
    QCOMPARE(tab.storedRuns().at(0).toObject().value("runGuid").toString(), QString());
    // indexOf gives -1 for an absent event, so a missing answer fails here as well as one sent too
    // early. Remote clients must hear of the run after the timing service does.
    QVERIFY(tab.log.events().indexOf("remote_control_answer") > tab.log.events().indexOf("start_run"));
}

void TestRaceRun::stop_sendsCloseAndKeepsOthersBlockedUntilClosed()
{
    RaceTab tab;
    tab.button(1, "pbRunControl")->click();
    tab.log.list.clear();

    // A run not finished yet asks first; No sends nothing.
    QString text;
    // The answer has to be arranged before the click, because the message box is modal and the
    // click does not return until it is closed.
    answerNextMessage(&text, QMessageBox::No);
    tab.button(1, "pbRunControl")->click();
    QCOMPARE(text, QStringLiteral("Этот заезд еще не завершен,\nточно закрыть его?"));
    QCOMPARE(tab.log.count("close_run"), 0);

    answerNextMessage(&text, QMessageBox::Yes);
    tab.button(1, "pbRunControl")->click();
    QCOMPARE(tab.log.count("close_run"), 1);
    // The whole object is compared, so the close message may hold nothing else; it identifies the
    // run by raceRunId and name and carries no raceId.
    QCOMPARE(tab.log.last("close_run"),
             (QJsonObject{{"raceRunId", 1}, {"runName", "Заезд 2"}, {"closeRun", true}, {"raceMode", true}}));
    // Once the close is sent the card is no longer active, but the others remain blocked. They are
    // released only when the timing service reports run_closed.
    QCOMPARE(tab.states(), (States{{false, false}, {false, true}, {false, false}}));
    QVERIFY(tab.log.events().indexOf("remote_control_answer") > tab.log.events().indexOf("close_run"));

    tab.event("run_closed", {{"raceRunId", 1}, {"raceId", 1}, {"results", resultRows({2})}});
    QCOMPARE(tab.states(), kFree);
}

void TestRaceRun::startLights_askForStartSignals()
{
    RaceTab tab;
    // Emits the card's signal directly instead of pressing a button. The object it carries is not
    // passed on: the message sent is empty.
    emit tab.cards().at(2)->startLightsClicked(QJsonObject{{"raceRunId", 2}});
    QCOMPARE(tab.log.events(), QStringList{"make_start_signals"});
    QCOMPARE(tab.log.last("make_start_signals"), QJsonObject());
}

void TestRaceRun::settings_cancelChangesNothingAcceptStoresAndSends()
{
    RaceTab tab;
    const QJsonObject before = RaceTest::storedRecord(1);
    // Set up before the click, since the settings dialog is modal and would otherwise wait for a
    // user.
    onNextModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
    tab.button(1, "pbSettings")->click();
    QVERIFY(tab.log.list.isEmpty());
    QCOMPARE(RaceTest::storedRecord(1), before);

    // Records that the handler met the settings dialog and found the run's name filled in. It is
    // verified after the click because a QVERIFY inside the lambda would leave only the lambda,
    // not the test.
    bool sawDialog = false;
    onNextModal([&sawDialog](QWidget *w) {
        auto *dialog = qobject_cast<RunSettingsDialog *>(w);
        if (!dialog)
            return;
        sawDialog = dialog->findChild<QLineEdit *>("leRunName")->text() == QStringLiteral("Заезд 2");
        dialog->findChild<QLineEdit *>("leRunName")->setText("Финал");
        dialog->accept();
    });
    tab.button(1, "pbSettings")->click();
    QVERIFY(sawDialog);
    QCOMPARE(tab.log.count("update_run_params"), 1);
    const QJsonObject settings = tab.log.last("update_run_params");
    // Run 1 was added with just a name and a preset, yet the message holds the full set of
    // settings plus the race and run ids.
    QCOMPARE(keys(settings), (QStringList{"closeAfterFinish", "extraLaps", "finishParam", "finishType", "pointsByGroups",
                                          "pointsScheme", "raceId", "raceRunId", "runName", "runPriority", "runType",
                                          "shortRunName", "sortType", "startLightsVariant", "waitFirstPassing"}));
    QCOMPARE(settings.value("raceId").toVariant().toLongLong(), qint64(1));
    QCOMPARE(settings.value("raceRunId").toInt(), 1);
    QCOMPARE(settings.value("runName").toString(), QStringLiteral("Финал"));
    QCOMPARE(tab.cards().at(1)->runName(), QStringLiteral("Финал"));
    QCOMPARE(tab.storedRuns().at(1).toObject().value("runName").toString(), QStringLiteral("Финал"));
    QVERIFY(tab.log.events().indexOf("remote_control_answer") > tab.log.events().indexOf("update_run_params"));
}

// The destination follows the rule of QAbstractItemModel::moveRow: it is the row to insert before,
// counted while the moved row is still in place. Moving 0 to 2 therefore ends at row 1, and 3, the
// row count, means the end. Moving up, 2 to 1 ends at row 1 itself.
void TestRaceRun::moveCards_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("destination");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("first below second") << 0 << 2 << QStringList{"Заезд 2", "Заезд 1", "Заезд 3"};
    QTest::newRow("first to the end") << 0 << 3 << QStringList{"Заезд 2", "Заезд 3", "Заезд 1"};
    QTest::newRow("last to the top") << 2 << 0 << QStringList{"Заезд 3", "Заезд 1", "Заезд 2"};
    QTest::newRow("last above second") << 2 << 1 << QStringList{"Заезд 1", "Заезд 3", "Заезд 2"};
}

void TestRaceRun::moveCards()
{
    QFETCH(int, from);
    QFETCH(int, destination);
    QFETCH(QStringList, order);
    RaceTab tab;
    // The move is made in the list's own model and never mentions the race, so the stored order
    // can change only if the form follows the model's rows.
    QVERIFY(tab.runsList()->model()->moveRow(QModelIndex(), from, QModelIndex(), destination));
    QStringList shown;
    for (RaceRunItemWidget *w : tab.cards())
        shown << w->runName();
    QCOMPARE(shown, order);
    QStringList stored;
    for (const QJsonValue &run : tab.storedRuns())
        stored << run.toObject().value("runName").toString();
    QCOMPARE(stored, order);
}

void TestRaceRun::runIdUpdated_otherRaceIgnoredWriterFormStoresOnly()
{
    RaceTab tab;
    const QString guid = tab.storedRuns().at(2).toObject().value("runGuid").toString();
    const int runIdBefore = tab.storedRuns().at(2).toObject().value("runId").toInt();
    // Run 2 exists here, so only the race id can keep this event out. Each event of the test has
    // its own runId (77, 88, 90, 91), which shows which of them was stored last.
    tab.event("run_id_updated", {{"raceId", 7}, {"raceRunId", 2}, {"runId", 77}, {"runGuid", "{other}"}});
    QCOMPARE(tab.storedRuns().at(2).toObject().value("runId").toInt(), runIdBefore);
    QCOMPARE(tab.storedRuns().at(2).toObject().value("runGuid").toString(), guid);
    QCOMPARE(tab.form->runModels(2)->resultsModel->runId, qint64(-1));

    // The database writer's form, without a race: stored, the models stay.
    tab.event("run_id_updated", {{"raceRunId", 2}, {"runId", 88}, {"runGuid", guid}});
    QCOMPARE(tab.storedRuns().at(2).toObject().value("runId").toInt(), 88);
    QCOMPARE(tab.form->runModels(2)->resultsModel->runId, qint64(-1));
    QCOMPARE(tab.form->runModels(2)->commentsModel->runId, qint64(-1));

    // This race's: both.
    tab.event("run_id_updated", {{"raceId", 1}, {"raceRunId", 2}, {"runId", 90}, {"runGuid", guid}});
    QCOMPARE(tab.storedRuns().at(2).toObject().value("runId").toInt(), 90);
    QCOMPARE(tab.form->runModels(2)->resultsModel->runId, qint64(90));
    QCOMPARE(tab.form->runModels(2)->commentsModel->runId, qint64(90));

    // An archived one changes nothing.
    tab.event("run_id_updated", {{"raceId", 1}, {"raceRunId", 2}, {"runId", 91}, {"fromArchive", true}});
    QCOMPARE(tab.storedRuns().at(2).toObject().value("runId").toInt(), 90);
}

void TestRaceRun::activeRun_otherRaceIgnoredOwnBlocksTheOthers()
{
    RaceTab tab;
    // Race 9 is foreign but run 1 has a card here, so the race check alone must reject both
    // events. The event after them is the reverse: the right race with a run that has no card.
    tab.event("active_run_info", {{"raceId", 9}, {"raceRunId", 1}});
    tab.event("run_recovery_done", {{"raceId", 9}, {"raceRunId", 1}});
    QCOMPARE(tab.states(), kFree);
    tab.event("active_run_info", {{"raceId", 1}, {"raceRunId", 5}});
    QCOMPARE(tab.states(), kFree);

    // Puts one row into run 1's model so that the emptying done by active_run_info below is
    // visible.
    tab.event("refresh_run_results", {{"raceId", 1}, {"raceRunId", 1}, {"results", resultRows({2})}, {"fromArchive", true}});
    QCOMPARE(tab.form->runModels(1)->resultsModel->rowCount(), 1);
    tab.event("active_run_info", {{"raceId", 1}, {"raceRunId", 1}});
    QCOMPARE(tab.states(), (States{{false, false}, {true, true}, {false, false}}));
    QCOMPARE(tab.form->findChild<QTreeView *>("tvRaceRunResults")->model(), tab.form->runModels(1)->resultsModel);
    QCOMPARE(tab.form->runModels(1)->resultsModel->rowCount(), 0);

    // Recovery of the timing service's journal, without a race id, takes this race's card.
    tab.event("run_recovery_done", {{"raceRunId", 2}});
    // The active flag moves from card 1 to card 2, so a recovered run replaces the one that was
    // current and does not join it.
    QCOMPARE(tab.states(), (States{{false, false}, {false, false}, {true, true}}));
}

void TestRaceRun::results_liveKeepCombinedArchivedRebuild()
{
    RaceTab tab;
    // Taken once and reused to the end, so the row counts are valid only as long as the form
    // refills this same model and does not give the view another.
    auto *combined = tab.form->findChild<QTreeView *>("tvRaceResults")->model();
    const int rowsBefore = combined->rowCount();
    QJsonObject live{{"raceId", 1}, {"raceRunId", 0}, {"results", resultRows({0, 1})}, {"fromArchive", false}};
    tab.event("refresh_run_results", live);
    // Live results reach the run's card and model only. The combined table is left alone and
    // remote clients get no new queue.
    QCOMPARE(combined->rowCount(), rowsBefore);
    QCOMPARE(tab.log.count("remote_control_answer"), 0);
    QCOMPARE(tab.cards().at(0)->findChild<QLabel *>("lInRunCount")->text(), QStringLiteral("2"));
    QCOMPARE(tab.form->runModels(0)->resultsModel->rowCount(), 2);

    // Another race's results, or results without a run, touch nothing.
    tab.event("refresh_run_results", {{"raceId", 2}, {"raceRunId", 1}, {"results", resultRows({2})}});
    tab.event("refresh_run_results", {{"raceId", 1}, {"results", resultRows({2})}});
    QCOMPARE(tab.form->runModels(1)->resultsModel->rowCount(), 0);
    // Nothing has been cleared since the test began, so this covers the first live update as well
    // as the two ignored events.
    QVERIFY(tab.log.list.isEmpty());

    // The same results are sent again with just this flag changed, so the rebuild and the single
    // answer to remote clients are due to the flag alone.
    live.insert("fromArchive", true);
    tab.event("refresh_run_results", live);
    QVERIFY(combined->rowCount() > rowsBefore);
    QCOMPARE(tab.log.count("remote_control_answer"), 1);
}

void TestRaceRun::runClosed_withoutCardFreesEveryCard()
{
    RaceTab tab;
    tab.button(0, "pbRunControl")->click();
    tab.event("refresh_run_info", {{"raceId", 1}, {"raceRunId", 0}, {"runId", 31}, {"runState", "running"}});
    tab.log.list.clear();
    tab.event("run_closed", {{"raceId", 1}, {"raceRunId", 42}, {"results", QJsonArray()}});
    // Run 42 has no card, but its closing still releases the blocked ones. Run 0 keeps its active
    // flag, because the event was not about it.
    QCOMPARE(tab.states(), (States{{true, true}, {false, true}, {false, true}}));
    QCOMPARE(tab.log.count("remote_control_answer"), 1);
}

void TestRaceRun::runQueue_currentAndPendingInListOrder()
{
    RaceTab tab;
    // Runs 0 and 1 are finished and run 2 is waiting, so the current run has to be found by state
    // and not by being first in the list.
    for (int raceRunId : {0, 1})
        tab.event("refresh_run_info", {{"raceId", 1}, {"raceRunId", raceRunId}, {"runState", "finished"},
                                       {"fromArchive", true}, {"flagStatus", 3}});
    tab.event("refresh_run_info", {{"raceId", 1}, {"raceRunId", 2}, {"runState", "waiting"}, {"fromArchive", true}});
    tab.log.list.clear();
    tab.remote({{"request", "newRunControlConnected"}, {"sinkId", "client-7"}});
    QCOMPARE(tab.log.events(), QStringList{"remote_control_answer"});
    const QJsonObject answer = tab.log.last("remote_control_answer");
    QCOMPARE(answer.value("sinkId").toString(), QStringLiteral("client-7"));
    const QJsonObject reqAnsw = answer.value("req_answ").toObject();
    QCOMPARE(reqAnsw.value("request").toString(), QStringLiteral("runQueueUpdate"));
    // A newly connected client has no queue yet; its answer goes to its own sinkId and asks for a
    // full reload.
    QCOMPARE(reqAnsw.value("forceReload").toBool(), true);
    QCOMPARE(reqAnsw.value("raceName").toString(), tab.form->race()->getRaceName());
    const QJsonObject queue = reqAnsw.value("runQueue").toObject();
    const QJsonObject current = queue.value("currentRun").toObject();
    QCOMPARE(current.value("order").toInt(-1), 2);
    QCOMPARE(current.value("runName").toString(), QStringLiteral("Заезд 3"));
    QCOMPARE(current.value("isEmpty").toBool(true), false);
    const QJsonArray competitors = current.value("runCompetitors").toArray();
    // Free karts are left out of the competitors and positions are counted without them: racer 3
    // sits in the second seat, behind free kart 21, and still gets pos 1.
    QCOMPARE(competitors.size(), 1);
    const QJsonObject racer = competitors.at(0).toObject();
    QCOMPARE(racer.value("carNum").toString(), QStringLiteral("22"));
    QCOMPARE(racer.value("carModel").toString(), QStringLiteral("M22"));
    QCOMPARE(racer.value("pos").toInt(), 1);
    QCOMPARE(racer.value("competitorId").toInt(), 3);
    const QJsonArray pending = queue.value("pendingRuns").toArray();
    // Pending holds every run but the current one, finished ones included, in list order. The
    // order value is the zero-based place in the list.
    QCOMPARE(pending.size(), 2);
    QCOMPARE(pending.at(0).toObject().value("order").toInt(-1), 0);
    QCOMPARE(pending.at(1).toObject().value("order").toInt(-1), 1);
    // The numeric flag 3 from the timing event reaches remote clients as the word "finish".
    QCOMPARE(pending.at(0).toObject().value("flagStatus").toString(), QStringLiteral("finish"));
    QCOMPARE(pending.at(1).toObject().value("runState").toString(), QStringLiteral("finished"));
}

void TestRaceRun::runQueue_sinkAndEmptyRace()
{
    RaceTab tab;
    // A sink id that is not text goes to every client.
    tab.remote({{"request", "newRunControlConnected"}, {"sinkId", 12}});
    QVERIFY(!tab.log.last("remote_control_answer").contains("sinkId"));
    // Every run finished: no current run.
    for (int raceRunId : {0, 1, 2})
        tab.event("refresh_run_info", {{"raceId", 1}, {"raceRunId", raceRunId}, {"runState", "finished"}, {"fromArchive", true}});
    tab.remote({{"request", "newRunControlConnected"}});
    QJsonObject queue = tab.log.last("remote_control_answer").value("req_answ").toObject().value("runQueue").toObject();
    // With no current run the key is left out altogether, so a client has to test for its
    // presence. The three finished runs all stay in the pending list.
    QVERIFY(!queue.contains("currentRun"));
    QCOMPARE(queue.value("pendingRuns").toArray().size(), 3);

    // A new race without runs.
    tab.plugin.pluginSlot("main_module", "clicked", {{"key", "new_race"}});
    // No remote request was made for this answer: creating a race sends the queue by itself, which
    // clears the former race's runs from the clients.
    queue = tab.log.last("remote_control_answer").value("req_answ").toObject().value("runQueue").toObject();
    QCOMPARE(queue, (QJsonObject{{"pendingRuns", QJsonArray()}}));
    tab.log.list.clear();
    tab.remote({{"request", "somethingElse"}});
    // Run 0 existed in the former race but not in this one, so the start must find no card and
    // send nothing.
    tab.remote({{"request", "doRaceRunStart"}, {"command", "doStartRun"}, {"raceRunId", 0}});
    QVERIFY(tab.log.list.isEmpty());
}

void TestRaceRun::remote_startFinishAndClose()
{
    RaceTab tab;
    tab.remote({{"request", "doRaceRunStart"}, {"command", "doStartRun"}, {"raceRunId", 0}});
    QCOMPARE(tab.log.count("start_run"), 1);
    // A remote start is marked skipCheck, and the first start still carries the run's own finish
    // settings.
    QCOMPARE(tab.log.last("start_run").value("skipCheck").toBool(), true);
    QCOMPARE(tab.log.last("start_run").value("useAutoFinish").toString(), QStringLiteral("TIME"));
    QCOMPARE(tab.states(), (States{{true, true}, {false, false}, {false, false}}));
    tab.event("refresh_run_info", {{"raceId", 1}, {"raceRunId", 0}, {"runId", 31}, {"runState", "running"}});

    // A blocked card, an unknown run and an inactive finish do nothing.
    tab.log.list.clear();
    tab.remote({{"request", "doRaceRunStart"}, {"command", "doStartRun"}, {"raceRunId", 1}});
    tab.remote({{"request", "doRaceRunStart"}, {"command", "doStartWarmup"}, {"raceRunId", 2}});
    tab.remote({{"request", "doRaceRunStart"}, {"command", "doStartRun"}, {"raceRunId", 17}});
    tab.remote({{"request", "doRaceRunStart"}, {"command", "doFinishRun"}, {"raceRunId", 1}});
    tab.remote({{"request", "doRaceRunStart"}, {"command", "doCloseRun"}, {"raceRunId", 1}});
    tab.remote({{"request", "doRaceRunStart"}, {"command", "doStartRun"}});
    // The last request has no raceRunId. Run 0 is active at this point, so reading the missing id
    // as 0 would restart it and show up here.
    QVERIFY(tab.log.list.isEmpty());

    tab.remote({{"request", "doRaceRunStart"}, {"command", "doFinishRun"}, {"raceRunId", 0}});
    // finish_run names no run, as it concerns the one in progress. Finishing is not closing: the
    // card stays active and the others stay blocked.
    QCOMPARE(tab.log.events(), QStringList{"finish_run"});
    QCOMPARE(tab.log.last("finish_run"), QJsonObject());
    QCOMPARE(tab.states(), (States{{true, true}, {false, false}, {false, false}}));

    // A start on the current run restarts it with no settings of its own.
    tab.log.list.clear();
    tab.remote({{"request", "doRaceRunStart"}, {"command", "doStartRun"}, {"raceRunId", 0}});
    QCOMPARE(tab.log.count("start_run"), 1);
    // Compared with the first start, useAutoFinish and autoFinishParam are gone, while the seating
    // and the print data are sent again.
    QCOMPARE(keys(tab.log.last("start_run")),
             (QStringList{"pilotsPreset", "preparation", "printParams", "raceAdditionalParams", "raceId", "raceMode",
                          "raceName", "raceRunId", "runName", "skipCheck", "teamsPreset"}));

    tab.log.list.clear();
    tab.remote({{"request", "doRaceRunStart"}, {"command", "doCloseRun"}, {"raceRunId", 0}});
    QCOMPARE(tab.log.count("close_run"), 1);
    // The same message as from the card's button, plus skipCheck. No message box answer is
    // arranged, since a remote close asks no question.
    QCOMPARE(tab.log.last("close_run"), (QJsonObject{{"raceRunId", 0}, {"runName", "Заезд 1"}, {"closeRun", true},
                                                     {"skipCheck", true}, {"raceMode", true}}));
    QCOMPARE(tab.states(), (States{{false, true}, {false, false}, {false, false}}));

    // This event has to come before the warm-up: the same request for run 2 was ignored earlier
    // while run 0 held the other cards blocked.
    tab.event("run_closed", {{"raceRunId", 0}, {"raceId", 1}, {"results", resultRows({0, 1})}});
    tab.log.list.clear();
    tab.remote({{"request", "doRaceRunStart"}, {"command", "doStartWarmup"}, {"raceRunId", 2}});
    QCOMPARE(tab.log.count("start_run"), 1);
    QCOMPARE(tab.log.last("start_run").value("modifier").toString(), QStringLiteral("control"));
    QCOMPARE(tab.log.last("start_run").value("skipCheck").toBool(), true);
}

// Stored and sent differ in one row only: with the right code and no active run, the change is
// kept in the race but not sent to the timing service.
void TestRaceRun::remote_nextChange_data()
{
    QTest::addColumn<int>("teamId");
    QTest::addColumn<QString>("pin"); // "*" is the team's own code
    QTest::addColumn<bool>("pinGiven");
    QTest::addColumn<bool>("runActive");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("sent");
    QTest::newRow("unknown team, no code") << 999 << QString() << false << true << false << false;
    // An empty code must not count as a match for a team that does not exist and so has no code to
    // compare with.
    QTest::newRow("unknown team, empty code") << 999 << QString() << true << true << false << false;
    QTest::newRow("known team, no code") << 1000000 << QString() << false << true << false << false;
    // Seven characters against a six-character code, so this can't match whatever code the team
    // was given.
    QTest::newRow("wrong code") << 1000000 << QString("000000x") << true << true << false << false;
    QTest::newRow("right code, no run") << 1000000 << QString("*") << true << false << true << false;
    QTest::newRow("right code, run active") << 1000000 << QString("*") << true << true << true << true;
}

void TestRaceRun::remote_nextChange()
{
    QFETCH(int, teamId);
    QFETCH(QString, pin);
    QFETCH(bool, pinGiven);
    QFETCH(bool, runActive);
    QFETCH(bool, stored);
    QFETCH(bool, sent);
    RaceTab tab;
    VexoRace *race = tab.form->race();
    // Team ids start at 1000000, far from the racers' indices. The data rows rely on this value,
    // so it is checked first.
    QCOMPARE(race->addTeam(-1), 1000000);
    race->setTeamData(1000000, {{"teamName", "Синие"}});
    const QString code = race->getTeamPinCode(1000000);
    QCOMPARE(code.size(), 6);
    // The start alone leaves the run without a timing id; the event supplies 44, which must then
    // appear in the stored and the sent change.
    if (runActive) {
        tab.button(2, "pbRunControl")->click();
        tab.event("refresh_run_info", {{"raceId", 1}, {"raceRunId", 2}, {"runId", 44}, {"runState", "running"}});
    }
    // Taken after the team is added and the run started, so a rejected request is compared with
    // the state just before it.
    const QJsonObject before = RaceTest::storedRecord(1);
    tab.log.list.clear();

    QJsonObject request{{"request", "nextChange"}, {"teamId", teamId}, {"pilotId", 3}};
    // An absent code and an empty one are separate cases, so the key is inserted only when the row
    // says so. The "*" is replaced here because the code exists only once the team does.
    if (pinGiven)
        request.insert("pinCode", pin == "*" ? code : pin);
    tab.remote(request);

    QCOMPARE(tab.log.count("pending_change_pilot"), sent ? 1 : 0);
    const QJsonObject team = RaceTest::storedRecord(1).value("teams").toArray().at(0).toObject();
    if (!stored) {
        QVERIFY(tab.log.list.isEmpty());
        QCOMPARE(RaceTest::storedRecord(1), before);
        return;
    }
    // Pilot 3 is looked up as racer 3, hence the name "R3", while competitorId holds the team's
    // id. The runId key is present only with an active run.
    QJsonObject expected{{"pilotId", 3}, {"pilotName", "R3"}, {"competitorId", 1000000}, {"teamName", "Синие"}};
    if (runActive)
        expected.insert("runId", 44);
    QCOMPARE(team.value("nextPilot").toObject(), expected);
    if (sent)
        QCOMPARE(tab.log.last("pending_change_pilot"), expected);
}

void TestRaceRun::seatingAnnouncementAndPointsReset()
{
    RaceTab tab;
    // The removed list is passed through as given: 5 is no racer of this race and still arrives
    // unchanged in the announcement.
    tab.form->updateRunPreset(int(tab.form->getRaceId()), 2, QJsonArray{5});
    QCOMPARE(tab.log.events(), (QStringList{"replace_run_preset", "remote_control_answer"}));
    const QJsonObject announce = tab.log.last("replace_run_preset");
    QCOMPARE(keys(announce),
             (QStringList{"pilotsPreset", "preset", "raceId", "raceRunId", "removedList", "teamsPreset"}));
    QCOMPARE(announce.value("raceRunId").toInt(), 2);
    QCOMPARE(announce.value("removedList").toArray(), QJsonArray{5});
    QCOMPARE(announce.value("preset").toArray().size(), 2);

    // The seating sorted by the view's request is stored and shown.
    PresetModel *pm = tab.form->runModels(2)->presetModel;
    // The fixture seats kart 21 before kart 22, so a descending sort by number must swap them,
    // both in the stored preset and in the model.
    tab.form->sortPreset("NUM", pm, Qt::DescendingOrder);
    const QJsonArray seats = tab.storedRuns().at(2).toObject().value("preset").toArray();
    QCOMPARE(seats.at(0).toObject().value("carId").toInt(), 22);
    QCOMPARE(pm->getSeats(false).at(0).toObject().value("carId").toInt(), 22);

    tab.log.list.clear();
    // Run 1 was never started and has no timing id, so the reset goes out with runId -1 and an
    // empty list of points.
    tab.form->resetPoints(1);
    QCOMPARE(tab.log.events(), QStringList{"assign_points"});
    QCOMPARE(tab.log.last("assign_points"),
             (QJsonObject{{"error", false}, {"assignedPoints", QJsonArray()}, {"runId", -1}}));
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestRaceRun)
#include "tst_racerun.moc"
