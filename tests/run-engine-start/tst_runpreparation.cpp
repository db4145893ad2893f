/*
 * Checks what becomes of a run's competitors, laps, presets and journal when a list of prepared
 * racers, pilots, teams or karts is applied to it. The usual path is to start a run, feed it timed
 * passings, apply a new list and compare the run's maps before and after. WriterLink records the
 * signals the run sends and JournalTap the lines it journals, so both are attached before the call
 * whose output is examined. Times are offsets from t0 and the clock is held still, so no expected
 * value depends on when the tests run.
 */
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "editutil.h"
#include "startutil.h"

#include <QDir>
#include <QtTest>

// Qt Test calls the private slots one after another on a single object. The only data member, t0,
// is const, and runs, links and kart maps are local to a test, so no test sees the state of
// another. A slot ending in _data fills the rows for the slot of the same name without that
// ending.
class TestRunPreparation : public QObject
{
    Q_OBJECT

    const qint64 t0 = baseTime();

    // A running run with racer 1 on kart 8 (transponder 101) and racer 2 (transponder 202).
    void startTwoRacers(VexoRun &run, int laps, const QMap<int, RunCar> *cars = nullptr)
    {
        // Set before the start, so that kart 8 is already listed when the preparation naming it is
        // applied.
        if (cars)
            run.setCarsList(cars);
        // JSON numbers are doubles, which hold whole milliseconds exactly up to 2^53, so t0
        // survives the conversion.
        run.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                 {"preparation", QJsonArray{prepEntry(1, 101, cars ? 8 : -1), prepEntry(2, 202)}}},
                     QJsonObject());
        // Racer 1 crosses every 30 s and racer 2 half a second behind him. With laps = 2 the last
        // passing is at t0 + 60500.
        for (int i = 1; i <= laps; ++i) {
            feed(run, t0 + i * 30000, RunLine::SF, 101);
            feed(run, t0 + i * 30000 + 500, RunLine::SF, 202);
        }
    }

    // Who each prepared racer and each stray is, and the kart of every lap, as one text.
    static QString identities(const VexoRun &run)
    {
        QStringList out;
        // Strays are printed as a word instead of their id, because a temporary id depends on the
        // order in which unknown karts turn up.
        for (const RunCompetitor *c : run.competitors) {
            const bool prepared = run.presetCompetitors.contains(c->competitorId);
            // The last arg call fills %4 to %6 in one pass, so a percent sign and digit inside a
            // name are not taken for another placeholder.
            out << QStringLiteral("%1 tr%2 car%3 #%4 %5 %6")
                       .arg(prepared ? QString::number(c->competitorId) : QStringLiteral("stray"))
                       .arg(c->transponderId)
                       .arg(c->carId)
                       .arg(c->num(-1), c->carModel(-1), c->name(-2));
        }
        // Sorting the lines removes the influence of the map's key order, so a live run and a
        // restored one can be compared as plain text.
        std::sort(out.begin(), out.end());
        return out.join(QLatin1Char('\n'));
    }
    // Laps whose kart is not the kart of their transponder, or whose owner has another transponder.
    static QStringList strayLaps(const VexoRun &run, const QMap<int, RunCar> &cars)
    {
        // An empty result means that all laps agree with the kart list. Otherwise each text names
        // the transponder, the wrong kart and the owner, which makes a failed comparison readable.
        QStringList bad;
        for (const RunLap *l : run.laps) {
            // Laps without a transponder or an owner have nothing to be compared with.
            if (l->transponderId <= 0 || !l->competitor)
                continue;
            // -1 stays when no listed kart has the transponder, so a stray's lap that was given a
            // kart number is reported as well.
            int car = -1;
            // The loop goes on after a match, so of two karts sharing a transponder the one with
            // the higher id counts. setCarsList_indexesTranspondersOfCars expects the same choice
            // from the run.
            for (const RunCar &c : cars) {
                if (c.transponderId == l->transponderId)
                    car = c.id;
            }
            if (l->carId != car || l->competitor->transponderId != l->transponderId)
                bad << QStringLiteral("tr%1 car%2 of %3").arg(l->transponderId).arg(l->carId).arg(l->competitor->competitorId);
        }
        return bad;
    }

    // Owners of the transponder's laps in the order of run.laps. A lap without an owner adds
    // -99999 instead of being left out, so the size is still the number of laps and a lost owner
    // fails the comparison.
    static QList<int> lapOwners(const VexoRun &run, int transponder)
    {
        QList<int> ids;
        for (const RunLap *l : run.laps) {
            if (l->transponderId == transponder)
                ids.append(l->competitor ? l->competitor->competitorId : -99999);
        }
        return ids;
    }

