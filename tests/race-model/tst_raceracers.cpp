// Racers and teams, competitor groups and the merge of online registrations.
#include "racetestutil.h"

#include <QtTest>

using namespace RaceTest;

class TestRaceRacers : public QObject
{
    Q_OBJECT
private slots:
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
};

void TestRaceRacers::addTeam_idsPinCodesAndGuids()
{
    VexoRace race;
    newStoredRace(race);
    EventLog log(&race);
    QCOMPARE(race.addTeam(-1), 1000000);
    QCOMPARE(race.addTeam(-1), 1000001);
    const QJsonObject a = race.getTeam(1000000);
    const QJsonObject b = race.getTeam(1000001);
    const QRegularExpression pin("^[0-9]{6}$");
    const QRegularExpression guid("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$");
    QVERIFY(pin.match(a.value("pinCode").toString()).hasMatch());
    QVERIFY(pin.match(b.value("pinCode").toString()).hasMatch());
    QVERIFY(a.value("pinCode") != b.value("pinCode"));
    QVERIFY(guid.match(a.value("teamGuid").toString()).hasMatch());
    QVERIFY(guid.match(b.value("teamGuid").toString()).hasMatch());
    QCOMPARE(race.addTeam(5), 5);
    QCOMPARE(race.getTeamAt(2), (QJsonObject{{"teamId", 5}}));
    QCOMPARE(log.count("update_race"), 0); // adding a team does not publish
    QCOMPARE(log.count("update_race_internal"), 3);

    // A team without a code gets one on request, and it is stored.
    QCOMPARE(race.getTeamPinCode(5).size(), 6);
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
    QCOMPARE(race.addRacer(57, -1, false), 57);
    QCOMPARE(race.addRacer(-1, 0, false), 58);
    QCOMPARE(race.getRacerIdAt(0), 58);
    QCOMPARE(race.addRacer(3, 99, false), 3); // out of range: appended
    QCOMPARE(race.getRacerIdAt(race.getRacersCount() - 1), 3);
    const QJsonObject local = race.getRacer(58);
    QVERIFY(local.value("regUuid").toString().startsWith('{'));
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(local.value("regDate").toString()).hasMatch());
    QCOMPARE(local.value("remoteReg").toBool(true), false);
    const int remote = race.addRacer(-1, -1, false, true);
    QVERIFY(!race.getRacer(remote).contains("regUuid"));
    QVERIFY(!race.getRacer(remote).contains("pending"));
}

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
    QCOMPARE(race.addRacerFromClient(client).size(), 1);
    QCOMPARE(race.addRacerFromClient(QJsonObject{{"clientId", -1}, {"lastName", "X"}}).size(), 1);
    QCOMPARE(race.addRacerFromClient(QJsonObject{{"lastName", "X"}}).size(), 1);
    QCOMPARE(log.count("update_race"), 1);
    racers = race.addRacerFromClient(QJsonObject{{"clientId", "42"}, {"lastName", "Орлов"}});
    QCOMPARE(racers.size(), 1); // "42" is no whole number
    racers = race.addRacerFromClient(QJsonObject{{"clientId", 43}, {"lastName", "Орлов"}});
    QCOMPARE(racers.at(1).toObject().value("name").toString(), QStringLiteral("Орлов "));
}

