// Racers and teams, competitor groups and the merge of online registrations.
#include "racetestutil.h"

#include <QtTest>

#include <random>

using namespace RaceTest;

class TestRaceRacers : public QObject
{
    Q_OBJECT
private slots:
    // Called before each test function and each data row, so stored races do not carry over from
    // one test to the next.
    void init() { createMainDb(); }

    void addTeam_idsPinCodesAndGuids();
    void addRacer_countersAndPosition();
    void addRacerFromClient_refusesMissingOrKnownClient();
    void pilotsLimit_pendingAndWaitingListByRegDate();
    void pilotsLimit_equalRegTimesKeepListOrder();
    void setRacerTeamId_keepsBothSidesLinked();
    void teamRename_reachesRacersAndSeats();
    void removeTeam_returnsRacersWhoKeepGuid();
    void racerCopiesInSeats();
    void regNums_keepPreviousValue();
    void setDisqualified_savesOnlyOnChange();
    void sortRacers_stableByNameAndTeam();
    void setRaceParams_keepsPointsScheme();
    void groups_cleanReferencesAndCount();
    void remoteMerge_addsUpdatesAndKeepsOwnKeys();
    void remoteMerge_otherRaceAndWithdrawals();
    void remoteMerge_registrationWithoutKeysSkipped();
    void remoteMerge_matchByClientIdAndRegnum();
    void remoteMerge_firstRacerInListOrderWins_data();
    void remoteMerge_firstRacerInListOrderWins();
    void remoteMerge_longScenarioKeepsItsRecord();
    void lookups_followEveryChangeOfTheLists();
};

void TestRaceRacers::addTeam_idsPinCodesAndGuids()
{
    VexoRace race;
    newStoredRace(race);
    EventLog log(&race);
    // Teams without a given id are numbered from 1000000 up, far from the racers' small numbers,
    // so one id can serve for both kinds in seats and results.
    QCOMPARE(race.addTeam(-1), 1000000);
    QCOMPARE(race.addTeam(-1), 1000001);
    const QJsonObject a = race.getTeam(1000000);
    const QJsonObject b = race.getTeam(1000001);
    const QRegularExpression pin("^[0-9]{6}$");
    // The braced lower-case form that QUuid::toString() gives.
    const QRegularExpression guid("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$");
    QVERIFY(pin.match(a.value("pinCode").toString()).hasMatch());
    QVERIFY(pin.match(b.value("pinCode").toString()).hasMatch());
    QVERIFY(a.value("pinCode") != b.value("pinCode"));
    QVERIFY(guid.match(a.value("teamGuid").toString()).hasMatch());
    QVERIFY(guid.match(b.value("teamGuid").toString()).hasMatch());
    QCOMPARE(race.addTeam(5), 5);
    // A team added under a given id holds nothing but that id: the comparison with the whole
    // object would fail if a PIN code or GUID had been made for it.
    QCOMPARE(race.getTeamAt(2), (QJsonObject{{"teamId", 5}}));
    QCOMPARE(log.count("update_race"), 0); // adding a team does not publish
    QCOMPARE(log.count("update_race_internal"), 3);

    // A team without a code gets one on request, and it is stored.
    QCOMPARE(race.getTeamPinCode(5).size(), 6);
    // Team 5 was added third, so it is at index 2 of the stored record. The code must be there
    // too, or the next load would bring a different one.
    QCOMPARE(storedRecord(race.mRaceId).value("teams").toArray().at(2).toObject().value("pinCode").toString(),
             race.getTeam(5).value("pinCode").toString());
    QCOMPARE(race.getTeamPinCode(77), QString());
}

void TestRaceRacers::addRacer_countersAndPosition()
{
    VexoRace race;
    race.resetRace();
    for (int i = 0; i < 10; ++i)
        race.addRacer(-1, -1, false);
    // The ten racers above took the ids 0 to 9. A given id of 57 moves the counter on, so the next
    // free id is 58 and not 10.
    QCOMPARE(race.addRacer(57, -1, false), 57);
    QCOMPARE(race.addRacer(-1, 0, false), 58);
    QCOMPARE(race.getRacerIdAt(0), 58);
    QCOMPARE(race.addRacer(3, 99, false), 3); // out of range: appended
    QCOMPARE(race.getRacerIdAt(race.getRacersCount() - 1), 3);
    // Racer 58 was entered locally and so gets its own regUuid and regDate, which the pilots limit
    // and the merge later work with.
    const QJsonObject local = race.getRacer(58);
    QVERIFY(local.value("regUuid").toString().startsWith('{'));
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(local.value("regDate").toString()).hasMatch());
    QCOMPARE(local.value("remoteReg").toBool(true), false);
    // The last argument marks a racer that comes from a registration. It gets no regUuid of its
    // own here, as the registration brings one.
    const int remote = race.addRacer(-1, -1, false, true);
    QVERIFY(!race.getRacer(remote).contains("regUuid"));
    QVERIFY(!race.getRacer(remote).contains("pending"));
}

// addRacerFromClient returns the race's whole racer list whether or not it added anyone, so a
// refusal shows as an unchanged size and no further update_race event.
void TestRaceRacers::addRacerFromClient_refusesMissingOrKnownClient()
{
    VexoRace race;
    newStoredRace(race);
    EventLog log(&race);
    const QJsonObject client{{"clientId", 42}, {"lastName", "Сидоров"}, {"firstName", "Пётр"},
                             {"additionalData", QJsonObject{{"swsRegNum", "R1"}}}};
    QJsonArray racers = race.addRacerFromClient(client);
    QCOMPARE(racers.size(), 1);
    QCOMPARE(racers.at(0).toObject().value("name").toString(), QStringLiteral("Сидоров Пётр"));
    QCOMPARE(racers.at(0).toObject().value("regnum").toString(), QStringLiteral("R1"));
    QCOMPARE(racers.at(0).toObject().value("nrsknum").toString(), QString());
    QCOMPARE(log.count("update_race"), 1);
    // A client already in the race, a clientId of -1 and a missing clientId are each refused: the
    // list stays at one racer and nothing is published.
    QCOMPARE(race.addRacerFromClient(client).size(), 1);
    QCOMPARE(race.addRacerFromClient(QJsonObject{{"clientId", -1}, {"lastName", "X"}}).size(), 1);
    QCOMPARE(race.addRacerFromClient(QJsonObject{{"lastName", "X"}}).size(), 1);
    QCOMPARE(log.count("update_race"), 1);
    racers = race.addRacerFromClient(QJsonObject{{"clientId", "42"}, {"lastName", "Орлов"}});
    QCOMPARE(racers.size(), 1); // "42" is no whole number
    racers = race.addRacerFromClient(QJsonObject{{"clientId", 43}, {"lastName", "Орлов"}});
    // The name is the last name, a space and the first name, so a client without a first name
    // keeps the trailing space.
    QCOMPARE(racers.at(1).toObject().value("name").toString(), QStringLiteral("Орлов "));
}