private slots:
    // Runs before each test and each data row. The clock stands one second after the start time
    // the tests ask for, so a value taken from the clock can be told from one taken from the
    // request.
    void init() { LapvaneClock::setFixed(t0 + 1000); }
    // The clock is global and the data directory is shared, so both are put back or a later test
    // would start with leftovers.
    void cleanup()
    {
        LapvaneClock::reset();
        QDir(LapvanePaths::dataDir()).removeRecursively();
    }

    // Racer 1's kart is prepared again under id 5. The entry is matched by kart 8 alone, and the
    // existing record is renamed with its laps instead of a second one being made.
    void preparation_sameCarUnderNewIdKeepsLaps()
    {
        QMap<int, RunCar> cars{{8, {8, 101, "8", "Kart"}}};
        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        startTwoRacers(run, 3, &cars);
        // The pointer is kept so that the later comparison proves it is the same object, not a
        // copy with equal values.
        RunCompetitor *first = run.competitors.value(1);
        QVERIFY(first);
        QVERIFY(first->trackLaps.size() >= 3);
        const int laps = first->trackLaps.size();
        // Counted from the results before the change, to be compared with racer 5's row
        // afterwards.
        const int lapsDone = resultRowOf(link.lastSignal(RunEvent::refreshRunResults()), 1).value("laps").toInt();
        QVERIFY(lapsDone >= 2);

        // Transponder -1 leaves the kart as the only link to the existing record.
        QJsonObject moved = prepEntry(5, -1, 8);
        moved.insert("pilotId", 55);
        run.applyPreparation(QJsonArray{moved, prepEntry(2, 202)}, false);

        QVERIFY(!run.competitors.contains(1));
        QCOMPARE(run.competitors.value(5), first);
        QCOMPARE(first->competitorId, 5);
        QCOMPARE(first->pilotId, 55);
        QCOMPARE(first->trackLaps.size(), laps);
        QCOMPARE(lapOwners(run, 101).size(), laps);
        for (int owner : lapOwners(run, 101))
            QCOMPARE(owner, 5);
        // The new pilot is written to the laps already driven too, not only to the competitor.
        for (const RunLap *l : first->trackLaps)
            QCOMPARE(l->pilotId, 55);
        const QJsonObject results = link.lastSignal(RunEvent::refreshRunResults());
        QCOMPARE(resultRowOf(results, 5).value("laps").toInt(), lapsDone);
        QVERIFY(resultRowOf(results, 1).isEmpty());
        // The laps changed owner, so they have to be sent out again.
        QVERIFY(!link.lastSignal(RunEvent::runUpdated()).value("laps").toArray().isEmpty());
        // The journal lists the entries by id and not as passed: 5 was given first but stands
        // behind 2. It is marked sourceSet although the entry came without it, and it keeps the
        // entry's transponder -1 rather than the kart's 101.
        const QJsonArray journaled = jsonArrayAfter(journal.tagged("SETPREPARATION:").last(), "SETPREPARATION:");
        QCOMPARE(journaled.size(), 2);
        QCOMPARE(journaled.at(1).toObject().value("competitorId").toInt(), 5);
        QVERIFY(journaled.at(1).toObject().value("sourceSet").toBool());
        QCOMPARE(journaled.at(1).toObject().value("transponderId").toInt(), -1);
    }

    // Without a kart list the entry finds its racer by transponder 202. Id 2 is no longer
    // prepared, so the record loses it but keeps its laps, which move to kart 9 together with it.
    void preparation_sameTransponderTakesCarOfEntry()
    {
        VexoRun run;
        startTwoRacers(run, 2);
        RunCompetitor *second = run.competitors.value(2);
        QJsonObject e = prepEntry(-1, 202, 9);
        run.applyPreparation(QJsonArray{prepEntry(1, 101), e}, false);
        // No id in the entry: a fresh temporary one, and the entry's car.
        QVERIFY(!run.competitors.contains(2));
        QCOMPARE(second->competitorId, -10000);
        QCOMPARE(second->carId, 9);
        for (const RunLap *l : second->trackLaps)
            QCOMPARE(l->carId, 9);
        // An entry with id -1 changes the competitor but is not stored as a preset, so only racer
        // 1 is left there.
        QVERIFY(!run.presetCompetitors.contains(-1));
        QCOMPARE(run.presetCompetitors.keys(), QList<int>{1});
    }

    // An empty list takes away all prepared ids. A competitor with passings stays under a
    // temporary id, and one without any is removed.
    void preparation_emptyMakesDriversAnonymousAndDropsTheRest()
    {
        VexoRun run;
        JournalTap journal(&run);
        // Racer 3 exists from the start because his entry has sourceSet, yet no passing is fed for
        // him.
        run.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                 {"preparation", QJsonArray{prepEntry(1, 101), prepEntry(3, 303, -1, true)}}},
                     QJsonObject());
        feed(run, t0 + 30000, RunLine::SF, 101);
        feed(run, t0 + 60000, RunLine::SF, 101);
        QVERIFY(run.competitors.contains(3));
        // A database id makes racer 3 look stored, so that his removal has something to leave in
        // droppedCompetitorDbIds.
        run.competitors.value(3)->dbId = 77;
        RunCompetitor *driver = run.competitors.value(1);
        // Counts the live objects, so the check for one less proves that racer 3 was freed and not
        // just taken out of the map.
        const int liveBefore = RunCompetitor::liveCount();

        run.applyPreparation(QJsonArray(), false);

        QCOMPARE(run.competitors.size(), 1);
        QCOMPARE(run.competitors.first(), driver);
        QCOMPARE(driver->competitorId, -10000);
        QCOMPARE(driver->pilotId, -1);
        QCOMPARE(lapOwners(run, 101), (QList<int>{-10000, -10000}));
        QCOMPARE(run.droppedCompetitorDbIds, QList<qint32>{77});
        QCOMPARE(RunCompetitor::liveCount(), liveBefore - 1);
        // The empty list is journaled too. Without that line a replay would bring the prepared
        // racers back.
        QCOMPARE(journal.tagged("SETPREPARATION:").last(), QStringLiteral("SETPREPARATION:[]"));
    }

    // The columns after created are read only as far as a row gets. The row with the negative id
    // stores no preset and creates nobody, so its zeros are placeholders.
    void preparation_createsCompetitorsFromSource_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<bool>("created");
        QTest::addColumn<int>("startPos");
        QTest::addColumn<int>("presetTransponder");
        QTest::addColumn<int>("transponder");
        // With both keys present startPos wins: 3 is expected, not 6. pos counts only when
        // startPos is absent, and with neither the position is 0.
        QJsonObject both = prepEntry(4, 404, -1, true);
        both.insert("startPos", 3);
        both.insert("pos", 6);
        QJsonObject posOnly = prepEntry(4, 404, -1, true);
        posOnly.insert("pos", 6);
        QTest::newRow("startPos before pos") << both << true << 3 << 404 << 404;
        QTest::newRow("pos alone") << posOnly << true << 6 << 404 << 404;
        QTest::newRow("neither") << prepEntry(4, 404, -1, true) << true << 0 << 404 << 404;
        // A kart in the entry clears the transponder in the stored preset to -1, while the
        // competitor created from it still gets 404.
        QTest::newRow("with a car") << prepEntry(4, 404, 12, true) << true << 0 << -1 << 404;
        // Without sourceSet the entry is remembered as a preset, but a competitor does not come
        // into being before a passing.
        QTest::newRow("without sourceSet") << prepEntry(4, 404) << false << 0 << 404 << 404;
        QTest::newRow("negative id") << prepEntry(-1, 404, -1, true) << false << 0 << 0 << 0;
    }
    void preparation_createsCompetitorsFromSource()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(bool, created);
        QFETCH(int, startPos);
        QFETCH(int, presetTransponder);
        QFETCH(int, transponder);
        VexoRun run;
        // Started without a preparation, so whatever appears later comes from the entry under
        // test.
        run.startRun(QJsonObject{{"startTimestamp", double(t0)}}, QJsonObject());
        run.applyPreparation(QJsonArray{entry}, false);
        QCOMPARE(run.competitors.contains(4), created);
        // The preset is stored exactly when the entry carries id 4, whether or not a competitor
        // was created.
        QCOMPARE(run.presetCompetitors.contains(4), entry.value("competitorId").toInt() == 4);
        if (run.presetCompetitors.contains(4))
            QCOMPARE(run.presetCompetitors.value(4).transponderId, presetTransponder);
        if (!created) {
            QVERIFY(run.competitors.isEmpty());
            return;
        }
        RunCompetitor *c = run.competitors.value(4);
        QCOMPARE(c->startPos, startPos);
        QCOMPARE(c->transponderId, transponder);
        QCOMPARE(c->carId, entry.value("carId").toInt());
        // It starts with the run's green flag applied.
        QCOMPARE(c->allLaps.size(), 1);
        QVERIFY(c->allLaps.first()->isFlag());
    }

    // Racer 1 keeps his id but is prepared on another kart. Laps belong to the kart that drove
    // them, so the old record gives up the id and a new one takes it.
    void preparation_carChangeOfSameIdIsReseatWithoutSwitchLine()
    {
        QMap<int, RunCar> cars{{8, {8, 101, "8", "Kart"}}, {9, {9, 909, "9", "Kart"}}};
        VexoRun run;
        JournalTap journal(&run);
        startTwoRacers(run, 2, &cars);
        RunCompetitor *old = run.competitors.value(1);
        // The entry gives no transponder, so the 909 expected below can only come from kart 9 in
        // the list.
        run.applyPreparation(QJsonArray{prepEntry(1, -1, 9), prepEntry(2, 202)}, false);

        // The laps on kart 8 stay with an anonymous competitor; racer 1 is a new record on kart 9.
        QCOMPARE(old->competitorId, -10000);
        QCOMPARE(old->carId, 8);
        QVERIFY(!lapOwners(run, 101).isEmpty());
        for (int owner : lapOwners(run, 101))
            QCOMPARE(owner, -10000);
        RunCompetitor *now = run.competitors.value(1);
        QVERIFY(now && now != old);
        QCOMPARE(now->carId, 9);
        // It is found by the new kart's transponder when that kart passes.
        QCOMPARE(now->transponderId, 909);
        // Only SETPREPARATION is written, once by the start and once by this change, so a replay
        // makes the same move from that line alone.
        QVERIFY(journal.tagged("SWITCHCAR:").isEmpty());
        QCOMPARE(journal.tagged("SETPREPARATION:").size(), 2);
    }

    // The entry for racer 1 names transponder 101 but no kart, and racer 2 is missing from the
    // list. Id 1 goes to the record that has no kart, not to the one on kart 8.
    void preparation_sameIdWithoutCarHandsIdToKartWithoutCar()
    {
        QMap<int, RunCar> cars{{8, {8, 101, "8", "Kart"}}};
        VexoRun run;
        startTwoRacers(run, 2, &cars);
        RunCompetitor *onKart = run.competitors.value(1);
        RunCompetitor *noCar = run.competitors.value(2);
        QCOMPARE(onKart->carId, 8);
        QCOMPARE(noCar->carId, -1);
        run.applyPreparation(QJsonArray{prepEntry(1, 101, -1)}, false);
        // Racer 1 now drives the kart without a car; kart 8's laps stay anonymous.
        QCOMPARE(run.competitors.value(1), noCar);
        QCOMPARE(noCar->competitorId, 1);
        QCOMPARE(onKart->competitorId, -10000);
        QCOMPARE(onKart->carId, 8);
        // Both records survive, since both have laps. Only the ids moved.
        QCOMPARE(run.competitors.size(), 2);
    }

    // A changed pilot in the entry of a team is a change of driver: the team's record stays the
    // same object and its latest lap goes to the new pilot.
    void preparation_newPilotOfTeamTakesTheLatestLaps()
    {
        VexoRun run;
        QJsonObject seat = prepEntry(1, 101);
        seat.insert("pilotId", 10);
        // The team preset and the seat both name pilot 10, so he is the current one before the
        // change.
        run.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                 {"teamsPreset", QJsonArray{QJsonObject{{"competitorId", 1}, {"name", "Blue"}, {"pilotId", 10}}}},
                                 {"preparation", QJsonArray{seat}}},
                     QJsonObject());
        for (int i = 1; i <= 3; ++i)
            feed(run, t0 + i * 30000, RunLine::SF);
        RunCompetitor *team = run.competitors.value(1);
        QCOMPARE(team->currentPilotId(), 10);
        seat.insert("pilotId", 11);
        run.applyPreparation(QJsonArray{seat}, false);
        QCOMPARE(run.competitors.value(1), team);
        const RunLap *last = team->trackLaps.last();
        QCOMPARE(last->pilotId, 11);
        QCOMPARE(run.presetCompetitors.value(1).pilotId, 11);
    }

    // With true as the second argument only the presets are replaced. Competitor 1 stays on kart 3
    // although his preset now says 9, and competitor 2 stays although he is not in the list.
    void preparation_keepExistingLeavesCompetitorsAlone()
    {
        VexoRun run;
        JournalTap journal(&run);
        run.fromArchive = true;
        auto *c = new RunCompetitor(3000, false, false);
        c->competitorId = 1;
        c->carId = 3;
        c->setMaps(run.cars, &run.presetCompetitors, &run.pilots, &run.teams);
        run.competitors.insert(1, c);
        auto *other = new RunCompetitor(3000, false, false);
        other->competitorId = 2;
        run.competitors.insert(2, other);
        run.applyPreparation(QJsonArray{prepEntry(1, 101, 9)}, true);
        QCOMPARE(run.competitors.size(), 2);
        QCOMPARE(c->carId, 3);
        QCOMPARE(run.presetCompetitors.value(1).carId, 9);
        QVERIFY(journal.lines().isEmpty());
    }

    // A pilot is keyed by pilotId, or by competitorId if there is none, and an entry with neither
    // is skipped. So Bob lands under 4 and Eve under 5, not 6, and the later entry for 5 replaces
    // her.
    void pilotsPreset_keysAndJournal()
    {
        VexoRun run;
        JournalTap journal(&run);
        auto *c = new RunCompetitor(3000, false, false);
        c->competitorId = 1;
        run.competitors.insert(1, c);
        const QJsonArray preset{QJsonObject{{"name", "nobody"}},
                                QJsonObject{{"competitorId", 4}, {"name", "Bob"}, {"addWeight", 2.5}},
                                QJsonObject{{"pilotId", 5}, {"competitorId", 6}, {"name", "Eve"}},
                                QJsonObject{{"pilotId", 5}, {"name", "Eve 2"}, {"regnum", "R1"}}};
        run.setPilotsPreset(preset);
        QCOMPARE(run.pilots.keys(), (QList<int>{4, 5}));
        QCOMPARE(run.pilots.value(4).addWeight, 2.5);
        QCOMPARE(run.pilots.value(5).name, QStringLiteral("Eve 2"));
        // Competitors point at the run's own map, so later changes to the presets reach them
        // without copying.
        QCOMPARE(c->pilots, &run.pilots);
        // The journal holds the list as it was received, including the skipped and the replaced
        // entry.
        QCOMPARE(journal.lines(), QStringList{QStringLiteral("SETPILOTSPRESET:")
                                              + QString::fromUtf8(QJsonDocument(preset).toJson(QJsonDocument::Compact))});

        // Teams are keyed by competitorId alone, and an entry without it is dropped.
        run.setTeamsPreset(QJsonArray{QJsonObject{{"name", "no id"}},
                                      QJsonObject{{"competitorId", 1}, {"name", "Team", }, {"pilotId", 4}}});
        QCOMPARE(run.teams.keys(), QList<int>{1});
        QCOMPARE(c->teams, &run.teams);
    }

    // Each part that is present goes through its own setter and is journaled there. No pilots are
    // given, so there is no line for them, and the call as a whole adds no line of its own.
    void replacePreset_appliesPresentParts()
    {
        VexoRun run;
        JournalTap journal(&run);
        run.startRun(QJsonObject{{"startTimestamp", double(t0)}}, QJsonObject());
        const int before = journal.lines().size();
        // The preparation travels under the key "cars" here, with the same entries as elsewhere.
        run.replacePreset(QJsonObject{{"teamsPreset", QJsonArray{QJsonObject{{"competitorId", 2}, {"name", "T"}}}},
                                      {"cars", QJsonArray{prepEntry(2, 202, -1, true)}}});
        QStringList added = journal.lines().mid(before);
        QCOMPARE(added.size(), 2);
        QVERIFY(added.at(0).startsWith("SETTEAMSPRESET:"));
        QVERIFY(added.at(1).startsWith("SETPREPARATION:"));
        QVERIFY(run.competitors.contains(2));
        QVERIFY(journal.tagged("REPLACEPRESET:").isEmpty());
    }

    // The main window's preparation numbers its rows -10000, -11000, -12000; karts that are no
    // club kart pass before, between and after the prepared ones.
    void strayKart_neverTakesAPreparedRacersPlace_data()
    {
        QTest::addColumn<bool>("waitFirstPassing");
        QTest::addColumn<bool>("oneBatch");
        QTest::newRow("start with the passings already received") << false << true;
        QTest::newRow("running, passing by passing") << false << false;
        QTest::newRow("start by the first passing") << true << false;
    }
    // The prepared ids lie in the range from which unknown karts get temporary ids, and the first
    // temporary id is normally -10000. A stray that took it would push out the first racer.
    void strayKart_neverTakesAPreparedRacersPlace()
    {
        QFETCH(bool, waitFirstPassing);
        QFETCH(bool, oneBatch);
        QMap<int, RunCar> cars{{1, {1, 1001, "1", "Sodi RT8"}}, {2, {2, 1002, "2", "Sodi RT8"}},
                               {3, {3, 1003, "3", "Birel N35"}}};
        const QStringList names{QStringLiteral("Орлов Иван"), QStringLiteral("Белова Мария"),
                                QStringLiteral("Соколов Павел")};
        QJsonArray preparation;
        // The entries name a kart but no transponder, so a racer can be recognised only through
        // the kart list.
        for (int i = 0; i < 3; ++i)
            preparation.append(QJsonObject{{"carId", i + 1}, {"name", names.at(i)}, {"competitorId", -10000 - 1000 * i}});
        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        run.setCarsList(&cars);
        JournalTap journal(&run);
        run.startRun(QJsonObject{{"startTimestamp", double(t0)}, {"preparation", preparation},
                                 {"waitFirstPassing", waitFirstPassing}},
                     QJsonObject());
        // In each of four rounds six karts cross 300 ms apart. The very first is stray 1008, so in
        // the last row a stray is what starts the run.
        QList<RunHit> passings;
        for (int lap = 0; lap < 4; ++lap) {
            const qint64 at = t0 + 100 + lap * 30000;
            passings << hitAt(at, RunLine::SF, 1008) << hitAt(at + 300, RunLine::SF, 1003)
                     << hitAt(at + 600, RunLine::SF, 1009) << hitAt(at + 900, RunLine::SF, 1001)
                     << hitAt(at + 1200, RunLine::SF, 1002) << hitAt(at + 1500, RunLine::SF, 1010);
        }
        if (oneBatch) {
            run.processHits(passings);
        } else {
            for (const RunHit &h : qAsConst(passings))
                feed(run, h.timestamp, h.laneId, h.transponderId);
        }

        // A stray has no kart number and no model, which leaves two spaces after the hash, and its
        // name is made from its transponder.
        const QString expected = QStringLiteral(
            "-10000 tr1001 car1 #1 Sodi RT8 Орлов Иван\n"
            "-11000 tr1002 car2 #2 Sodi RT8 Белова Мария\n"
            "-12000 tr1003 car3 #3 Birel N35 Соколов Павел\n"
            "stray tr1008 car-1 #  TR#1008\n"
            "stray tr1009 car-1 #  TR#1009\n"
            "stray tr1010 car-1 #  TR#1010");
        QCOMPARE(identities(run), expected);
        QCOMPARE(run.competitors.size(), 6);
        // The texts above show only the final state of the competitors, so the kart and owner of
        // the single laps are checked separately.
        QCOMPARE(strayLaps(run, cars), QStringList());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(run.competitors.value(-10000 - 1000 * i)->trackLaps.size(), 4);
        // The results row of each racer: his kart's number and model.
        const QJsonObject results = link.lastSignal(RunEvent::refreshRunResults());
        QCOMPARE(resultRowOf(results, -10000).value("num").toString(), QStringLiteral("1"));
        QCOMPARE(resultRowOf(results, -12000).value("name").toString(), names.at(2));

        // The run as a crash leaves it, rebuilt from its journal.
        VexoRun restored;
        // The same kart list is handed over, because the prepared entries alone do not tell which
        // transponder belongs to which kart.
        restoreFrom(restored, journal, &cars);
        QCOMPARE(identities(restored), expected);
        QCOMPARE(strayLaps(restored, cars), QStringList());
    }

    // Entry 1 has sourceSet and entry 2 has not. The replayed line has to keep that difference:
    // both become presets, but only competitor 1 is created.
    void replayedPreparationRecreatesTheCompetitors()
    {
        QString line;
        {
            VexoRun run;
            JournalTap journal(&run);
            run.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                     {"preparation", QJsonArray{prepEntry(1, 101, -1, true), prepEntry(2, 202)}}},
                         QJsonObject());
            line = journal.tagged("SETPREPARATION:").last();
        }
        VexoRun replay;
        JournalTap journal(&replay);
        // While replaying, the run must not journal what it reads, or each recovery would add the
        // same lines again.
        replay.replaying = true;
        replay.applyPreparation(jsonArrayAfter(line, "SETPREPARATION:"), false);
        QCOMPARE(replay.competitors.keys(), QList<int>{1});
        QCOMPARE(replay.presetCompetitors.keys(), (QList<int>{1, 2}));
        QVERIFY(journal.lines().isEmpty());
    }

    // A new kart list is applied to passings already received. Competitors and their past laps get
    // the kart whose transponder they have.
    void setCarsList_indexesTranspondersOfCars()
    {
        VexoRun run;
        WriterLink link;
        run.setPlugin(&link);
        run.startRun(QJsonObject{{"startTimestamp", double(t0)}}, QJsonObject());
        feed(run, t0 + 30000, RunLine::SF, 101);
        feed(run, t0 + 31000, RunLine::SF, 202);
        feed(run, t0 + 32000, RunLine::SF, 303);
        // Karts 3 and 4 share transponder 202 and the later one, 4, wins. Kart 2 has no usable
        // transponder, and 303 is in no kart, so that competitor stays at -1.
        QMap<int, RunCar> cars{{1, {1, 101, "1", "A"}}, {2, {2, 0, "2", "A"}}, {3, {3, 202, "3", "A"}},
                               {4, {4, 202, "4", "B"}}};
        link.calls.clear();
        run.setCarsList(&cars);
        // The run keeps the pointer and makes no copy, so the map has to outlive its use by the
        // run.
        QCOMPARE(run.cars, &cars);
        QMap<int, int> carOf;
        for (const RunCompetitor *c : qAsConst(run.competitors))
            carOf.insert(c->transponderId, c->carId);
        QCOMPARE(carOf.value(101), 1);
        QCOMPARE(carOf.value(202), 4);
        QCOMPARE(carOf.value(303), -1);
        for (const RunLap *l : qAsConst(run.lapsById)) {
            if (l->transponderId == 202)
                QCOMPARE(l->carId, 4);
        }
        QCOMPARE(link.named(RunEvent::refreshRunResults()).size(), 2);
        QVERIFY(link.lastSignal(RunEvent::runUpdated()).value("reloadAll").toBool());

        // A race run keeps the cars it was made with.
        QMap<int, RunCar> other;
        // A race id alone makes the run refuse the new list, and it sends no signal either.
        run.raceId = 3;
        link.calls.clear();
        run.setCarsList(&other);
        QCOMPARE(run.cars, &cars);
        QVERIFY(link.calls.isEmpty());
    }
};

// Supplies main with a core application and no GUI. The moc include below is needed because the
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestRunPreparation)
#include "tst_runpreparation.moc"