void TestRaceRacers::pilotsLimit_pendingAndWaitingListByRegDate()
{
    VexoRace race;
    newStoredRace(race);
    race.setPilotsLimit(2);
    for (int i = 0; i < 3; ++i)
        race.addRacer(-1, -1, false);
    QVERIFY(!race.getRacer(0).contains("pending"));
    QVERIFY(!race.getRacer(1).contains("pending"));
    QCOMPARE(race.getRacer(2).value("pending").toBool(), true);
    race.setPilotsLimit(5);
    QCOMPARE(race.getRacer(2).value("pending").toBool(), true);

    // Four registrations in list order 10:03, 10:00, 10:02, 10:01; limit 2.
    VexoRace other;
    newStoredRace(other);
    other.setPilotsLimit(2);
    const QStringList times{"10:03", "10:00", "10:02", "10:01"};
    QVector<QJsonObject> payloadRacers;
    QJsonArray regs;
    for (int i = 0; i < times.size(); ++i)
        regs.append(QJsonObject{{"regUuid", QString("{r%1}").arg(i)}, {"regDate", "2026-12-13 " + times.at(i) + ":00"}});
    other.updateRemoteRace(QJsonObject{{"raceGuid", other.getRaceGuid()}, {"racers", regs}});
    other.removeRacer(1); // the 10:00 one
    QCOMPARE(other.getRacer(3).value("pending").toBool(true), false); // 10:01
    QCOMPARE(other.getRacer(2).value("pending").toBool(true), false); // 10:02
    QCOMPARE(other.getRacer(0).value("pending").toBool(false), true); // 10:03
}

void TestRaceRacers::pilotsLimit_equalRegTimesKeepListOrder()
{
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
        QCOMPARE(race.getRacer(1).value("pending").toBool(true), false);
        QCOMPARE(race.getRacer(2).value("pending").toBool(false), true);
    }
}

void TestRaceRacers::setRacerTeamId_keepsBothSidesLinked()
{
    VexoRace race;
    newStoredRace(race);
    const int team = race.addTeam(-1);
    race.setTeamData(team, QJsonObject{{"teamName", "Ракета"}});
    race.addRacer(3, -1, false);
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
    race.addRun(QJsonObject{{"preset", QJsonArray{QJsonObject{{"carId", 1}, {"competitorId", team}, {"name", "12 - Ракета"}},
                                                  QJsonObject{{"carId", 2}, {"competitorId", team}, {"name", "Ракета"}}}}},
                false);
    race.setTeamData(team, QJsonObject{{"teamName", "Комета"}, {"num", "7"}, {"other", 1}});
    const QJsonArray preset = race.getRunAt(0).value("preset").toArray();
    QCOMPARE(preset.at(0).toObject().value("name").toString(), QStringLiteral("12 - Комета"));
    QCOMPARE(preset.at(1).toObject().value("name").toString(), QStringLiteral("Ракета"));
    QCOMPARE(race.getRacer(3).value("teamName").toString(), QStringLiteral("Комета"));
    QCOMPARE(race.getTeam(team).value("num").toString(), QStringLiteral("7"));
    QVERIFY(!race.getTeam(team).contains("other"));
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
    race.setRacerTeamId(2, team);
    race.setRacerTeamId(0, team);
    const QString guid = race.getTeam(team).value("teamGuid").toString();
    QCOMPARE(race.removeTeam(team), (QJsonArray{0, 2}));
    QCOMPARE(race.getTeamsCount(), 0);
    QCOMPARE(race.getRacer(0).value("teamGuid").toString(), guid);
    QVERIFY(!race.getRacer(0).contains("teamId"));
    EventLog log(&race);
    QCOMPARE(race.removeTeam(12345), QJsonArray());
    QVERIFY(log.events.isEmpty());

    // Removing a racer leaves its seats as they are.
    race.addRun(QJsonObject{{"preset", QJsonArray{QJsonObject{{"carId", 1}, {"competitorId", 1}, {"name", "Б"}}}}}, false);
    race.removeRacer(1);
    QCOMPARE(race.getPresetItem(0, 0).value("competitorId").toInt(), 1);
    QCOMPARE(log.count("update_race"), 1);
}