void TestRaceRacers::pilotsLimit_pendingAndWaitingListByRegDate()
{
    VexoRace race;
    newStoredRace(race);
    race.setPilotsLimit(2);
    for (int i = 0; i < 3; ++i)
        race.addRacer(-1, -1, false);
    // While there is room the racer has no pending key at all; the third racer, past the limit of
    // 2, gets it with the value true.
    QVERIFY(!race.getRacer(0).contains("pending"));
    QVERIFY(!race.getRacer(1).contains("pending"));
    QCOMPARE(race.getRacer(2).value("pending").toBool(), true);
    race.setPilotsLimit(5);
    // Raising the limit does not by itself let a waiting racer in.
    QCOMPARE(race.getRacer(2).value("pending").toBool(), true);

    // Four registrations in list order 10:03, 10:00, 10:02, 10:01; limit 2.
    VexoRace other;
    newStoredRace(other);
    other.setPilotsLimit(2);
    const QStringList times{"10:03", "10:00", "10:02", "10:01"};
    QVector<QJsonObject> payloadRacers;
    QJsonArray regs;
    // The ids follow the order of the registrations, so racer 0 has 10:03, racer 1 has 10:00,
    // racer 2 has 10:02 and racer 3 has 10:01.
    for (int i = 0; i < times.size(); ++i)
        regs.append(QJsonObject{{"regUuid", QString("{r%1}").arg(i)}, {"regDate", "2026-12-13 " + times.at(i) + ":00"}});
    other.updateRemoteRace(QJsonObject{{"raceGuid", other.getRaceGuid()}, {"racers", regs}});
    other.removeRacer(1); // the 10:00 one
    // Removing the 10:00 racer makes the race share out its places again by regDate: 10:01 and
    // 10:02 get the two places and 10:03 waits, although it is first in the list. Each default is
    // the opposite of the expected value, so a missing key fails.
    QCOMPARE(other.getRacer(3).value("pending").toBool(true), false); // 10:01
    QCOMPARE(other.getRacer(2).value("pending").toBool(true), false); // 10:02
    QCOMPARE(other.getRacer(0).value("pending").toBool(false), true); // 10:03
}

void TestRaceRacers::pilotsLimit_equalRegTimesKeepListOrder()
{
    // Repeated on fresh races, so an order that happens to come out right once does not pass.
    for (int round = 0; round < 5; ++round) {
        VexoRace race;
        newStoredRace(race);
        race.setPilotsLimit(1);
        QJsonArray regs{QJsonObject{{"regUuid", "{a}"}, {"name", "A"}, {"regDate", "2026-12-13 09:00:00"}},
                        QJsonObject{{"regUuid", "{b}"}, {"name", "B"}, {"regDate", "2026-12-13 09:30:00"}},
                        QJsonObject{{"regUuid", "{c}"}, {"name", "C"}, {"regDate", "2026-12-13 09:30:00"}}};
        race.updateRemoteRace(QJsonObject{{"raceGuid", race.getRaceGuid()}, {"racers", regs}});
        QCOMPARE(race.getRacer(1).value("pending").toBool(), true);
        QCOMPARE(race.getRacer(2).value("pending").toBool(), true);
        race.removeRacer(0);
        // B and C registered at the same minute. When A leaves, the one place goes to B, which
        // stands before C in the list.
        QCOMPARE(race.getRacer(1).value("pending").toBool(true), false);
        QCOMPARE(race.getRacer(2).value("pending").toBool(false), true);
    }
}

// A racer's team is written down twice: in the team as pilotsList and racersCount, and in the
// racer as teamId, teamName and teamGuid. Whatever joins or leaves a team must change both sides
// together, and the test checks both after each step.
void TestRaceRacers::setRacerTeamId_keepsBothSidesLinked()
{
    VexoRace race;
    newStoredRace(race);
    const int team = race.addTeam(-1);
    race.setTeamData(team, QJsonObject{{"teamName", "Ракета"}});
    race.addRacer(3, -1, false);
    // Given beforehand so the test can see it go: a racer who joins a team loses its own
    // transponder.
    race.setRacerTransponderId(3, 4411);
    EventLog log(&race);
    race.setRacerTeamId(3, team);
    QCOMPARE(log.count("update_race"), 1);
    QJsonObject t = race.getTeam(team);
    QJsonObject r = race.getRacer(3);
    QCOMPARE(t.value("pilotsList").toArray(), QJsonArray{3});
    QCOMPARE(t.value("racersCount").toInt(), 1);
    QCOMPARE(r.value("teamName").toString(), QStringLiteral("Ракета"));
    QCOMPARE(r.value("teamGuid").toString(), t.value("teamGuid").toString());
    QCOMPARE(r.value("teamId").toInt(), team);
    QVERIFY(!r.contains("transponderId"));
    QCOMPARE(race.getTeamPilotsCount(team), 1);

    // Leaving sets teamId to -1 and drops teamName but keeps teamGuid, so the racer still records
    // which team it was registered for.
    race.setRacerTeamId(3, -1);
    t = race.getTeam(team);
    r = race.getRacer(3);
    QCOMPARE(r.value("teamId").toInt(), -1);
    QVERIFY(!r.contains("teamName"));
    QCOMPARE(r.value("teamGuid").toString(), t.value("teamGuid").toString());
    QCOMPARE(t.value("pilotsList").toArray(), QJsonArray());
    QCOMPARE(t.value("racersCount").toInt(), 0);

    // By GUID: into the team with that GUID; a GUID no team has leaves the racer teamless.
    race.setRacerTeamGuid(3, t.value("teamGuid").toString());
    QCOMPARE(race.getRacerTeamId(3), team);
    log.clear();
    // The racer is already in that team, so nothing may be saved or published.
    race.setRacerTeamGuid(3, t.value("teamGuid").toString());
    QVERIFY(log.events.isEmpty());
    race.setRacerTeamGuid(3, "{nobody}");
    QCOMPARE(race.getRacerTeamId(3), -1);
    QCOMPARE(race.getTeamPilotsCount(team), 0);
}

void TestRaceRacers::teamRename_reachesRacersAndSeats()
{
    VexoRace race;
    newStoredRace(race);
    const int team = race.addTeam(-1);
    race.setTeamData(team, QJsonObject{{"teamName", "Ракета"}});
    race.addRacer(3, -1, false);
    race.setRacerTeamId(3, team);
    // Two seats of one team in one run: the first has a number before the name, the second has the
    // bare name.
    race.addRun(QJsonObject{{"preset", QJsonArray{QJsonObject{{"carId", 1}, {"competitorId", team}, {"name", "12 - Ракета"}},
                                                  QJsonObject{{"carId", 2}, {"competitorId", team}, {"name", "Ракета"}}}}},
                false);
    // The rename changes the name after "12 - " and keeps the number. The second seat must stay as
    // it was, and a key the team data does not know, like "other", is not taken over.
    race.setTeamData(team, QJsonObject{{"teamName", "Комета"}, {"num", "7"}, {"other", 1}});
    const QJsonArray preset = race.getRunAt(0).value("preset").toArray();
    QCOMPARE(preset.at(0).toObject().value("name").toString(), QStringLiteral("12 - Комета"));
    QCOMPARE(preset.at(1).toObject().value("name").toString(), QStringLiteral("Ракета"));
    QCOMPARE(race.getRacer(3).value("teamName").toString(), QStringLiteral("Комета"));
    QCOMPARE(race.getTeam(team).value("num").toString(), QStringLiteral("7"));
    QVERIFY(!race.getTeam(team).contains("other"));
    // The stored record is read as well, since a seat changed in memory but not saved would come
    // back with the old name at the next load.
    QCOMPARE(storedRecord(race.mRaceId).value("runs").toArray().at(0).toObject().value("preset").toArray().at(0)
                 .toObject().value("name").toString(), QStringLiteral("12 - Комета"));
}

