/*
 * Checks the commands that change who drives what in a run: kart switches, removals, renames,
 * result edits, and pilot changes in teams. Each test builds its own run, fills it with passings
 * through startRun or startTeams, then sends one or more commands. The outcome is read from up to
 * three places: the run's own records, the journal lines caught by a JournalTap, and the signals
 * caught by a RecordingLink. Where signals are counted, the link's calls are cleared after the
 * setup, since the setup passes through the same link. Only the car map and the base time are
 * shared between tests.
 */
#include "editutil.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"

#include <QDir>
#include <QtTest>

class TestCompetitorEdits : public QObject
{
    Q_OBJECT

    const qint64 t0 = baseTime();
    // Filled once in initTestCase and handed to runs by address, so a test that changed it would
    // change it for the tests after it.
    QMap<int, RunCar> carMap;


    // Racer 1 in kart 11 (transponder 101), racer 2 in kart 12 (202); kart 13 (303) is free.
    void startRun(VexoRun &run, int laps = 2)
    {
        // The cars go in before the start, whose preparation entries name karts 11 and 12.
        run.setCarsList(&carMap);
        run.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                 {"runId", 4},
                                 {"preparation", QJsonArray{prepEntry(1, 101, 11), prepEntry(2, 202, 12)}}},
                     QJsonObject());
        // Runs one time more than laps, because the first passing only opens the first lap. With
        // laps 2, transponder 101 passes at 5, 35 and 65 s and 202 at 5.5, 36.5 and 67.5 s, which
        // puts racer 1 ahead.
        for (int i = 0; i <= laps; ++i) {
            feed(run, t0 + 5000 + i * 30000, RunLine::SF, 101);
            feed(run, t0 + 5500 + i * 31000, RunLine::SF, 202);
        }
    }

    // Two teams (50 on 505, 60 on 606) with pilots 501/502 and 601/602.
    void startTeams(VexoRun &run)
    {
        // A third team, 70 on transponder 707, is in the preset too. It gets no passing below, so
        // tests can use it as a team that has not yet appeared on the track.
        run.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                 {"runId", 4},
                                 {"pilotsPreset", QJsonArray{QJsonObject{{"pilotId", 501}, {"name", "Ann"}},
                                                             QJsonObject{{"pilotId", 502}, {"name", "Bob"}},
                                                             QJsonObject{{"pilotId", 601}, {"name", "Cid"}},
                                                             QJsonObject{{"pilotId", 602}, {"name", "Dan"}}}},
                                 {"teamsPreset", QJsonArray{QJsonObject{{"competitorId", 50}, {"transponderId", 505},
                                                                        {"pilotId", 501}, {"name", "Team A"}},
                                                            QJsonObject{{"competitorId", 60}, {"transponderId", 606},
                                                                        {"pilotId", 601}, {"name", "Team B"}},
                                                            QJsonObject{{"competitorId", 70}, {"transponderId", 707},
                                                                        {"pilotId", 701}, {"name", "Team C"}}}}},
                     QJsonObject());
        // Transponder 505 passes last at 65 s and 606 at 67.5 s; the pit entries that tests add
        // later must come after these times.
        for (int i = 0; i <= 2; ++i) {
            feed(run, t0 + 5000 + i * 30000, RunLine::SF, 505);
            feed(run, t0 + 5500 + i * 31000, RunLine::SF, 606);
        }
    }

    // Builds a kart switch command for run 4. carId is the kart to move to, not the one being
    // left.
    static QJsonObject sw(int competitorId, int carId, const QString &reason)
    {
        return QJsonObject{{"runId", 4}, {"competitorId", competitorId}, {"carId", carId}, {"switchReason", reason}};
    }