void TestRaceRacers::racerCopiesInSeats()
{
    VexoRace race;
    newStoredRace(race);
    race.addRacer(5, -1, false);
    race.addRun(QJsonObject{{"preset", QJsonArray{QJsonObject{{"carId", 12}, {"competitorId", 5}}}}}, false);
    race.addRun(QJsonObject{{"preset", QJsonArray{QJsonObject{{"carId", -1}, {"competitorId", 5}},
                                                  QJsonObject{{"carId", -1}, {"competitorId", 5}}}}}, false);
    race.setRacerNum(5, "17");
    race.setRacerName(5, "Белов", true);
    race.setRacerTransponderId(5, 300);
    QCOMPARE(race.getRacer(5).value("num").toString(), QStringLiteral("17"));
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
    race.setDisqualified(QJsonArray{team, 4}, true);
    QCOMPARE(log.count("update_race"), 1);
    QCOMPARE(race.getTeam(team).value("isDisqualed").toBool(), true);
    QCOMPARE(race.getTeam(team).value("racePoints").toInt(), 0);
    QCOMPARE(race.getRacer(4).value("isDisqualed").toBool(), true);
    race.setDisqualified(QJsonArray{team, 4}, true);
    QCOMPARE(log.count("update_race"), 1);
    race.setDisqualified(QJsonArray{team}, false);
    QCOMPARE(race.getTeam(team).value("racePoints").toInt(), 0);
}

void TestRaceRacers::sortRacers_stableByNameAndTeam()
{
    VexoRace race;
    newStoredRace(race);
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
    QCOMPARE(order(), (QList<int>{4, 1, 2, 0, 3}));
    race.sortRacers("NAME", Qt::DescendingOrder);
    QCOMPARE(order(), (QList<int>{0, 3, 2, 1, 4}));
    EventLog log(&race);
    race.sortRacers("POS", Qt::AscendingOrder);
    QCOMPARE(order(), (QList<int>{0, 3, 2, 1, 4}));
    QCOMPARE(log.events, QStringList{"update_race_internal"});
    const int team = race.addTeam(-1);
    race.setTeamData(team, QJsonObject{{"teamName", "T"}});
    race.setRacerTeamId(2, team);
    race.sortRacers("TEAM", Qt::AscendingOrder);
    QCOMPARE(order().last(), 2);
}

void TestRaceRacers::setRaceParams_keepsPointsScheme()
{
    VexoRace race;
    newStoredRace(race);
    QCOMPARE(race.getPointsSchemeId(), -1);
    QVERIFY(race.getRaceParams().value("pointsSchemeId").isNull());
    race.setPointsSchemeId(3);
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
    race.updateGroups(QJsonArray{QJsonObject{{"id", 1}, {"name", "Юниоры"}, {"groupType", "base"}},
                                 QJsonObject{{"id", 4}, {"name", "Б"}, {"groupType", "additional"}}});
    QCOMPARE(log.count("update_race"), 1);
    QCOMPARE(race.getRacer(0).value("group").toInt(), -1);
    QCOMPARE(race.getRacer(0).value("addGroup").toArray(), QJsonArray{4});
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
    QCOMPARE(race.getGroups().at(1).toObject().value("racersCount").toInt(), 2);
    QCOMPARE(race.buildPilotsPreset().at(1).toObject().value("groupName").toString(), QStringLiteral("Юниоры+Б"));
    QCOMPARE(race.buildPilotsPreset().at(0).toObject().value("groupName").toString(), QStringLiteral("Б"));
    QCOMPARE(race.buildPilotsPreset().at(0).toObject().value("pilotId").toInt(), 0);
}