void TestRaceRacers::removeTeam_returnsRacersWhoKeepGuid()
{
    VexoRace race;
    newStoredRace(race);
    const int team = race.addTeam(-1);
    for (int id : {0, 1, 2})
        race.addRacer(id, -1, false);
    // Racer 2 joins before racer 0, but removeTeam must return 0 and 2, so the order does not come
    // from the order of joining.
    race.setRacerTeamId(2, team);
    race.setRacerTeamId(0, team);
    const QString guid = race.getTeam(team).value("teamGuid").toString();
    QCOMPARE(race.removeTeam(team), (QJsonArray{0, 2}));
    QCOMPARE(race.getTeamsCount(), 0);
    QCOMPARE(race.getRacer(0).value("teamGuid").toString(), guid);
    // Here the teamId key is gone, while setRacerTeamId with -1 leaves it in place with the value
    // -1; code that reads it has to accept both.
    QVERIFY(!race.getRacer(0).contains("teamId"));
    EventLog log(&race);
    // Removing a team that is not there returns an empty list and saves nothing.
    QCOMPARE(race.removeTeam(12345), QJsonArray());
    QVERIFY(log.events.isEmpty());

    // Removing a racer leaves its seats as they are.
    race.addRun(QJsonObject{{"preset", QJsonArray{QJsonObject{{"carId", 1}, {"competitorId", 1}, {"name", "Б"}}}}}, false);
    race.removeRacer(1);
    QCOMPARE(race.getPresetItem(0, 0).value("competitorId").toInt(), 1);
    // The log has been on since before the run was added, so adding the run and removing the racer
    // publish once between them.
    QCOMPARE(log.count("update_race"), 1);
}

void TestRaceRacers::racerCopiesInSeats()
{
    VexoRace race;
    newStoredRace(race);
    race.addRacer(5, -1, false);
    // Run 0 seats the racer in kart 12, and run 1 seats it twice without a kart, which gives one
    // run for each rule about copies.
    race.addRun(QJsonObject{{"preset", QJsonArray{QJsonObject{{"carId", 12}, {"competitorId", 5}}}}}, false);
    race.addRun(QJsonObject{{"preset", QJsonArray{QJsonObject{{"carId", -1}, {"competitorId", 5}},
                                                  QJsonObject{{"carId", -1}, {"competitorId", 5}}}}}, false);
    race.setRacerNum(5, "17");
    race.setRacerName(5, "Белов", true);
    race.setRacerTransponderId(5, 300);
    QCOMPARE(race.getRacer(5).value("num").toString(), QStringLiteral("17"));
    // The number stays out of the seat with a kart, while the name and the transponder checked
    // below do reach it.
    QVERIFY(!race.getPresetItem(0, 0).contains("num"));
    QCOMPARE(race.getPresetItem(1, 0).value("num").toString(), QStringLiteral("17"));
    QVERIFY(!race.getPresetItem(1, 1).contains("num")); // only the first seat of a run
    QCOMPARE(race.getPresetItem(0, 0).value("name").toString(), QStringLiteral("Белов"));
    QCOMPARE(race.getPresetItem(0, 0).value("transponderId").toInt(), 300);
    QCOMPARE(storedRecord(race.mRaceId).value("racers").toArray().at(0).toObject().value("transponderId").toInt(), 300);
}

void TestRaceRacers::regNums_keepPreviousValue()
{
    VexoRace race;
    race.resetRace();
    race.addRacer(0, -1, false);
    race.setRacerRegNum(0, "A");
    race.setRacerRegNum(0, "B");
    race.setRacerNrskNum(0, "N1");
    QCOMPARE(race.getRacer(0).value("regnum").toString(), QStringLiteral("B"));
    // The value before the last change is kept beside the new one. The other number was set just
    // once, so its old value reads as empty.
    QCOMPARE(race.getRacer(0).value("oldRegNum").toString(), QStringLiteral("A"));
    QCOMPARE(race.getRacer(0).value("oldNrskNum").toString(), QString());
}

void TestRaceRacers::setDisqualified_savesOnlyOnChange()
{
    VexoRace race;
    newStoredRace(race);
    const int team = race.addTeam(-1);
    race.addRacer(4, -1, false);
    race.updateRaceResult(QJsonObject{{"competitorId", team}, {"racePoints", 9}});
    EventLog log(&race);
    // One call takes racers and teams together and publishes once for the whole list.
    race.setDisqualified(QJsonArray{team, 4}, true);
    QCOMPARE(log.count("update_race"), 1);
    QCOMPARE(race.getTeam(team).value("isDisqualed").toBool(), true);
    // Disqualifying sets the race points back to 0, here from 9. The final check shows that
    // lifting it does not bring them back.
    QCOMPARE(race.getTeam(team).value("racePoints").toInt(), 0);
    QCOMPARE(race.getRacer(4).value("isDisqualed").toBool(), true);
    // Nobody's state changes here, so the count of published updates has to stay at 1.
    race.setDisqualified(QJsonArray{team, 4}, true);
    QCOMPARE(log.count("update_race"), 1);
    race.setDisqualified(QJsonArray{team}, false);
    QCOMPARE(race.getTeam(team).value("racePoints").toInt(), 0);
}

void TestRaceRacers::sortRacers_stableByNameAndTeam()
{
    VexoRace race;
    newStoredRace(race);
    // Two equal names, one letter in both cases and an empty name: enough to show how ties, case
    // and blanks are ordered.
    const QStringList names{"б", "А", "а", "б", ""};
    for (int i = 0; i < names.size(); ++i) {
        race.addRacer(i, -1, false);
        race.setRacerName(i, names.at(i), false);
    }
    auto order = [&race] {
        QList<int> ids;
        for (int i = 0; i < race.getRacersCount(); ++i)
            ids << race.getRacerIdAt(i);
        return ids;
    };
    race.sortRacers("NAME", Qt::AscendingOrder);
    // The empty name comes first, then the capital before the small letter, and the two equal
    // names keep their list order, 0 before 3.
    QCOMPARE(order(), (QList<int>{4, 1, 2, 0, 3}));
    race.sortRacers("NAME", Qt::DescendingOrder);
    // Turning the order round swaps racers 1 and 2, whose names differ in case, but leaves 0
    // before 3: equal names are not reversed, as they would be if the ascending list were simply
    // read backwards.
    QCOMPARE(order(), (QList<int>{0, 3, 2, 1, 4}));
    EventLog log(&race);
    race.sortRacers("POS", Qt::AscendingOrder);
    QCOMPARE(order(), (QList<int>{0, 3, 2, 1, 4}));
    // Sorting by "POS" leaves the order alone and yet raises the internal event; it does not
    // publish.
    QCOMPARE(log.events, QStringList{"update_race_internal"});
    const int team = race.addTeam(-1);
    race.setTeamData(team, QJsonObject{{"teamName", "T"}});
    race.setRacerTeamId(2, team);
    race.sortRacers("TEAM", Qt::AscendingOrder);
    // Racer 2 is the one racer with a team, and racers without a team come before it.
    QCOMPARE(order().last(), 2);
}

