// The race tab's seating changes: the starting-grid builder opened for a run, seats dropped
// on a run's item, and racers, karts and seats dropped on the seating view. The race object
// stores into a main database in a temporary HOME, read back with sqlite3.
#include "lapvaneraceplugin.h"
#include "modalwatch.h"
#include "presetmodel.h"
#include "qeditabletreeview.h"
#include "racemanagerform.h"
#include "startinggridform.h"
#include "../race-model/racetestutil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include <functional>

namespace {

// Some of the tab's choices are context menus, so popups count as well.
QPointer<QTimer> onNextModal(const std::function<void(QWidget *)> &action)
{
    // The returned pointer lets a test that expects no dialog drop the watch again, as
    // dropRacer_onTeamSeatAsksNothing does.
    return TestSupport::onNextModal(action, true);
}

// Records what the plug-in publishes while the object lives. Entry i of events belongs to entry i
// of payloads, so the two lists have to grow and be cleared together.
struct BusLog
{
    explicit BusLog(LapvaneRacePlugin *plugin)
    {
        // The lambda holds this, so a log has to stay where it was built and disconnect before it
        // goes. The tests keep it as a local: a failed check returns from the test and destroys it
        // before cleanup() deletes the plug-in.
        connection = QObject::connect(plugin, &VexoPluginInterface::pluginSignal, plugin,
                                      [this](const QString &, const QString &e, const QJsonObject &p) {
                                          events << e;
                                          payloads << p;
                                      });
    }
    ~BusLog() { QObject::disconnect(connection); }
    QList<QJsonObject> named(const QString &event) const
    {
        // Matches keep the order of publication, so first() is the earliest payload of that event.
        QList<QJsonObject> out;
        for (int i = 0; i < events.size(); ++i)
            if (events.at(i) == event)
                out << payloads.at(i);
        return out;
    }
    QStringList events;
    QList<QJsonObject> payloads;
    QMetaObject::Connection connection;
};

QJsonObject kart(int carId)
{
    // A kart with nobody in it: competitorId -1 marks the empty seat. kart(5) gives number "5" and
    // transponder 105.
    return {{"carId", carId}, {"num", QString::number(carId)}, {"competitorId", -1}, {"transponderId", 100 + carId}};
}

QList<int> storedCompetitors(qint64 raceId, int runIndex)
{
    // Taken from the stored record and not from mRace, so a change that stayed in memory does not
    // pass. A missing run or preset ends as an empty list, because Qt's JSON getters turn absent
    // values into empty ones.
    const QJsonArray preset =
        RaceTest::storedRecord(raceId).value("runs").toArray().at(runIndex).toObject().value("preset").toArray();
    // Ids come in seat order, with -1 for an empty seat or one without a competitorId.
    QList<int> ids;
    for (const QJsonValue &v : preset)
        ids << v.toObject().value("competitorId").toInt(-1);
    return ids;
}

} // namespace

// Qt Test runs init() before and cleanup() after each test slot, also when the test failed, so
// each test gets its own database, plug-in and race.
class TestRaceTabGrid : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startGrid_offersOtherRunsAndStoresSeats();
    void startGrid_cancelChangesNothing();
    void dropOnRunItem_emptyRunTakesSeatsAtOnce();
    void dropRacer_onTeamSeatAsksNothing();
    void dropRacer_onPilotSeatAsksAndNoKeepsAll();
    void dropSeveralRacers_asksSeatingVariant();
    void dropSeat_withAltSwapsPilots();

private:
    void showRun(int raceRunId);
    void dropAtRow(int row);
    PresetModel *shownPreset() const
    {
        // Looked up on each call instead of being kept, so the tests use whichever model the view
        // has at that moment. The cast gives null if the view holds some other kind of model.
        return qobject_cast<PresetModel *>(mForm->findChild<QTreeView *>("tvPreset")->model());
    }
    // Owned by the test: made in init(), deleted in cleanup().
    LapvaneRacePlugin *mPlugin = nullptr;
    // Borrowed from the plug-in; cleanup() just clears the pointer.
    RaceManagerForm *mForm = nullptr;
    // Borrowed from the form and fetched again by each init(). Tests change it directly and then
    // call fillFromRace() so that the form catches up.
    VexoRace *mRace = nullptr;
};