void TestRaceRacers::remoteMerge_addsUpdatesAndKeepsOwnKeys()
{
    VexoRace race;
    newStoredRace(race);
    race.addRacer(0, -1, false);
    race.updateRaceResult(QJsonObject{{"competitorId", 0}, {"clientId", 42}});
    const QJsonObject payload{
        {"raceGuid", race.getRaceGuid()}, {"raceUpdateDt", "2026-12-13 10:00:00"},
        {"racers", QJsonArray{QJsonObject{{"clientId", "42"}, {"name", "Новиков"}, {"regUuid", "{n1}"}},
                              QJsonObject{{"regnum", "REMOVE"}, {"regUuid", "{zz}"}}}},
        {"teams", QJsonArray{QJsonObject{{"teamGuid", "{t1}"}, {"teamName", "Вихрь"}, {"pinCode", "000000"}}}}};
    EventLog log(&race);
    QJsonObject result = race.updateRemoteRace(payload);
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

    result = race.updateRemoteRace(payload);
    QCOMPARE(race.getRacersCount(), 2);
    QCOMPARE(race.getTeamsCount(), 1);
    QCOMPARE(race.getTeam(1000000).value("pinCode").toString(), pin);

    race.updateRemoteRace(QJsonObject{{"raceGuid", race.getRaceGuid()},
                                      {"racers", QJsonArray{QJsonObject{{"regUuid", "{n1}"}, {"competitorId", 0}, {"name", "Н. Новиков"},
                                                                        {"racePoints", 99}, {"teamGuid", "{t1}"}}}},
                                      {"teams", QJsonArray{QJsonObject{{"teamGuid", "{t1}"}, {"teamId", 7}, {"pinCode", "111111"},
                                                                       {"pilotsList", QJsonArray{0}}, {"num", "9"}}}}});
    QCOMPARE(race.getRacerName(1), QStringLiteral("Н. Новиков"));
    QCOMPARE(race.getRacer(1).value("competitorId").toInt(), 1);
    QVERIFY(!race.getRacer(1).contains("racePoints"));
    QCOMPARE(race.getRacerName(0), QString());
    team = race.getTeam(1000000);
    QCOMPARE(team.value("pinCode").toString(), pin);
    QCOMPARE(team.value("num").toString(), QStringLiteral("9"));
    QCOMPARE(team.value("pilotsList").toArray(), QJsonArray{1}); // joined by its GUID
    QCOMPARE(team.value("racersCount").toInt(), 1);
    QCOMPARE(race.getRacerTeamId(1), 1000000);
}

void TestRaceRacers::remoteMerge_otherRaceAndWithdrawals()
{
    VexoRace race;
    newStoredRace(race);
    EventLog log(&race);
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
    result = race.updateRemoteRace(QJsonObject{{"raceGuid", race.getRaceGuid()},
                                               {"racers", QJsonArray{QJsonObject{{"regnum", "REMOVE1"}, {"regUuid", "{a}"}},
                                                                     QJsonObject{{"regnum", "REMOVE2"}, {"regUuid", "{none}"}}}},
                                               {"teams", QJsonArray{QJsonObject{{"teamGuid", "REMOVE{t}"}}}}});
    QCOMPARE(result.value("rmList").toArray(), (QJsonArray{"{a}", "{none}"}));
    QCOMPARE(race.getRacersCount(), 0);
    QCOMPARE(race.getTeamsCount(), 1);
    QCOMPARE(race.getTeamPilotsCount(team), 0);
}

void TestRaceRacers::remoteMerge_registrationWithoutKeysSkipped()
{
    VexoRace race;
    newStoredRace(race);
    const QJsonObject payload{{"raceGuid", race.getRaceGuid()},
                              {"racers", QJsonArray{QJsonObject{{"name", "Безымянный"}, {"clientId", -1}}}}};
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
    race.setPilotsLimit(2);
    race.updateRemoteRace(QJsonObject{{"raceGuid", race.getRaceGuid()},
                                      {"racers", QJsonArray{QJsonObject{{"regnum", "AB-12"}, {"name", "по номеру"}, {"regUuid", "{r0}"}},
                                                            QJsonObject{{"clientId", 42}, {"name", "по клиенту"}},
                                                            QJsonObject{{"regnum", "X1"}, {"name", "новый"}},
                                                            QJsonObject{{"regnum", "X1"}, {"name", "новый дважды"}}}}});
    QCOMPARE(race.getRacerName(0), QStringLiteral("по номеру"));
    QCOMPARE(race.getRacer(0).value("regUuid").toString(), QStringLiteral("{r0}"));
    QCOMPARE(race.getRacerName(1), QStringLiteral("по клиенту"));
    QCOMPARE(race.getRacersCount(), 3);
    QCOMPARE(race.getRacerName(2), QStringLiteral("новый дважды"));
    QCOMPARE(race.getRacer(2).value("pending").toBool(), true);
}

QTEST_MAIN(TestRaceRacers)
#include "tst_raceracers.moc"