void TestRaceRacers::setRaceParams_keepsPointsScheme()
{
    VexoRace race;
    newStoredRace(race);
    QCOMPARE(race.getPointsSchemeId(), -1);
    QVERIFY(race.getRaceParams().value("pointsSchemeId").isNull());
    race.setPointsSchemeId(3);
    // The parameters may carry a scheme id of their own, but the scheme has its own setter: the 9
    // is ignored, the 3 stays, and minimalPitTime is taken.
    race.setRaceParams(QJsonObject{{"pointsSchemeId", 9}, {"minimalPitTime", 30}});
    QCOMPARE(race.getPointsSchemeId(), 3);
    QCOMPARE(race.getRaceParams().value("minimalPitTime").toInt(), 30);
    QCOMPARE(storedRecord(race.mRaceId).value("raceParams").toObject().value("pointsSchemeId").toInt(), 3);
}

void TestRaceRacers::groups_cleanReferencesAndCount()
{
    VexoRace race;
    newStoredRace(race);
    race.addRacer(0, -1, false);
    race.setRacerGroup(0, 3);
    race.setRacerAddGroup(0, QJsonArray{3, 4});
    EventLog log(&race);
    // Group 3 is missing from the new list, so racer 0's main group falls back to -1 and its extra
    // groups shrink from 3 and 4 to just 4.
    race.updateGroups(QJsonArray{QJsonObject{{"id", 1}, {"name", "Юниоры"}, {"groupType", "base"}},
                                 QJsonObject{{"id", 4}, {"name", "Б"}, {"groupType", "additional"}}});
    QCOMPARE(log.count("update_race"), 1);
    QCOMPARE(race.getRacer(0).value("group").toInt(), -1);
    QCOMPARE(race.getRacer(0).value("addGroup").toArray(), QJsonArray{4});
    // updateGroups does not count the racers; the number appears after recalcGroupsRacersCount().
    QVERIFY(!race.getGroups().at(0).toObject().contains("racersCount"));
    race.addRacer(1, -1, false);
    race.setRacerGroup(1, 1);
    race.setRacerAddGroup(1, QJsonArray{4});
    log.clear();
    race.setRacerGroup(1, 1);
    race.setRacerAddGroup(1, QJsonArray{4});
    QVERIFY(log.events.isEmpty()); // unchanged values save nothing
    race.recalcGroupsRacersCount();
    QCOMPARE(race.getGroups().at(0).toObject().value("racersCount").toInt(), 1);
    // Extra groups count as well: racer 0 and racer 1 are both in group 4, while group 1 has racer
    // 1 alone.
    QCOMPARE(race.getGroups().at(1).toObject().value("racersCount").toInt(), 2);
    // The name joins the main group and the extra groups with a plus sign; racer 0 has no main
    // group left, so just the extra one is shown.
    QCOMPARE(race.buildPilotsPreset().at(1).toObject().value("groupName").toString(), QStringLiteral("Юниоры+Б"));
    QCOMPARE(race.buildPilotsPreset().at(0).toObject().value("groupName").toString(), QStringLiteral("Б"));
    QCOMPARE(race.buildPilotsPreset().at(0).toObject().value("pilotId").toInt(), 0);
}

void TestRaceRacers::remoteMerge_addsUpdatesAndKeepsOwnKeys()
{
    VexoRace race;
    newStoredRace(race);
    race.addRacer(0, -1, false);
    // The clientId is stored as a number, while the registration below sends the text "42". The
    // two must not match, so the registration becomes a new racer, number 1.
    race.updateRaceResult(QJsonObject{{"competitorId", 0}, {"clientId", 42}});
    const QJsonObject payload{
        {"raceGuid", race.getRaceGuid()}, {"raceUpdateDt", "2026-12-13 10:00:00"},
        {"racers", QJsonArray{QJsonObject{{"clientId", "42"}, {"name", "Новиков"}, {"regUuid", "{n1}"}},
                              QJsonObject{{"regnum", "REMOVE"}, {"regUuid", "{zz}"}}}},
        {"teams", QJsonArray{QJsonObject{{"teamGuid", "{t1}"}, {"teamName", "Вихрь"}, {"pinCode", "000000"}}}}};
    EventLog log(&race);
    QJsonObject result = race.updateRemoteRace(payload);
    // A withdrawal is listed in rmList even when no racer has its regUuid.
    QCOMPARE(result.value("rmList").toArray(), QJsonArray{"{zz}"});
    QCOMPARE(result.value("racers").toArray().size(), 2);
    QCOMPARE(race.getRacerName(1), QStringLiteral("Новиков"));
    QCOMPARE(race.getRacer(1).value("remoteReg").toBool(), true);
    QCOMPARE(race.getLastUpdateDt(), QStringLiteral("2026-12-13 10:00:00"));
    QCOMPARE(race.getTeamsCount(), 1);
    QJsonObject team = race.getTeam(1000000);
    QCOMPARE(team.value("name").toString(), QStringLiteral("Вихрь"));
    QCOMPARE(team.value("teamGuid").toString(), QStringLiteral("{t1}"));
    const QString pin = team.value("pinCode").toString();
    QCOMPARE(pin.size(), 6);
    QCOMPARE(log.count("update_race"), 1); // the new team's data; the merge's own save does not publish
    QCOMPARE(storedRecord(race.mRaceId).value("lastUpdateDt").toString(), QStringLiteral("2026-12-13 10:00:00"));

    // Sending the same payload again must add nobody: the racer is found by {n1} and the team by
    // {t1}, and the team's PIN code stays.
    result = race.updateRemoteRace(payload);
    QCOMPARE(race.getRacersCount(), 2);
    QCOMPARE(race.getTeamsCount(), 1);
    QCOMPARE(race.getTeam(1000000).value("pinCode").toString(), pin);

    // The registration offers keys that belong to the race: competitorId, racePoints, teamId,
    // pinCode and pilotsList. The merge must ignore them and still take the name, the number and
    // the team's GUID.
    race.updateRemoteRace(QJsonObject{{"raceGuid", race.getRaceGuid()},
                                      {"racers", QJsonArray{QJsonObject{{"regUuid", "{n1}"}, {"competitorId", 0}, {"name", "Н. Новиков"},
                                                                        {"racePoints", 99}, {"teamGuid", "{t1}"}}}},
                                      {"teams", QJsonArray{QJsonObject{{"teamGuid", "{t1}"}, {"teamId", 7}, {"pinCode", "111111"},
                                                                       {"pilotsList", QJsonArray{0}}, {"num", "9"}}}}});
    QCOMPARE(race.getRacerName(1), QStringLiteral("Н. Новиков"));
    QCOMPARE(race.getRacer(1).value("competitorId").toInt(), 1);
    QVERIFY(!race.getRacer(1).contains("racePoints"));
    // Racer 0 stays unnamed, so the offered competitorId of 0 did not steer the update to it.
    QCOMPARE(race.getRacerName(0), QString());
    team = race.getTeam(1000000);
    QCOMPARE(team.value("pinCode").toString(), pin);
    QCOMPARE(team.value("num").toString(), QStringLiteral("9"));
    // The list holds racer 1, who joined through the registration, and not the 0 that the payload
    // offered.
    QCOMPARE(team.value("pilotsList").toArray(), QJsonArray{1}); // joined by its GUID
    QCOMPARE(team.value("racersCount").toInt(), 1);
    QCOMPARE(race.getRacerTeamId(1), 1000000);
}