void TestRaceTabGrid::init()
{
    // Comes before the plug-in, so that the race opened below finds a database to store into.
    RaceTest::createMainDb();
    mPlugin = new LapvaneRacePlugin;
    mPlugin->pluginSlot("main_module", "clicked", {{"key", "new_race"}});
    mForm = mPlugin->raceForm();
    // Leaves init() here on a null form, before the lines below use it; Qt Test then skips the
    // test body.
    QVERIFY(mForm);
    mRace = mForm->race();
    // The drop tests turn row rectangles into screen positions, which needs a form that is laid
    // out and really on screen.
    mForm->resize(1400, 800);
    mForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(mForm));
}

void TestRaceTabGrid::cleanup()
{
    delete mPlugin;
    mPlugin = nullptr;
    mForm = nullptr;
}

void TestRaceTabGrid::showRun(int raceRunId)
{
    // raceRunId is the run's place in the race counted from 0, the same number that
    // storedCompetitors() takes as runIndex.
    mPlugin->pluginSlot("x", "active_run_info", {{"raceRunId", raceRunId}});
}

void TestRaceTabGrid::dropAtRow(int row)
{
    auto *view = qobject_cast<QEditableTreeView *>(mForm->findChild<QTreeView *>("tvPreset"));
    // The tests call presetMimeDataDropped() directly, so no real drag sets the drop position.
    // visualRect() is in viewport coordinates, hence the mapping through the viewport and not the
    // view. The row must exist already: an invalid index gives an empty rectangle, so showRun()
    // goes first.
    view->dropGlobalPos = view->viewport()->mapToGlobal(view->visualRect(shownPreset()->index(row, 0)).center());
}