private slots:
    void initTestCase()
    {
        // Gives karts 11, 12 and 13 with transponders 101, 202 and 303.
        carMap = editCars(3, true);
    }
    // Qt Test calls this before each test. The clock stands ten minutes after the start, later
    // than any passing fed here; the latest comes at 130 s.
    void init() { LapvaneClock::setFixed(t0 + 600000); }
    // Called after each test, even a failed one, so neither the fixed clock nor files in the data
    // directory reach the next test.
    void cleanup()
    {
        LapvaneClock::reset();
        QDir(LapvanePaths::dataDir()).removeRecursively();
    }

    // With wrong_seat the laps belong to the kart, not to the racer. So the records stay with
    // their karts and only the identities move: racer 1 takes over the record of kart 12 with its
    // laps.
    void reseat_ontoHeldKartSwapsRecords()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        startRun(run);
        RunCompetitor *first = run.competitors.value(1);
        RunCompetitor *holder = run.competitors.value(2);
        // Counted before the switch, to show below that the record left behind loses no laps.
        const int firstLaps = first->trackLaps.size();
        const QJsonObject cmd = sw(1, 12, "wrong_seat");
        run.switchCar(cmd);

        // The holder of kart 12 is racer 1 now; racer 1's old record is the anonymous kart 11.
        QCOMPARE(run.competitors.value(1), holder);
        QCOMPARE(holder->carId, 12);
        QCOMPARE(holder->pilotId, 1);
        // Racer 2 is left without a record, and the record of kart 11 goes on under an anonymous
        // id, -10000 or lower.
        QVERIFY(!run.competitors.contains(2));
        QVERIFY(first->competitorId <= -10000);
        QCOMPARE(first->pilotId, -1);
        QCOMPARE(first->carId, 11);
        QCOMPARE(first->trackLaps.size(), firstLaps);
        // Renaming the record is not enough: laps driven before the switch must name the new pilot
        // as well.
        for (const RunLap *l : holder->trackLaps) {
            QCOMPARE(l->competitor, holder);
            QCOMPARE(l->pilotId, 1);
        }
        QCOMPARE(journal.tagged("SWITCHCAR:").size(), 1);
        QCOMPARE(jsonAfter(journal.tagged("SWITCHCAR:").first(), "SWITCHCAR:"), cmd);
        const QJsonObject results = link.lastSignal(RunEvent::refreshRunResults());
        // Kart 12 passed three times, which makes two laps, and they now count for racer 1.
        QCOMPARE(resultRowOf(results, 1).value("laps").toInt(), 2);
        QVERIFY(resultRowOf(results, 2).isEmpty());
    }

    // Nobody has driven kart 13, so there is no record to take over. Racer 1 gets a new, empty
    // one, while the old record keeps existing under a negative id.
    void reseat_toFreeKartNewRecordTakesItsPassings()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        startRun(run);
        RunCompetitor *old = run.competitors.value(1);
        run.switchCar(sw(1, 13, "wrong_seat"));
        RunCompetitor *fresh = run.competitors.value(1);
        QVERIFY(fresh && fresh != old);
        QCOMPARE(fresh->carId, 13);
        QCOMPARE(fresh->transponderId, 303);
        QVERIFY(old->competitorId < 0);
        // The new kart's passings reach racer 1, not another anonymous competitor.
        const int before = run.competitors.size();
        feed(run, t0 + 100000, RunLine::SF, 303);
        feed(run, t0 + 130000, RunLine::SF, 303);
        // An unchanged count shows that transponder 303 was matched to the new record. Its two
        // track laps are the two passings just fed; nothing came over from kart 11.
        QCOMPARE(run.competitors.size(), before);
        QCOMPARE(fresh->trackLaps.size(), 2);
        QCOMPARE(journal.tagged("SWITCHCAR:").size(), 1);
    }

    // Without laps there is nothing to leave behind with the old kart, so the same record moves on
    // to kart 13.
    void reseat_withoutLapsKeepsRecord()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        run.setCarsList(&carMap);
        run.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                 {"runId", 4},
                                 {"preparation", QJsonArray{prepEntry(1, 101, 11, true)}}},
                     QJsonObject());
        // Racer 1 has a record here before any passing was fed.
        RunCompetitor *c = run.competitors.value(1);
        QVERIFY(c);
        run.switchCar(sw(1, 13, QString()));
        QCOMPARE(run.competitors.value(1), c);
        QCOMPARE(c->carId, 13);
        // The record's transponder is cleared, not set to 303. The preset holds the new kart, and
        // the passing below must still find racer 1.
        QCOMPARE(c->transponderId, -1);
        QCOMPARE(run.presetCompetitors.value(1).carId, 13);
        feed(run, t0 + 5000, RunLine::SF, 303);
        QCOMPARE(run.competitors.size(), 1);
        QCOMPARE(run.competitors.value(1), c);
        QVERIFY(!c->trackLaps.isEmpty());
        QCOMPARE(c->trackLaps.last()->transponderId, 303);
    }

    // With malfunction the laps belong to the racer: the record stays under id 1, keeps its laps
    // and goes on in the new kart.
    void malfunction_withoutMergeIsJournaledAndFollowsNewKart()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        startRun(run);
        RunCompetitor *c = run.competitors.value(1);
        const QJsonObject cmd = sw(1, 13, "malfunction");
        run.switchCar(cmd);
        QCOMPARE(run.competitors.value(1), c);
        QCOMPARE(c->carId, 13);
        QCOMPARE(c->transponderId, 303);
        QCOMPARE(run.presetCompetitors.value(1).carId, 13);
        // Compares the whole line, so the command must be journaled once, unchanged and as compact
        // JSON.
        QCOMPARE(journal.tagged("SWITCHCAR:"), QStringList{QStringLiteral("SWITCHCAR:") + QJsonDocument(cmd).toJson(QJsonDocument::Compact)});
        const int before = c->trackLaps.size();
        // This is 95.5 s, 30.5 s after racer 1's last passing in kart 11 at 65 s. It has to extend
        // the same record by one lap.
        feed(run, t0 + 5000 + 3 * 30000 + 500, RunLine::SF, 303);
        QCOMPARE(c->trackLaps.size(), before + 1);
    }

    // Kart 13 is already passing before the switch is entered, so its laps have gathered under an
    // anonymous competitor. The switch must bring them into racer 1's record.
    void malfunction_mergesAnonymousOfTargetKart()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        startRun(run);
        feed(run, t0 + 7000, RunLine::SF, 303);
        feed(run, t0 + 40000, RunLine::SF, 303);
        RunCompetitor *anon = nullptr;
        for (RunCompetitor *x : run.competitors) {
            if (x->transponderId == 303)
                anon = x;
        }
        QVERIFY(anon);
        // Id is copied now because the merge takes this competitor out of the run.
        const int anonId = anon->competitorId;
        // A database id is set by hand, so the test can see that the run notes the id of a
        // competitor it drops.
        anon->dbId = 77;
        RunCompetitor *c = run.competitors.value(1);
        const int own = c->trackLaps.size();
        run.switchCar(sw(1, 13, "malfunction"));
        QVERIFY(!run.competitors.contains(anonId));
        QCOMPARE(run.droppedCompetitorDbIds, QList<qint32>{77});
        // The two passings of 303 join the three racer 1 already had, making five track laps.
        QCOMPARE(c->trackLaps.size(), own + 2);
        // Moved laps must point to the record that now holds them, not to the competitor that was
        // dropped.
        for (const RunLap *l : c->allLaps) {
            if (l->isReal())
                QCOMPARE(l->competitor, c);
        }
        QCOMPARE(run.competitors.size(), 2);
        QVERIFY(resultRowOf(link.lastSignal(RunEvent::refreshRunResults()), anonId).isEmpty());
    }

    // Three commands with nothing to do: the racer's own kart with either reason, and a competitor
    // 99 who isn't in the run. None may reach the journal or refresh the results.
    void switch_toOwnCarWritesNothing()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        startRun(run);
        link.calls.clear();
        run.switchCar(sw(1, 11, "malfunction"));
        run.switchCar(sw(1, 11, "wrong_seat"));
        run.switchCar(sw(99, 13, "wrong_seat"));
        QVERIFY(journal.tagged("SWITCHCAR:").isEmpty());
        QCOMPARE(signalsNamed(link, RunEvent::refreshRunResults()), 0);
    }

    // Removal only sets a mark: the competitor stays in the run's map with its laps, which is why
    // it can be undone.
    void removeCompetitors_marksAndRestores()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        startRun(run);
        link.calls.clear();
        // Nobody has id 999. It is passed over, racer 2 is still marked, and the journal keeps the
        // list as it was sent.
        const QJsonObject cmd{{"runId", 4}, {"removeList", QJsonArray{2, 999}}};
        run.removeCompetitors(cmd);
        QVERIFY(run.competitors.value(2)->removed);
        QVERIFY(!run.competitors.value(1)->removed);
        QCOMPARE(journal.tagged("REMOVECOMPETITORS:").size(), 1);
        QCOMPARE(jsonAfter(journal.tagged("REMOVECOMPETITORS:").first(), "REMOVECOMPETITORS:"), cmd);
        QCOMPARE(signalsNamed(link, RunEvent::intervalsReport()), 1);
        QVERIFY(run.modified);

        // Without markRemoved the command removes, as above; false takes the mark off again.
        run.removeCompetitors(QJsonObject{{"removeList", QJsonArray{2}}, {"markRemoved", false}});
        QVERIFY(!run.competitors.value(2)->removed);
        run.removeCompetitors(QJsonObject{{"removeList", QJsonArray{}}});
        // The removal and the restoring make two lines; the empty list adds none.
        QCOMPARE(journal.tagged("REMOVECOMPETITORS:").size(), 2);
    }

    // forceUpdate goes out only when the sort mode really changes. Sending mode 1 again refreshes
    // the results without it, yet is still journaled.
    void updateResultsData_sortModeSetsForceUpdateOnce()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        startRun(run);
        const QJsonObject cmd{{"runId", 4}, {"sortMode", 1}};
        run.updateResultsData(cmd);
        QCOMPARE(link.lastSignal(RunEvent::refreshRunResults()).value("forceUpdate").toBool(), true);
        run.updateResultsData(cmd);
        QCOMPARE(link.lastSignal(RunEvent::refreshRunResults()).value("forceUpdate").toBool(), false);
        QCOMPARE(run.sortMode, 1);
        QCOMPARE(journal.tagged("UPDATEDATA:").size(), 2);
        // Another run's data is journaled but changes nothing.
        run.updateResultsData(QJsonObject{{"runId", 5}, {"sortMode", 0}});
        QCOMPARE(run.sortMode, 1);
        QCOMPARE(journal.tagged("UPDATEDATA:").size(), 3);
    }

    void updateResultsData_nameAndPoints()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        startRun(run);
        // Transponder 303 has no racer in the preparation, so this passing creates the anonymous
        // competitor looked up below.
        feed(run, t0 + 9000, RunLine::SF, 303);
        RunCompetitor *anon = nullptr;
        for (RunCompetitor *x : run.competitors) {
            if (x->transponderId == 303)
                anon = x;
        }
        const int id = anon->competitorId;
        QVERIFY(!run.presetCompetitors.contains(id));
        // The edit goes to two places: the name into a preset made for this id, the points onto
        // the competitor itself. The results row then takes its name from the preset.
        run.updateResultsData(QJsonObject{{"runId", 4}, {"competitorId", id}, {"name", "Guest"}, {"points", 12.5}});
        QCOMPARE(run.presetCompetitors.value(id).name, QStringLiteral("Guest"));
        QCOMPARE(anon->points, 12.5);
        const QJsonObject row = resultRowOf(link.lastSignal(RunEvent::refreshRunResults()), id);
        QCOMPARE(row.value("name").toString(), QStringLiteral("Guest"));
    }

    void renames()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        startRun(run);
        // The weight ends up with pilot 1, while num is ignored by this command.
        run.renameCompetitor(QJsonObject{{"competitorId", 1}, {"teamId", -1}, {"name", "Zed"}, {"addWeight", 5}, {"num", "99"}});
        QCOMPARE(run.presetCompetitors.value(1).name, QStringLiteral("Zed"));
        QCOMPARE(run.pilots.value(1).addWeight, 5.0);
        QVERIFY(run.presetCompetitors.value(1).num != QStringLiteral("99"));
        // A competitor id of -1 is refused before journaling, so the count stays at one.
        run.renameCompetitor(QJsonObject{{"competitorId", -1}, {"name", "Nobody"}});
        QCOMPARE(journal.tagged("RENAMECOMPETITOR:").size(), 1);

        // When teamData carries a transponder, only that is taken and the name beside it is
        // ignored. Without one, as in the next command, name and number are applied.
        run.renameTeam(QJsonObject{{"teamId", 2}, {"teamData", QJsonObject{{"transponderId", 909}, {"teamName", "Ignored"}}}});
        QCOMPARE(run.presetCompetitors.value(2).transponderId, 909);
        QVERIFY(run.presetCompetitors.value(2).name != QStringLiteral("Ignored"));
        run.renameTeam(QJsonObject{{"teamId", 2}, {"teamData", QJsonObject{{"teamName", "Fast"}, {"num", "7"}}}});
        QCOMPARE(run.presetCompetitors.value(2).name, QStringLiteral("Fast"));
        QCOMPARE(run.presetCompetitors.value(2).num, QStringLiteral("7"));
        QCOMPARE(journal.tagged("RENAMETEAM:").size(), 2);
    }

    void pending_inPitLaneAppliesAtOnceAndReportsOneTeam()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        startTeams(run);
        // At 75 s, ten seconds after the team's last passing. The team must be in the pit lane for
        // the change to apply at once.
        feed(run, t0 + 5000 + 2 * 30000 + 10000, RunLine::PitIn, 505);
        RunCompetitor *team = run.competitors.value(50);
        QCOMPARE(team->state(), int(RunCompetitor::InPit));
        link.calls.clear();
        const QJsonObject cmd{{"runId", 4}, {"competitorId", 50}, {"pilotId", 502}, {"teamName", "Team A"}};
        run.setPendingPilotChange(cmd);
        QCOMPARE(team->pilotId, 502);
        QVERIFY(team->pendingPilotChange.isEmpty());
        // The pit lap records the new pilot too, so the change is tied to this stop.
        QCOMPARE(team->pitLaps.last()->changingPilotId, 502);
        QCOMPARE(journal.tagged("PENDINGCHANGEPILOT:").size(), 1);
        const QJsonObject report = link.lastSignal(RunEvent::intervalsReport());
        const QJsonArray data = report.value("intervalsData").toArray();
        // Two teams are running, but only the one that changed is reported.
        QCOMPARE(data.size(), 1);
        QCOMPARE(data.first().toObject().value("competitorId").toInt(), 50);
        QCOMPARE(data.first().toObject().value("teamName").toString(), QStringLiteral("Team A"));
        QCOMPARE(report.value("runId").toInt(), 4);
        QVERIFY(!report.contains("raceData"));
        // The pending flag is down after the report, so the same change doesn't wait for another
        // one.
        QVERIFY(!run.intervalsChanged);

        // On the track the change waits for the pit lane.
        run.setPendingPilotChange(QJsonObject{{"competitorId", 60}, {"pilotId", 602}});
        RunCompetitor *other = run.competitors.value(60);
        QCOMPARE(other->pilotId, 601);
        QCOMPARE(other->pendingPilotChange.value("pilotId").toInt(), 602);
        // At 76.5 s, nine seconds after the last passing of 606. This pit entry applies the
        // waiting change and empties it.
        feed(run, t0 + 5500 + 2 * 31000 + 9000, RunLine::PitIn, 606);
        QCOMPARE(other->pilotId, 602);
        QVERIFY(other->pendingPilotChange.isEmpty());
    }

    // Team 70 has had no passing, so the new pilot goes straight into the team's preset, and there
    // is nothing to report.
    void pending_forTeamNotPassedChangesPresets()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        startTeams(run);
        link.calls.clear();
        run.setPendingPilotChange(QJsonObject{{"competitorId", 70}, {"pilotId", 702}});
        QCOMPARE(run.teams.value(70).pilotId, 702);
        QVERIFY(link.calls.isEmpty());
    }

    void changePilot()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        startTeams(run);
        // A command for another run is dropped before the journal, unlike updateResultsData, which
        // journals it first.
        run.changePilot(QJsonObject{{"runId", 5}, {"competitorId", 50}, {"pilotId", 502}});
        QVERIFY(journal.tagged("CHANGEPILOT:").isEmpty());

        RunCompetitor *team = run.competitors.value(50);
        link.calls.clear();
        // A lap id that no lap has: the change runs from the latest lap.
        run.changePilot(QJsonObject{{"runId", 4}, {"competitorId", 50}, {"pilotId", 502}, {"lapId", 99999}});
        QCOMPARE(journal.tagged("CHANGEPILOT:").size(), 1);
        QCOMPARE(team->trackLaps.last()->pilotId, 502);
        QCOMPARE(signalsNamed(link, RunEvent::runUpdated()), 1);
        QCOMPARE(link.lastSignal(RunEvent::intervalsReport()).value("intervalsData").toArray().size(), 1);

        link.calls.clear();
        // Without a lap id the pilot changes from now on. Results and intervals are refreshed once
        // each, but runUpdated is not sent, as it was for the change with a lap id.
        run.changePilot(QJsonObject{{"runId", 4}, {"competitorId", 60}, {"pilotId", 602}});
        QCOMPARE(run.competitors.value(60)->pilotId, 602);
        QCOMPARE(signalsNamed(link, RunEvent::runUpdated()), 0);
        QCOMPARE(signalsNamed(link, RunEvent::refreshRunResults()), 1);
        QCOMPARE(signalsNamed(link, RunEvent::intervalsReport()), 1);
    }

    void changePilotTeam_unchangedSendsNothing()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        startTeams(run);
        link.calls.clear();
        // Neither team 80 nor team 90 exists, so nothing changes and no signal goes out.
        run.changePilotTeam(QJsonObject{{"srcTeamId", 80}, {"targetTeamId", 90}});
        QVERIFY(link.calls.isEmpty());
        run.changePilotTeam(QJsonObject{{"srcTeamId", 50}, {"targetTeamId", 60}});
        // Both the source and the target team are reported, hence two entries.
        QCOMPARE(link.lastSignal(RunEvent::intervalsReport()).value("intervalsData").toArray().size(), 2);
    }

    void intervalsReport_archivedCarriesRaceData()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        startTeams(run);
        // Set by hand after the start, to turn the live run into an archived one. Only then is
        // race data expected; the live report in the pit lane test has none.
        run.fromArchive = true;
        run.raceData = QJsonObject{{"raceId", 3}};
        run.intervalsReport(true, true);
        const QJsonObject report = link.lastSignal(RunEvent::intervalsReport());
        QCOMPARE(report.value("fromArchive").toBool(), true);
        QCOMPARE(report.value("raceData").toObject().value("raceId").toInt(), 3);
        // Three teams are in the preset, but team 70 never passed and has no entry.
        QCOMPARE(report.value("intervalsData").toArray().size(), 2);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestCompetitorEdits)
#include "tst_competitoredits.moc"