void TestRaceRacers::remoteMerge_otherRaceAndWithdrawals()
{
    VexoRace race;
    newStoredRace(race);
    EventLog log(&race);
    // The race GUID is compared with its case, so the upper-case form counts as another race and
    // the payload is dropped without a change or an event.
    QJsonObject result = race.updateRemoteRace(QJsonObject{{"raceGuid", race.getRaceGuid().toUpper()},
                                                           {"racers", QJsonArray{QJsonObject{{"regUuid", "{a}"}}}}});
    QCOMPARE(result.value("rmList").toArray(), QJsonArray());
    QCOMPARE(race.getRacersCount(), 0);
    QVERIFY(log.events.isEmpty());

    const int team = race.addTeam(-1);
    race.setTeamData(team, QJsonObject{{"teamGuid", "{t}"}});
    race.updateRemoteRace(QJsonObject{{"raceGuid", race.getRaceGuid()},
                                      {"racers", QJsonArray{QJsonObject{{"regUuid", "{a}"}, {"teamGuid", "{t}"}}}}});
    QCOMPARE(race.getTeamPilotsCount(team), 1);
    // A regnum that starts with REMOVE withdraws the registration, whatever follows the word. The
    // unknown {none} is reported back in rmList as well.
    result = race.updateRemoteRace(QJsonObject{{"raceGuid", race.getRaceGuid()},
                                               {"racers", QJsonArray{QJsonObject{{"regnum", "REMOVE1"}, {"regUuid", "{a}"}},
                                                                     QJsonObject{{"regnum", "REMOVE2"}, {"regUuid", "{none}"}}}},
                                               {"teams", QJsonArray{QJsonObject{{"teamGuid", "REMOVE{t}"}}}}});
    QCOMPARE(result.value("rmList").toArray(), (QJsonArray{"{a}", "{none}"}));
    QCOMPARE(race.getRacersCount(), 0);
    // A withdrawal mark on a team does not remove the team. Its pilot count is 0 because the racer
    // itself was withdrawn.
    QCOMPARE(race.getTeamsCount(), 1);
    QCOMPARE(race.getTeamPilotsCount(team), 0);
}

void TestRaceRacers::remoteMerge_registrationWithoutKeysSkipped()
{
    VexoRace race;
    newStoredRace(race);
    const QJsonObject payload{{"raceGuid", race.getRaceGuid()},
                              {"racers", QJsonArray{QJsonObject{{"name", "Безымянный"}, {"clientId", -1}}}}};
    // With no regUuid, no regnum and a clientId of -1, the next merge could not recognise this
    // racer and would add it again each time, so it is never added.
    race.updateRemoteRace(payload);
    race.updateRemoteRace(payload);
    QCOMPARE(race.getRacersCount(), 0);
}

void TestRaceRacers::remoteMerge_matchByClientIdAndRegnum()
{
    VexoRace race;
    newStoredRace(race);
    race.addRacer(0, -1, false);
    race.setRacerRegNum(0, "ab-12");
    race.addRacer(1, -1, false);
    race.updateRaceResult(QJsonObject{{"competitorId", 1}, {"clientId", 42}});
    // The race is full before the merge, so a matched registration changes a racer who already has
    // a place, while a new one has to wait.
    race.setPilotsLimit(2);
    // The first registration finds racer 0 by regnum although the case differs, and the second
    // finds racer 1 by the clientId alone. The third adds a racer, whom the fourth then finds by
    // the same regnum and renames, so the count ends at 3.
    race.updateRemoteRace(QJsonObject{{"raceGuid", race.getRaceGuid()},
                                      {"racers", QJsonArray{QJsonObject{{"regnum", "AB-12"}, {"name", "по номеру"}, {"regUuid", "{r0}"}},
                                                            QJsonObject{{"clientId", 42}, {"name", "по клиенту"}},
                                                            QJsonObject{{"regnum", "X1"}, {"name", "новый"}},
                                                            QJsonObject{{"regnum", "X1"}, {"name", "новый дважды"}}}}});
    QCOMPARE(race.getRacerName(0), QStringLiteral("по номеру"));
    // A racer found by another key takes over the registration's regUuid, so later payloads can
    // find it by that.
    QCOMPARE(race.getRacer(0).value("regUuid").toString(), QStringLiteral("{r0}"));
    QCOMPARE(race.getRacerName(1), QStringLiteral("по клиенту"));
    QCOMPARE(race.getRacersCount(), 3);
    QCOMPARE(race.getRacerName(2), QStringLiteral("новый дважды"));
    QCOMPARE(race.getRacer(2).value("pending").toBool(), true);
}

// More slots of the class are defined below this line. That works because moc's code and main()
// need just the class declaration above, but helpers used further down have to stay ahead of their
// callers.
QTEST_MAIN(TestRaceRacers)
#include "tst_raceracers.moc"