void TestRaceTabGrid::startGrid_offersOtherRunsAndStoresSeats()
{
    const int a = mRace->addRacer(-1, 0, false);
    const int b = mRace->addRacer(-1, 1, false);
    mRace->setRacerName(a, "Антонов", false);
    mRace->setRacerName(b, "Белов", false);
    mRace->addRun(QJsonObject{{"runName", "Заезд 1"}, {"runType", "qualify"}}, false);
    // The run under test, at index 1: racer a already sits in kart 5, while b has no seat.
    mRace->addRun(QJsonObject{{"runName", "Заезд 2"}, {"runType", "race"},
                              {"preset", QJsonArray{QJsonObject{{"carId", 5}, {"competitorId", a}, {"num", "5"}}}}},
                  false);
    mRace->addRun(QJsonObject{{"runName", "Заезд 3"}, {"runType", "race"}}, true);
    mForm->fillFromRace();
    mPlugin->pluginSlot("x", "cars_list_changed",
                        {{"cars", QJsonArray{QJsonObject{{"carId", 5}, {"num", "5"}, {"transponderId", 105}}}}});
    // Made after the setup, so that signals sent while the race was being built are not counted.
    BusLog log(mPlugin);

    QStringList offered;
    QString title;
    // Set before the call that opens the dialog. The form lives in the test's thread, so
    // invokeMethod() is a plain call that returns once the slot is done; the locals captured by
    // reference are still alive and the checks can follow at once.
    onNextModal([&](QWidget *w) {
        auto *grid = qobject_cast<StartingGridForm *>(w);
        if (!grid)
            return;
        title = grid->windowTitle();
        auto *runs = grid->findChild<QListWidget *>("lwSourceRuns");
        for (int i = 0; i < runs->count(); ++i)
            offered << runs->item(i)->text();
        // The current seating (a on kart 5) stays first; b joins behind it.
        grid->findChild<QComboBox *>("cbResultType")->setCurrentIndex(3);
        // Selects both racers although a is seated already; the result must still hold a just
        // once.
        grid->findChild<QPushButton *>("pbSelectAllCompetitors")->click();
        grid->findChild<QPushButton *>("pbPutToGrid")->click();
        grid->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    // The extra parentheses around the object keep the preprocessor from splitting the macro
    // argument at the commas inside the braces.
    QMetaObject::invokeMethod(mForm, "prepareStartGrid", Q_ARG(QJsonObject, (QJsonObject{{"raceRunId", 1}, {"runName", "Заезд 2"}})));
    // The run being seated, "Заезд 2", is not offered as a source for itself.
    QCOMPARE(offered, (QStringList{"Заезд 1", "Заезд 3"}));
    QCOMPARE(title, QStringLiteral("Стартовая ведомость для Заезд 2"));

    QCOMPARE(storedCompetitors(mRace->mRaceId, 1), (QList<int>{a, b}));
    const QJsonArray stored = RaceTest::storedRecord(mRace->mRaceId).value("runs").toArray().at(1).toObject().value("preset").toArray();
    // Racer a keeps kart 5 at the head of the grid.
    QCOMPARE(stored.at(0).toObject().value("carId").toInt(), 5);
    // Start positions count from 1 without gaps: index 0 holds 1, index 1 holds 2.
    for (int i = 0; i < stored.size(); ++i)
        QCOMPARE(stored.at(i).toObject().value("startPos").toInt(), i + 1);
    const QList<QJsonObject> published = log.named("replace_run_preset");
    QCOMPARE(published.size(), 1);
    QCOMPARE(published.first().value("raceRunId").toInt(), 1);
    // QCOMPARE wants the same type on both sides, hence the cast of the race id to int.
    QCOMPARE(published.first().value("raceId").toInt(), int(mRace->mRaceId));
    QCOMPARE(published.first().value("pilotsPreset").toArray().size(), 2);
    // The key has to be there even though this race has no teams.
    QVERIFY(published.first().contains("teamsPreset"));
    // The kart-5 seat that took its place again is what the combination reports removed.
    QCOMPARE(published.first().value("removedList").toArray().size(), 1);
}

void TestRaceTabGrid::startGrid_cancelChangesNothing()
{
    const int a = mRace->addRacer(-1, 0, false);
    mRace->addRun(QJsonObject{{"runName", "Заезд 1"}, {"preset", QJsonArray{kart(5)}}}, true);
    mForm->fillFromRace();
    // The whole record as text, so that a change in any field shows up, not just one in the
    // seating.
    const QString before = RaceTest::sqlite("SELECT CAST(race_data AS TEXT) FROM races;");
    BusLog log(mPlugin);
    onNextModal([](QWidget *w) {
        auto *grid = qobject_cast<StartingGridForm *>(w);
        if (!grid)
            return;
        // The same steps as in the accepting test up to the last one, so it is a filled grid that
        // gets thrown away.
        grid->findChild<QComboBox *>("cbResultType")->setCurrentIndex(3);
        grid->findChild<QPushButton *>("pbSelectAllCompetitors")->click();
        grid->findChild<QPushButton *>("pbPutToGrid")->click();
        grid->reject();
    });
    QMetaObject::invokeMethod(mForm, "prepareStartGrid", Q_ARG(QJsonObject, (QJsonObject{{"raceRunId", 0}, {"runName", "Заезд 1"}})));
    QCOMPARE(RaceTest::sqlite("SELECT CAST(race_data AS TEXT) FROM races;"), before);
    QVERIFY(log.named("replace_run_preset").isEmpty());
    // One seat, still empty: the racer put on the grid did not reach the run.
    QCOMPARE(storedCompetitors(mRace->mRaceId, 0), QList<int>{-1});
    Q_UNUSED(a);
}

void TestRaceTabGrid::dropOnRunItem_emptyRunTakesSeatsAtOnce()
{
    mRace->addRun(QJsonObject{{"runName", "Заезд 1"}, {"preset", QJsonArray{kart(1), kart(2)}}}, false);
    mRace->addRun(QJsonObject{{"runName", "Заезд 2"}}, true);
    mForm->fillFromRace();
    BusLog log(mPlugin);
    // The dragged seat is kart 1 of the first run, with nobody in it.
    const QJsonObject drop{{"content", "preset"},
                           {"preset", QJsonArray{QJsonObject{{"srcCarId", 1}, {"srcCompetitorId", -1}, {"srcNum", "1"}}}}};
    // No modal watch is set for this drop into the empty run 1; a menu opening here would have
    // nobody to close it.
    QMetaObject::invokeMethod(mForm, "presetDroppedToRunWidget", Q_ARG(QJsonObject, drop), Q_ARG(int, 1),
                              Q_ARG(QPoint, QPoint(10, 10)));
    QCOMPARE(mRace->getRun(1, false).value("cars").toArray().size(), 1);
    QCOMPARE(log.named("replace_run_preset").size(), 1);
    // The run had no seats, so none were pushed out.
    QCOMPARE(log.named("replace_run_preset").first().value("removedList").toArray(), QJsonArray());

    // A run with seats asks: replace or combine. Closing the menu changes nothing.
    log.events.clear();
    // Cleared along with events; otherwise named() would pair new events with old payloads.
    log.payloads.clear();
    QStringList entries;
    onNextModal([&](QWidget *w) {
        if (auto *menu = qobject_cast<QMenu *>(w)) {
            for (QAction *a : menu->actions())
                entries << a->text();
            // Closes the menu without triggering an entry. If something other than a menu opens,
            // entries stays empty and the comparison below fails.
            menu->close();
        }
    });
    QMetaObject::invokeMethod(mForm, "presetDroppedToRunWidget", Q_ARG(QJsonObject, drop), Q_ARG(int, 0),
                              Q_ARG(QPoint, QPoint(10, 10)));
    QCOMPARE(entries, (QStringList{"Заменить расстановку", "Скомбинировать расстановку"}));
    QVERIFY(log.named("replace_run_preset").isEmpty());
    QCOMPARE(mRace->getRun(0, false).value("cars").toArray().size(), 2);
}

void TestRaceTabGrid::dropRacer_onTeamSeatAsksNothing()
{
    const int pilot = mRace->addRacer(-1, 0, false);
    const int team = mRace->addTeam(-1);
    // The team's id is used as the seat's competitorId below, which is what makes it a team seat
    // and not a pilot's.
    mRace->setTeamData(team, QJsonObject{{"teamName", "Синие"}});
    mRace->addRun(QJsonObject{{"runName", "Гонка"},
                              {"preset", QJsonArray{QJsonObject{{"carId", 1}, {"competitorId", team}, {"num", "1"}}}}},
                  true);
    mForm->fillFromRace();
    // The order matters: the form takes over the race, the run is shown, and only then does the
    // row exist whose centre dropAtRow() needs.
    showRun(0);
    dropAtRow(0);
    BusLog log(mPlugin);
    bool asked = false;
    // Expected not to fire. If a question does come up, No closes it, so the test fails on asked
    // and does not hang.
    QPointer<QTimer> guard = onNextModal([&](QWidget *w) {
        asked = true;
        if (auto *box = qobject_cast<QMessageBox *>(w))
            box->button(QMessageBox::No)->click();
    });
    mForm->presetMimeDataDropped({{"content", "racers"}, {"racers", QJsonArray{QJsonObject{{"competitorId", pilot}}}}},
                                 0, shownPreset());
    // Drops the unused watch so that it cannot catch a dialog of a later test. If the timer is
    // already gone, the QPointer is null and the delete does nothing.
    delete guard;
    // Exactly one publication shows that the drop was carried out and not just ignored in silence.
    QCOMPARE(log.named("replace_run_preset").size(), 1);
    QVERIFY(!asked);
}

void TestRaceTabGrid::dropRacer_onPilotSeatAsksAndNoKeepsAll()
{
    const int a = mRace->addRacer(-1, 0, false);
    const int b = mRace->addRacer(-1, 1, false);
    mRace->addRun(QJsonObject{{"runName", "Заезд"},
                              {"preset", QJsonArray{QJsonObject{{"carId", 1}, {"competitorId", a}, {"num", "1"}}}}},
                  true);
    mForm->fillFromRace();
    showRun(0);
    dropAtRow(0);
    const QString before = RaceTest::sqlite("SELECT CAST(race_data AS TEXT) FROM races;");
    BusLog log(mPlugin);
    QString text;
    QString title;
    onNextModal([&](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            text = box->text();
            title = box->windowTitle();
            box->button(QMessageBox::No)->click();
        }
    });
    // Used twice, first answered with No and then with Yes, so the answer is the only difference
    // between the two drops.
    const QJsonObject drop{{"content", "racers"}, {"racers", QJsonArray{QJsonObject{{"competitorId", b}}}}};
    mForm->presetMimeDataDropped(drop, 0, shownPreset());
    QCOMPARE(text, QStringLiteral("Точно заменить пилота?"));
    QCOMPARE(title, QStringLiteral("Подтверждение"));
    // A refused replacement publishes nothing, unlike a cancelled seating dialog in
    // dropSeveralRacers_asksSeatingVariant, which republishes the unchanged seating.
    QVERIFY(log.named("replace_run_preset").isEmpty());
    QCOMPARE(RaceTest::sqlite("SELECT CAST(race_data AS TEXT) FROM races;"), before);

    onNextModal([](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            box->button(QMessageBox::Yes)->click();
    });
    mForm->presetMimeDataDropped(drop, 0, shownPreset());
    // Racer b took over the seat of a; the run still has one seat.
    QCOMPARE(storedCompetitors(mRace->mRaceId, 0), QList<int>{b});
    QCOMPARE(log.named("replace_run_preset").size(), 1);
}

void TestRaceTabGrid::dropSeveralRacers_asksSeatingVariant()
{
    const int a = mRace->addRacer(-1, 0, false);
    const int b = mRace->addRacer(-1, 1, false);
    // Eight empty seats for two racers leave plenty of room for the random variant to show itself.
    QJsonArray karts;
    for (int i = 1; i <= 8; ++i)
        karts.append(kart(i));
    mRace->addRun(QJsonObject{{"runName", "Заезд"}, {"preset", karts}}, true);
    mForm->fillFromRace();
    showRun(0);
    dropAtRow(0);
    const QJsonObject drop{{"content", "racers"},
                           {"racers", QJsonArray{QJsonObject{{"competitorId", a}}, QJsonObject{{"competitorId", b}}}}};
    BusLog log(mPlugin);

    // Cancel: nothing seated, the unchanged seating is still republished.
    QString dialogClass;
    onNextModal([&](QWidget *w) {
        // Compared by run-time class name, so the test needs no header of the dialog. The string
        // has to match the class name letter for letter, odd spelling included.
        dialogClass = QString::fromLatin1(w->metaObject()->className());
        qobject_cast<QDialog *>(w)->reject();
    });
    mForm->presetMimeDataDropped(drop, 0, shownPreset());
    QCOMPARE(dialogClass, QStringLiteral("SeatsVarinatDialog"));
    QCOMPARE(storedCompetitors(mRace->mRaceId, 0).count(-1), 8);
    QCOMPARE(log.named("replace_run_preset").size(), 1);

    // At random: over a few drops the two racers land elsewhere than the first two seats.
    bool scattered = false;
    for (int round = 0; round < 40 && !scattered; ++round) {
        // Empties the run again, so that each round starts without the racers of the round before.
        mRace->resetSeats(0, false);
        onNextModal([](QWidget *w) {
            if (auto *random = w->findChild<QAbstractButton *>("rbRandom")) {
                random->setChecked(true);
                w->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
            }
        });
        mForm->presetMimeDataDropped(drop, 0, shownPreset());
        const QList<int> ids = storedCompetitors(mRace->mRaceId, 0);
        // Checked in each round, wherever the racers land: neither may be lost or seated twice.
        QCOMPARE(ids.count(a), 1);
        QCOMPARE(ids.count(b), 1);
        // Indexes 0 and 1 are the first two seats, so a on 0 and b on 5 counts as scattered. If
        // all seats are equally likely, both land in the first two with a chance of 2/8 * 1/7 =
        // 1/28, and 40 such rounds in a row are practically impossible.
        scattered = ids.indexOf(a) > 1 || ids.indexOf(b) > 1;
    }
    QVERIFY(scattered);
}

void TestRaceTabGrid::dropSeat_withAltSwapsPilots()
{
    const int a = mRace->addRacer(-1, 0, false);
    const int b = mRace->addRacer(-1, 1, false);
    mRace->addRun(QJsonObject{{"runName", "Заезд"},
                              {"preset", QJsonArray{QJsonObject{{"carId", 1}, {"competitorId", a}, {"num", "1"}},
                                                    QJsonObject{{"carId", 2}, {"competitorId", b}, {"num", "2"}}}}},
                  true);
    mForm->fillFromRace();
    showRun(0);
    // The target is row 1, racer b in kart 2; the dragged seat is srcIndex 0, racer a in kart 1.
    dropAtRow(1);
    auto *view = qobject_cast<QEditableTreeView *>(mForm->findChild<QTreeView *>("tvPreset"));
    // No key is held down in the test, so the modifier is written straight into the view.
    view->pressedModifiers = Qt::AltModifier;
    BusLog log(mPlugin);
    mForm->presetMimeDataDropped({{"content", "preset"}, {"preset", QJsonArray{QJsonObject{{"srcIndex", 0}}}}}, 1,
                                 shownPreset());
    const QJsonArray seats = mRace->getRun(0, false).value("cars").toArray();
    // The karts keep their places and the pilots move: a is now in kart 2.
    QCOMPARE(seats.at(0).toObject().value("carId").toInt(), 1);
    QCOMPARE(seats.at(1).toObject().value("carId").toInt(), 2);
    QCOMPARE(seats.at(1).toObject().value("competitorId").toInt(), a);
    // The selection follows the dragged pilot to the target row.
    QCOMPARE(view->currentIndex().row(), 1);
    QCOMPARE(log.named("replace_run_preset").size(), 1);

    // Any other content changes nothing and still republishes the seating.
    const QJsonArray before = mRace->getRun(0, false).value("cars").toArray();
    mForm->presetMimeDataDropped({{"content", "groups"}}, 0, shownPreset());
    QCOMPARE(mRace->getRun(0, false).value("cars").toArray(), before);
    // The log was not cleared, so 2 means the swap and this drop.
    QCOMPARE(log.named("replace_run_preset").size(), 2);
}

// Supplies main() with the application object that widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestRaceTabGrid)
#include "tst_racetabgrid.moc"