namespace {

// getRacer/getTeam against a plain scan of the arrays, for every id there and a few that are not.
void checkLookups(const VexoRace &race, const QString &step)
{
    // The expected answers come from the arrays themselves, so a lookup that remembers positions
    // is compared with the list as it stands now.
    const QJsonArray racers = race.getRacers();
    QHash<int, QJsonObject> firstRacer;
    for (const QJsonValue &v : racers) {
        const int id = v.toObject().value("competitorId").toInt(-1);
        // An id may occur twice in the list, and the lookup must give the first record, so later
        // ones are not taken here.
        if (!firstRacer.contains(id))
            firstRacer.insert(id, v.toObject());
    }
    for (auto it = firstRacer.constBegin(); it != firstRacer.constEnd(); ++it) {
        // A record without an id reads as -1, which is no id to look up.
        if (it.key() == -1)
            continue;
        // Whole objects are compared, so an outdated copy of the right racer fails as well as a
        // wrong racer. On failure the macro leaves this helper but not the test, so the step name
        // in the message is what tells where it went wrong.
        QVERIFY2(race.getRacer(it.key()) == it.value(), qPrintable(step + ": racer " + QString::number(it.key())));
    }
    const QJsonArray teams = race.getTeams();
    QHash<int, QJsonObject> firstTeam;
    for (const QJsonValue &v : teams) {
        const int id = v.toObject().value("teamId").toInt(-1);
        if (!firstTeam.contains(id))
            firstTeam.insert(id, v.toObject());
    }
    for (auto it = firstTeam.constBegin(); it != firstTeam.constEnd(); ++it) {
        if (it.key() == -1)
            continue;
        QVERIFY2(race.getTeam(it.key()) == it.value(), qPrintable(step + ": team " + QString::number(it.key())));
    }
    // Fixed ids that the tests normally do not use, one of them in the teams' range. Each is
    // checked against the list first, so a test that does use one is not failed for it.
    for (int absent : {-5, 999, 1000999}) {
        if (!firstRacer.contains(absent))
            QVERIFY2(race.getRacer(absent).isEmpty(), qPrintable(step + ": no racer " + QString::number(absent)));
        if (!firstTeam.contains(absent))
            QVERIFY2(race.getTeam(absent).isEmpty(), qPrintable(step + ": no team " + QString::number(absent)));
    }
}

QStringList namesOf(const VexoRace &race)
{
    QStringList names;
    for (const QJsonValue &v : race.getRacers())
        names << v.toObject().value("name").toString();
    return names;
}

} // namespace

// A registration goes to the first racer in list order that matches it by any of its keys,
// also when the merge itself has just given, changed, added or removed those keys.
void TestRaceRacers::remoteMerge_firstRacerInListOrderWins_data()
{
    QTest::addColumn<QJsonArray>("racers"); // stored racers, in list order (ids 0, 1, ...)
    QTest::addColumn<QJsonArray>("regs");
    QTest::addColumn<QStringList>("names"); // the racers' names after the merge, in list order

    // Does nothing but give a brace list the type QJsonObject, which keeps the rows below short.
    const auto r = [](QJsonObject o) { return o; };
    // The registration fits racer 0 by regnum and racer 2 by regUuid. No key outranks another:
    // racer 0 wins because it comes first.
    QTest::newRow("regnum before uuid")
        << QJsonArray{r({{"name", "a"}, {"regnum", "ab-1"}}), r({{"name", "b"}}), r({{"name", "c"}, {"regUuid", "{u}"}})}
        << QJsonArray{r({{"regUuid", "{u}"}, {"regnum", "AB-1"}, {"name", "A"}})}
        << QStringList{"A", "b", "c"};
    QTest::newRow("uuid before clientId")
        << QJsonArray{r({{"name", "a"}, {"regUuid", "{u}"}}), r({{"name", "b"}, {"clientId", 7}})}
        << QJsonArray{r({{"regUuid", "{u}"}, {"clientId", 7}, {"name", "A"}})}
        << QStringList{"A", "b"};
    // The regnum "y" fits nobody, so the clientId decides. JSON has one kind of number, so 7.0 is
    // the same as the stored 7.
    QTest::newRow("clientId before regnum")
        << QJsonArray{r({{"name", "a"}, {"regnum", "x"}}), r({{"name", "b"}, {"clientId", 7}})}
        << QJsonArray{r({{"regnum", "y"}, {"clientId", 7.0}, {"name", "B"}})}
        << QStringList{"a", "B"};
    // Both registrations have a regnum of their own, so they are not skipped; finding no match,
    // they are added at the end of the list.
    QTest::newRow("clientId -1 and text clientId never match")
        << QJsonArray{r({{"name", "a"}, {"clientId", -1}}), r({{"name", "b"}, {"clientId", 3}})}
        << QJsonArray{r({{"regnum", "n1"}, {"clientId", -1}, {"name", "N1"}}), r({{"regnum", "n2"}, {"clientId", "3"}, {"name", "N2"}})}
        << QStringList{"a", "b", "N1", "N2"};
    // The first registration finds racer 0 by regnum and gives it {new}; the second has nothing
    // but that GUID and must find the same racer. An index built once before the merge would miss
    // it.
    QTest::newRow("uuid given by the merge finds that racer next")
        << QJsonArray{r({{"name", "a"}, {"regnum", "k"}}), r({{"name", "b"}})}
        << QJsonArray{r({{"regnum", "K"}, {"regUuid", "{new}"}, {"name", "A1"}}), r({{"regUuid", "{new}"}, {"name", "A2"}})}
        << QStringList{"A2", "b"};
    // Racer 0 gives up "old" for "fresh", so the next registration with "old" must go to racer 1,
    // whose "OLD" came second until then.
    QTest::newRow("regnum changed by the merge no longer matches")
        << QJsonArray{r({{"name", "a"}, {"regUuid", "{u}"}, {"regnum", "old"}}), r({{"name", "b"}, {"regnum", "OLD"}})}
        << QJsonArray{r({{"regUuid", "{u}"}, {"regnum", "fresh"}, {"name", "A"}}), r({{"regnum", "old"}, {"name", "B"}})}
        << QStringList{"A", "B"};
    // The new racer is found by "Z9" in spite of the case and gets clientId 5, by which the third
    // registration then finds it. The result is one added racer and not three.
    QTest::newRow("a racer added by the merge is found by the next")
        << QJsonArray{r({{"name", "a"}})}
        << QJsonArray{r({{"regnum", "z9"}, {"name", "N"}}), r({{"regnum", "Z9"}, {"clientId", 5}, {"name", "N2"}}),
                      r({{"clientId", 5}, {"name", "N3"}})}
        << QStringList{"a", "N3"};
    // Once racer a is gone, b and c move up one place, and the second removal moves c again. An
    // index with stale positions would rename or remove the wrong one; in the end just c is left,
    // named C2.
    QTest::newRow("a removal moves the racers behind it")
        << QJsonArray{r({{"name", "a"}, {"regUuid", "{a}"}}), r({{"name", "b"}, {"regUuid", "{b}"}}),
                      r({{"name", "c"}, {"clientId", 9}})}
        << QJsonArray{r({{"regnum", "REMOVE"}, {"regUuid", "{a}"}}), r({{"clientId", 9}, {"name", "C"}}),
                      r({{"regUuid", "{b}"}, {"name", "B"}}), r({{"regnum", "REMOVE"}, {"regUuid", "{b}"}}),
                      r({{"clientId", 9}, {"name", "C2"}})}
        << QStringList{"C2"};
    // The number 5 and the text "5" are different keys: the number renames racer b, and the
    // withdrawal with the text removes racer a.
    QTest::newRow("a number as uuid matches only that number")
        << QJsonArray{r({{"name", "a"}, {"regUuid", "5"}}), r({{"name", "b"}, {"regUuid", 5}})}
        << QJsonArray{r({{"regUuid", 5}, {"name", "B"}}), r({{"regnum", "REMOVE"}, {"regUuid", "5"}})}
        << QStringList{"B"};
    // The third registration fits racer 0 by regnum and the newly added racer by clientId 1. The
    // earlier one wins, so the names end as X2, b, x.
    QTest::newRow("keys on two racers: the earlier racer")
        << QJsonArray{r({{"name", "a"}, {"regnum", "d"}}), r({{"name", "b"}, {"regnum", "D"}})}
        << QJsonArray{r({{"regnum", "d"}, {"name", "A"}}), r({{"clientId", 1}, {"regnum", "e"}, {"name", "x"}}),
                      r({{"regnum", "D"}, {"clientId", 1}, {"name", "X2"}})}
        << QStringList{"X2", "b", "x"};
}

void TestRaceRacers::remoteMerge_firstRacerInListOrderWins()
{
    QFETCH(QJsonArray, racers);
    QFETCH(QJsonArray, regs);
    QFETCH(QStringList, names);
    VexoRace race;
    newStoredRace(race);
    // Holds back saving while the racers are set up; it is released before the merge, which then
    // runs as it does for a stored race.
    race.mSaveLocked = true;
    for (int i = 0; i < racers.size(); ++i) {
        // Added as remote racers, so they get no regUuid of their own and the row's keys are the
        // ones the merge can match.
        race.addRacer(i, -1, false, true);
        const QJsonObject keys = racers.at(i).toObject();
        // The racer's keys as a stored race holds them, through the results edit that sets any key.
        QJsonObject change = keys;
        change.insert("competitorId", i);
        race.updateRaceResult(change);
        // Checks the set-up itself: if the edit had not reached the racer, the merge's outcome
        // would mean nothing.
        QCOMPARE(race.getRacer(i).value("name").toString(), keys.value("name").toString());
    }
    race.mSaveLocked = false;
    race.updateRemoteRace(QJsonObject{{"raceGuid", race.getRaceGuid()}, {"racers", regs}});
    QCOMPARE(namesOf(race), names);
    checkLookups(race, "after the merge");
}

namespace {

// What a merge may not make random: fresh GUIDs, PIN codes and registration times are marked,
// not dropped, so their presence still counts.
QJsonArray comparable(const QJsonArray &list)
{
    // Matches full GUIDs. The short ones the scenario makes up, such as {u5} or {T0}, do not fit
    // the pattern, so they stay in the record and are compared exactly.
    static const QRegularExpression generated("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$");
    static const QRegularExpression now("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$");
    QJsonArray out;
    for (const QJsonValue &v : list) {
        QJsonObject o = v.toObject();
        // keys() returns a list of its own, so changing the object's values inside the loop does
        // not disturb the walk.
        for (const QString &key : o.keys()) {
            const QString text = o.value(key).toString();
            if (generated.match(text).hasMatch())
                o.insert(key, "<guid>");
            else if (key == "pinCode" && text.size() == 6)
                o.insert(key, "<pin>");
            else if (key == "regDate" && now.match(text).hasMatch())
                o.insert(key, "<now>");
        }
        out.append(o);
    }
    return out;
}

} // namespace

// Six merges of overlapping registrations and teams (keys in both cases, withdrawals, numbers
// where text belongs, the race's own keys offered) end in the record kept in the test data.
void TestRaceRacers::remoteMerge_longScenarioKeepsItsRecord()
{
    // The seed and the plain remainder give the same numbers on each platform, which the
    // distributions of the standard library do not promise. The kept record depends on the order
    // of the pick() calls: one call more, less or moved shifts the rest, and the record no longer
    // fits.
    std::mt19937 gen(43);
    const auto pick = [&gen](int n) { return int(gen() % unsigned(n)); };
    VexoRace race;
    newStoredRace(race);
    race.mSaveLocked = true; // the record, not its saves
    race.setPilotsLimit(60);
    for (int i = 0; i < 30; ++i) {
        const int id = race.addRacer(-1, -1, false);
        race.setRacerName(id, QString("local %1").arg(id), false);
        // About half the racers get a regnum from 30 numbers in either case. So small a range
        // makes keys collide often, both among the racers and with the registrations.
        if (pick(2))
            race.setRacerRegNum(id, QString(pick(2) ? "ab-%1" : "AB-%1").arg(pick(30)));
        if (pick(3) == 0)
            race.updateRaceResult(QJsonObject{{"competitorId", id}, {"clientId", pick(12)}});
    }
    // These teams have upper-case GUIDs, while the payloads below write the same numbers in both
    // cases, so the scenario also records how the case is treated.
    for (int t = 0; t < 3; ++t)
        race.setTeamData(race.addTeam(-1), QJsonObject{{"teamGuid", QString("{T%1}").arg(t)}, {"teamName", QString("local team %1").arg(t)}});
    race.addTeam(-1);
    race.addTeam(2000000);

    QJsonArray merges;
    for (int m = 0; m < 6; ++m) {
        QJsonArray regs;
        for (int k = 0; k < 45; ++k) {
            QJsonObject reg;
            // About one registration in fifteen is a withdrawal, and a quarter of those have no
            // regUuid, so they name nobody to remove.
            if (pick(15) == 0) {
                reg.insert("regnum", QString("REMOVE%1").arg(k));
                if (pick(4))
                    reg.insert("regUuid", QString("{u%1}").arg(pick(40)));
                regs.append(reg);
                continue;
            }
            // Two in three get a text GUID from a range of 40. Of the others, one in eight gets a
            // plain number where text belongs.
            if (pick(3))
                reg.insert("regUuid", QString("{u%1}").arg(pick(40)));
            else if (pick(8) == 0)
                reg.insert("regUuid", pick(3));
            if (pick(5) < 3)
                reg.insert("regnum", QString(pick(2) ? "ab-%1" : "AB-%1").arg(pick(30)));
            // A quarter have a clientId, and a fifth of those are -1, the value that must never
            // match anyone.
            if (pick(4) == 0)
                reg.insert("clientId", pick(5) == 0 ? -1 : pick(12));
            if (pick(3) == 0)
                reg.insert("teamGuid", QString(pick(2) ? "{t%1}" : "{T%1}").arg(pick(6)));
            // A key of the race's own, offered so the record shows that it is not taken.
            if (pick(6) == 0)
                reg.insert("racePoints", 5);
            reg.insert("name", QString("m%1-%2").arg(m).arg(k));
            reg.insert("num", QString::number(pick(99)));
            regs.append(reg);
        }
        QJsonArray teams;
        for (int k = 0; k < 8; ++k) {
            QJsonObject team{{"teamName", QString("team m%1-%2").arg(m).arg(k)}, {"num", QString::number(k)}};
            // Of ten values, 0 marks a withdrawal, 1 leaves the team without a GUID, and 2 to 9
            // give it one of six GUIDs in either case.
            const int kind = pick(10);
            if (kind == 0)
                team.insert("teamGuid", QString("REMOVE{t%1}").arg(pick(6)));
            else if (kind > 1)
                team.insert("teamGuid", QString(pick(2) ? "{t%1}" : "{T%1}").arg(pick(6)));
            if (pick(5) == 0)
                team.insert("pinCode", "123456");
            teams.append(team);
        }
        const QJsonObject result = race.updateRemoteRace(QJsonObject{
            {"raceGuid", race.getRaceGuid()}, {"raceUpdateDt", QString("2026-12-13 1%1:00:00").arg(m)},
            {"racers", regs}, {"teams", teams}});
        // The counts after each merge are kept too, so a difference can be traced to the merge
        // where it began and not just seen at the end.
        merges.append(QJsonObject{{"rmList", result.value("rmList")}, {"racersCount", race.getRacersCount()},
                                  {"teamsCount", race.getTeamsCount()}});
        checkLookups(race, QString("merge %1").arg(m));
    }
    const QJsonObject actual{{"merges", merges}, {"racers", comparable(race.getRacers())},
                             {"teams", comparable(race.getTeams())}, {"lastUpdateDt", race.getLastUpdateDt()}};

    // If the file cannot be opened, the expected record is empty, so the test fails below and
    // writes out what it got.
    QFile file(QStringLiteral(RACE_TEST_DIR "/data/remote-merge-record.json"));
    const QJsonObject expected = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                                                 : QJsonObject();
    QVERIFY(!actual.value("racers").toArray().isEmpty());
    // The merge's result is saved beside the test program, indented, so it can be compared with
    // the kept record line by line.
    if (actual != expected) {
        QFile out(QCoreApplication::applicationDirPath() + "/remote-merge-record.actual.json");
        if (out.open(QIODevice::WriteOnly))
            out.write(QJsonDocument(actual).toJson(QJsonDocument::Indented));
        QFAIL(qPrintable("the merge ended in another record; it is in " + out.fileName()));
    }
}

// The racer and team lookups after every kind of change of the two lists, on the same object.
void TestRaceRacers::lookups_followEveryChangeOfTheLists()
{
    VexoRace race;
    newStoredRace(race);
    checkLookups(race, "empty");
    // The steps below are about the lists in memory, so saving is held back until the two races
    // are stored further down.
    race.mSaveLocked = true;
    for (int i = 0; i < 8; ++i)
        race.setRacerName(race.addRacer(-1, -1, false), QString("r%1").arg(i), false);
    checkLookups(race, "appended");
    // Putting a racer at the front moves the position of each racer already there, which a lookup
    // by remembered position has to notice.
    race.setRacerName(race.addRacer(-1, 0, false), "front", false);
    checkLookups(race, "inserted at the front");
    race.setRacerName(race.addRacer(-1, 4, false), "middle", false);
    checkLookups(race, "inserted in the middle");
    race.addRacer(2, -1, false); // a second record of id 2: the first one stays the racer
    checkLookups(race, "a known id appended");
    QCOMPARE(race.getRacerName(2), QStringLiteral("r2"));
    race.addRacerFromClient(QJsonObject{{"clientId", 77}, {"lastName", "Клиентов"}, {"firstName", "К"}});
    checkLookups(race, "from a client");
    race.removeRacer(race.getRacerIdAt(0));
    checkLookups(race, "front removed");
    // After the front racer went, eleven are left, so this takes the one at index 5: those before
    // it keep their positions and those behind it move up.
    race.removeRacer(race.getRacerIdAt(race.getRacersCount() / 2));
    checkLookups(race, "middle removed");
    // Id 2 is in the list twice, at different places, so a remembered position of the first record
    // would now lead to its neighbour.
    race.removeRacer(2);
    checkLookups(race, "the first of a doubled id removed");
    // Sorting changes the positions but not the number of racers, so a check of the size alone
    // would not notice it.
    race.sortRacers("NAME", Qt::DescendingOrder);
    checkLookups(race, "sorted");

    const int a = race.addTeam(-1);
    const int b = race.addTeam(-1);
    race.addTeam(5);
    race.setRacerTeamId(race.getRacerIdAt(0), a);
    race.setRacerTeamId(race.getRacerIdAt(1), b);
    checkLookups(race, "teams added and joined");
    // The other teams move up, and the racer who had joined this team changes as well, so both
    // lists are compared again.
    race.removeTeam(a);
    checkLookups(race, "front team removed");
    const int c = race.addTeam(-1);
    race.setTeamData(c, QJsonObject{{"teamGuid", "{tc}"}});
    checkLookups(race, "team added after a removal");

    // Read before the merge, because the payload withdraws this racer by the regUuid it was given
    // when it was added.
    const QString local = race.getRacerAt(1).value("regUuid").toString();
    // One payload adds a racer, removes one from near the front, adds another who joins team c
    // through {tc}, and adds a team, so both lists change within a single call.
    race.updateRemoteRace(QJsonObject{{"raceGuid", race.getRaceGuid()},
                                      {"racers", QJsonArray{QJsonObject{{"regUuid", "{n1}"}, {"name", "n1"}},
                                                            QJsonObject{{"regnum", "REMOVE"}, {"regUuid", local}},
                                                            QJsonObject{{"regUuid", "{n2}"}, {"name", "n2"}, {"teamGuid", "{tc}"}}}},
                                      {"teams", QJsonArray{QJsonObject{{"teamGuid", "{tn}"}, {"teamName", "new"}}}}});
    checkLookups(race, "merged");
    QCOMPARE(race.getTeamPilotsCount(c), 1);

    // Another stored race with as many racers, their ids in another order, loaded over this one.
    race.mSaveLocked = false;
    // Saving has to be released first, as this race is loaded again at the end and must be stored
    // with the changes made above.
    QVERIFY(race.saveRace(false, false));
    const qint64 first = race.mRaceId;
    const int count = race.getRacersCount();
    const int teams = race.getTeamsCount();
    VexoRace other;
    newStoredRace(other);
    other.mSaveLocked = true;
    // The ids run from count-1 down to 0, so the list is as long as the first race's but its ids
    // stand at other places. A lookup that is rebuilt only when the size changes would return the
    // wrong racers after the load.
    for (int i = 0; i < count; ++i)
        other.setRacerName(other.addRacer(count - 1 - i, -1, false), QString("o%1").arg(i), false);
    // The teams get the same treatment, numbered down to 1000000.
    for (int t = 0; t < teams; ++t)
        other.addTeam(1000000 + teams - 1 - t);
    other.mSaveLocked = false;
    QVERIFY(other.saveRace(false, false));
    for (int i = 0; i < count; ++i)
        race.getRacer(race.getRacerIdAt(i)); // the maps are built for this order
    QVERIFY(race.loadRace(other.mRaceId));
    checkLookups(race, "another race of the same size loaded");
    // The first racer added to the other race got the id count-1 and the name o0, so this name
    // proves that the answer comes from the loaded race.
    QCOMPARE(race.getRacerName(count - 1), QStringLiteral("o0"));
    // Loading back checks the other direction: nothing remembered from the second race may remain.
    QVERIFY(race.loadRace(first));
    checkLookups(race, "the first race loaded again");
    race.resetRace();
    checkLookups(race, "reset");
    // After a reset the lists are empty, and an id that was in use a moment ago must give an empty
    // object and not the old racer.
    QVERIFY(race.getRacer(0).isEmpty());
}
