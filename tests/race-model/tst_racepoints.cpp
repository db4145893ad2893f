// Points schemes and their scripts: run points, race points, tests, the store, and node as a
// second engine for the same scripts and globals.
#include "dbschema.h"
#include "racetestutil.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace RaceTest;

namespace {

// The defaults make an ordinary finisher in state 1, so a test names just the values it ranks by.
// A bestLap of 0 stands for no lap: in the standard rows competitor 12 must win the best lap with
// 59000 against zeros.
QJsonObject row(int competitorId, int qualPos, int racePos, int bestLap = 60000, int state = 1)
{
    return QJsonObject{{"competitorId", competitorId}, {"qualPos", qualPos}, {"racePos", racePos},
                       {"bestLapTime", bestLap}, {"state", state}, {"totalTime", 300000}};
}

// (competitor, qualPos): (11, 2), (12, 1, best lap), (13, 3), (14, 5, state 4), (15, 4)
QJsonArray standardRows()
{
    // The rows stand in racePos order, while qualPos puts 12 ahead of 11 and 15 ahead of 14. The
    // two sort types therefore have different leaders, and a ranking that just kept the report
    // order would be noticed.
    return QJsonArray{row(11, 2, 1, 0), row(12, 1, 2, 59000), row(13, 3, 3, 0), row(14, 5, 4, 0, 4), row(15, 4, 5, 0)};
}

// Hands node the script, its globals and the names of the variables to read back as one JSON
// object on standard input, and takes the answer from standard output. If node is not there or
// answers with something other than JSON, the result is an empty object, whose "ok" reads false,
// and the caller's check fails.
QJsonObject runNode(const QString &script, const QJsonObject &globals, const QStringList &read)
{
    QProcess node;
    node.start(QStringLiteral("node"), {QStringLiteral(RACE_TEST_DIR "/pointsnode.js")});
    node.waitForStarted(10000);
    node.write(QJsonDocument(QJsonObject{{"script", script}, {"globals", globals}, {"read", QJsonArray::fromStringList(read)}})
                   .toJson(QJsonDocument::Compact));
    // Ends node's standard input. A reader that waits for the end of its input would otherwise sit
    // there until the timeout below.
    node.closeWriteChannel();
    node.waitForFinished(20000);
    return QJsonDocument::fromJson(node.readAllStandardOutput()).object();
}

// The racers the rows name: a row of a kart that is no racer of the race takes no place.
void addRacers(VexoRace &race, const QList<int> &ids)
{
    for (int id : ids)
        race.addRacer(id, -1, false);
}

// Stores the script under a fixed name; the tests tell schemes apart by the returned id, so equal
// names do no harm.
int addScheme(VexoRace &race, const QString &script)
{
    return race.addPointsScheme(QStringLiteral("test"), script);
}

} // namespace

class TestRacePoints : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so no test
    // relies on schemes or races stored by the one before it.
    void init() { createMainDb(); }

    void runPoints_rankingAndBestLap();
    void runPoints_sameAsNode_data();
    void runPoints_sameAsNode();
    void runPoints_scriptErrorNamesLine();
    void runPoints_endlessScriptInterrupted();
    void runPoints_unknownSchemeEmptyScriptUnknownRun_reportError();
    void runPoints_resetListsEveryCachedRow();
    void runPoints_byGroups();
    void runPoints_equalPositionsKeepReportOrder();
    void runPoints_kartOfNoRacerTakesNoPlace_data();
    void runPoints_kartOfNoRacerTakesNoPlace();
    void racePoints_byOrderAndReset();
    void racePoints_fromRacersGlobal();
    void testScript_countOnly();
    void store_addUpdateDelete();
};

// With sortType 0 the rows rank by qualPos: 12, 11, 13, 15. Competitor 14 is left out for its
// state 4, so 15 moves up to fourth place and takes the 3 points.
void TestRacePoints::runPoints_rankingAndBestLap()
{
    VexoRace race;
    newStoredRace(race);
    addRacers(race, {11, 12, 13, 14, 15});
    race.addRun(QJsonObject{{"raceRunId", 0}, {"sortType", 0}}, false);
    race.updateRunResults(QJsonObject{{"raceRunId", 0}, {"results", standardRows()}});
    // Reading COUNT makes the script throw if the race does not supply that global; the value
    // itself is not checked here.
    const int scheme = addScheme(race, "var assignedPoints=[10,6,4,3]; var bestLapPoints=1; var seenCount=COUNT;");
    QJsonObject result;
    QCOMPARE(race.assignPoints(0, scheme, result), 0);
    // The default of true makes a missing "error" key fail the check instead of passing for false.
    // The same trick is used with toInt(-1) where 0 is the expected value.
    QCOMPARE(result.value("error").toBool(true), false);
    const QJsonArray expected{QJsonObject{{"competitorId", 12}, {"points", 10}}, QJsonObject{{"competitorId", 11}, {"points", 6}},
                              QJsonObject{{"competitorId", 13}, {"points", 4}}, QJsonObject{{"competitorId", 15}, {"points", 3}}};
    QCOMPARE(result.value("assignedPoints").toArray(), expected);
    QCOMPARE(result.value("bestLapCompetitorId").toInt(), 12);
    QCOMPARE(result.value("bestLapPoints").toDouble(), 1.0);

    // By finishing position, and a scheme without bestLapPoints gives null.
    race.updateRun(0, QJsonObject{{"sortType", 1}}, false);
    // The table is shorter than the ranking on purpose: by racePos the order is 11, 12, 13, 15 and
    // the points are 5, 4, 0, 0. A place past the table's end gets 0 and stays in the list.
    const int plain = addScheme(race, "var assignedPoints=[5,4];");
    QJsonObject second;
    QCOMPARE(race.assignPoints(0, plain, second), 0);
    const QJsonArray points = second.value("assignedPoints").toArray();
    QCOMPARE(points.size(), 4);
    QCOMPARE(points.at(0).toObject().value("competitorId").toInt(), 11);
    QCOMPARE(points.at(1).toObject().value("points").toInt(), 4);
    QCOMPARE(points.at(2).toObject().value("points").toInt(), 0);
    QVERIFY(second.value("bestLapPoints").isNull());
}

void TestRacePoints::runPoints_sameAsNode_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("sortType");
    QTest::newRow("table") << "var assignedPoints=[10,6,4,3]; var bestLapPoints=1;" << 0;
    QTest::newRow("built-in") << DbSchema::pointsSchemeScript() << 1;
    // Ranked by qualPos, the rows give 1*2+2=4 for competitor 12, 2*2+1=5 for 11, 3*2+3=9 for 13
    // and 4*2+5=13 for 15, so a wrong order or a missing field shows in the numbers.
    QTest::newRow("from results") << "var assignedPoints=[]; for (var i=0;i<COUNT;i++) assignedPoints.push(RESULTS[i].qualPos*2+RESULTS[i].racePos);" << 0;
    // Assigns without var and reads the run's own fields: raceRunId 4 gives 5, COUNT gives 4 and
    // the five letters of the run name give 5. The fourth place is past the end and gets 0, and
    // 2.5 checks that fractions survive.
    QTest::newRow("from run info") << "assignedPoints=[RUNINFO.raceRunId+1, COUNT, RUNINFO.runName.length]; bestLapPoints=2.5;" << 1;
    // The first two entries are never set, so they must count as 0 and the third place gets 5.
    QTest::newRow("holes") << "var assignedPoints=[]; assignedPoints[2]=5;" << 0;
    // A script may leave any type in these variables: a number instead of an array must give each
    // ranked row 0 points and not an error.
    QTest::newRow("not an array") << "var assignedPoints=7; var bestLapPoints='x';" << 0;
}

// Runs one script twice, through the race and through node, with globals built here by hand, and
// compares the points row by row. The ranking below must follow the race's own rules, so a change
// to those rules has to be made here too.
void TestRacePoints::runPoints_sameAsNode()
{
    QFETCH(QString, script);
    QFETCH(int, sortType);
    VexoRace race;
    newStoredRace(race);
    addRacers(race, {11, 12, 13, 14, 15});
    const QJsonObject run{{"raceRunId", 4}, {"runName", "Финал"}, {"sortType", sortType}, {"runType", "race"}};
    race.addRun(run, false);
    race.updateRunResults(QJsonObject{{"raceRunId", 4}, {"results", standardRows()}});
    const int scheme = addScheme(race, script);
    QJsonObject result;
    QCOMPARE(race.assignPoints(4, scheme, result), 0);

    // The same globals the race gives the script: ranked rows without state 0 and 4.
    QJsonArray ranked;
    QVector<QJsonObject> rows;
    for (const QJsonValue &v : standardRows())
        if (v.toObject().value("state").toInt() != 4)
            rows << v.toObject();
    const QString key = sortType == 0 ? "qualPos" : "racePos";
    // Stable, so rows with equal positions would keep their report order, the rule that
    // runPoints_equalPositionsKeepReportOrder checks for the race itself.
    std::stable_sort(rows.begin(), rows.end(), [&key](const QJsonObject &a, const QJsonObject &b) { return a.value(key).toInt() < b.value(key).toInt(); });
    for (const QJsonObject &r : rows)
        ranked.append(r);
    // Read back from the race, so node's RUNINFO is the run as the race holds it and not just the
    // few keys given above.
    QJsonObject storedRun = race.getRunAt(0);
    const QJsonObject node = runNode(script, QJsonObject{{"COUNT", ranked.size()}, {"RESULTS", ranked}, {"RUNINFO", storedRun}},
                                     {"assignedPoints", "bestLapPoints"});
    QVERIFY2(node.value("ok").toBool(), qPrintable(node.value("error").toString()));
    const QJsonArray nodePoints = node.value("values").toObject().value("assignedPoints").toArray();
    const QJsonArray ours = result.value("assignedPoints").toArray();
    // The result has one entry for each ranked row, however long the script's own array is.
    QCOMPARE(ours.size(), ranked.size());
    for (int i = 0; i < ours.size(); ++i) {
        const QJsonValue n = i < nodePoints.size() ? nodePoints.at(i) : QJsonValue(0);
        QCOMPARE(ours.at(i).toObject().value("points").toDouble(), n.toDouble(0));
        QCOMPARE(ours.at(i).toObject().value("competitorId"), ranked.at(i).toObject().value("competitorId"));
    }
    // Compared as JSON values, so null, 0 and a missing key are three different answers.
    QCOMPARE(result.value("bestLapPoints"), node.value("values").toObject().value("bestLapPoints"));
}

void TestRacePoints::runPoints_scriptErrorNamesLine()
{
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{}, false);
    race.updateRunResults(QJsonObject{{"raceRunId", 0}, {"results", standardRows()}});
    const int scheme = addScheme(race, "var assignedPoints=[1];\nfoo();");
    QJsonObject result;
    QCOMPARE(race.assignPoints(0, scheme, result), -1);
    QCOMPARE(result.value("error").toBool(), true);
    const QString msg = result.value("errorMsg").toString();
    QVERIFY2(msg.startsWith("Script Error: ") && msg.endsWith(" at line 2"), qPrintable(msg));
    QVERIFY(!result.contains("assignedPoints"));
    QJsonObject test;
    QCOMPARE(race.testScript(3, "var a = 1;\nvar b = 2;\nthrow new Error('boom');", test), -1);
    QVERIFY(test.value("errorMsg").toString().endsWith(" at line 3"));
    QJsonObject reads;
    // A test run gets a COUNT but no RESULTS, so a script that reads RESULTS fails here even
    // though it could run for a real run.
    QCOMPARE(race.testScript(3, "var assignedPoints = RESULTS;", reads), -1);
}

void TestRacePoints::runPoints_endlessScriptInterrupted()
{
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{}, false);
    race.updateRunResults(QJsonObject{{"raceRunId", 0}, {"results", standardRows()}});
    const int scheme = addScheme(race, "while(true){}");
    QJsonObject result;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(race.assignPoints(0, scheme, result), -1);
    // The bound leaves room for a slow machine; what matters is that the loop is stopped at all
    // and is then reported like any other script error.
    QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(result.value("error").toBool(), true);
    QVERIFY(result.value("errorMsg").toString().startsWith("Script Error: "));
}

void TestRacePoints::runPoints_unknownSchemeEmptyScriptUnknownRun_reportError()
{
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{}, false);
    const int empty = addScheme(race, "");
    const int good = addScheme(race, "var assignedPoints=[1];");
    struct Case { int run; int scheme; };
    // One case for each cause: a scheme id that does not exist, a scheme whose script is empty,
    // and a good scheme for run 7 when run 0 is the only one.
    for (const Case &c : {Case{0, 999}, Case{0, empty}, Case{7, good}}) {
        QJsonObject result;
        QCOMPARE(race.assignPoints(c.run, c.scheme, result), -1);
        QCOMPARE(result.value("error").toBool(), true);
        QVERIFY(!result.value("errorMsg").toString().isEmpty());
        QVERIFY(!result.contains("assignedPoints"));
    }
    QJsonObject untouched;
    // Unlike assignPoints, which refuses a scheme with an empty script, a test run of an empty
    // script succeeds and writes nothing into the result.
    QCOMPARE(race.testScript(5, QString(), untouched), 0);
    QVERIFY(untouched.isEmpty());
}

void TestRacePoints::runPoints_resetListsEveryCachedRow()
{
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{}, false);
    race.updateRunResults(QJsonObject{{"raceRunId", 0}, {"results", standardRows()}});
    QJsonObject result;
    // Scheme id -1 clears the points instead of running a script. It lists the five rows as they
    // were reported, including the one in state 4, although no racers were added to this race.
    QCOMPARE(race.assignPoints(0, -1, result), 0);
    QCOMPARE(result.value("error").toBool(true), false);
    const QJsonArray points = result.value("assignedPoints").toArray();
    QCOMPARE(points.size(), 5);
    for (const QJsonValue &v : points)
        QCOMPARE(v.toObject().value("points").toInt(-1), 0);
    QJsonObject none;
    // Clearing a run that does not exist is no error and gives an empty list, while assigning a
    // scheme to one returns -1.
    QCOMPARE(race.assignPoints(3, -1, none), 0);
    QCOMPARE(none.value("assignedPoints").toArray().size(), 0);
}

// Racers 0 to 3 are in group 1 and 4 to 6 in group 2; the team has no group and counts as group 0.
// The script runs for each group with that group's COUNT, so the points themselves tell which
// group a row was ranked in.
void TestRacePoints::runPoints_byGroups()
{
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{{"sortType", 1}, {"pointsByGroups", true}}, false);
    QJsonArray rows;
    for (int id = 0; id < 7; ++id) {
        race.addRacer(id, -1, false);
        race.updateRaceResult(QJsonObject{{"competitorId", id}, {"group", id < 4 ? 1 : 2}});
        rows.append(row(id, id + 1, id + 1, 60000 + id));
    }
    const int team = race.addTeam(-1);
    rows.append(row(team, 8, 8));
    race.updateRunResults(QJsonObject{{"raceRunId", 0}, {"results", rows}});
    // The counts line works whether or not globals outlive one group's run. The table gives 101 to
    // the lone team, 104 and 54 in the group of four and 103 and 53 in the group of three.
    const int scheme = addScheme(race, "var counts = (typeof counts === 'undefined') ? [] : counts; counts.push(COUNT);"
                                       "var assignedPoints=[100+COUNT, 50+COUNT];");
    QJsonObject result;
    QCOMPARE(race.assignPoints(0, scheme, result), 0);
    const QJsonArray points = result.value("assignedPoints").toArray();
    QCOMPARE(points.size(), 8);
    // Group 0 (the team), then groups 1 and 2, each from the first place.
    QCOMPARE(points.at(0).toObject().value("competitorId").toInt(), team);
    QCOMPARE(points.at(0).toObject().value("points").toInt(), 101);
    QCOMPARE(points.at(1).toObject().value("points").toInt(), 104);
    QCOMPARE(points.at(2).toObject().value("points").toInt(), 54);
    QCOMPARE(points.at(5).toObject().value("points").toInt(), 103);
    QCOMPARE(points.at(5).toObject().value("competitorId").toInt(), 4);
    // Racer 0 and the team share the best lap of 60000. The racer, whose row comes first in the
    // report, must win, although the team leads the points list.
    QCOMPARE(result.value("bestLapCompetitorId").toInt(), 0);
}

void TestRacePoints::runPoints_equalPositionsKeepReportOrder()
{
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{{"sortType", 0}}, false);
    QJsonArray rows;
    addRacers(race, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // With twelve rows, competitors 0 to 3 get position 1, 4 to 7 position 2 and 8 to 11 position
    // 3.
    for (int id = 0; id < 12; ++id)
        rows.append(row(id, 1 + id / 4, 1)); // four competitors share each position
    race.updateRunResults(QJsonObject{{"raceRunId", 0}, {"results", rows}});
    const int scheme = addScheme(race, "var assignedPoints=[12,11,10,9,8,7,6,5,4,3,2,1];");
    // The same assignment is repeated on one race, so an order that drifts from one call to the
    // next would be caught.
    for (int round = 0; round < 3; ++round) {
        QJsonObject result;
        QCOMPARE(race.assignPoints(0, scheme, result), 0);
        const QJsonArray points = result.value("assignedPoints").toArray();
        for (int i = 0; i < points.size(); ++i)
            QCOMPARE(points.at(i).toObject().value("competitorId").toInt(), i);
    }
}

void TestRacePoints::runPoints_kartOfNoRacerTakesNoPlace_data()
{
    QTest::addColumn<bool>("byGroups");
    // The ranking of the whole run and the ranking by groups must both leave the stray kart out.
    QTest::newRow("one ranking") << false;
    QTest::newRow("by groups") << true;
}

// A transponder that is no racer of the race (a kart of the club's own, -10001 as the timing
// numbers it) finished second: the racers behind it move up, it gets nothing.
void TestRacePoints::runPoints_kartOfNoRacerTakesNoPlace()
{
    QFETCH(bool, byGroups);
    VexoRace race;
    newStoredRace(race);
    addRacers(race, {0, 1, 2});
    race.addRun(QJsonObject{{"sortType", 1}, {"pointsByGroups", byGroups}}, false);
    // The stray kart is second and has the fastest lap, 59000. If it held its place, racer 0 would
    // get the third place's 16 points instead of 20, and the best lap would not go to racer 2 with
    // 60100.
    race.updateRunResults(QJsonObject{{"raceRunId", 0},
                                      {"results", QJsonArray{row(2, 1, 1, 60100), row(-10001, 2, 2, 59000),
                                                             row(0, 3, 3, 60300), row(1, 4, 4, 60400)}}});
    const int scheme = addScheme(race, DbSchema::pointsSchemeScript());
    QJsonObject result;
    QCOMPARE(race.assignPoints(0, scheme, result), 0);
    const QJsonArray expected{QJsonObject{{"competitorId", 2}, {"points", 25}}, QJsonObject{{"competitorId", 0}, {"points", 20}},
                              QJsonObject{{"competitorId", 1}, {"points", 16}}};
    QCOMPARE(result.value("assignedPoints").toArray(), expected);
    // The best lap among the racers.
    QCOMPARE(result.value("bestLapCompetitorId").toInt(), 2);
}

void TestRacePoints::racePoints_byOrderAndReset()
{
    VexoRace race;
    newStoredRace(race);
    const int team = race.addTeam(-1);
    race.addRacer(4, -1, false);
    race.addRacer(7, -1, false);
    const int scheme = addScheme(race, "var assignedPoints=[10,8];");
    QJsonObject result;
    // Attached after the set-up, so the events of adding the competitors are not counted.
    EventLog log(&race);
    // The places come from the order of the ids in the array, racers and teams mixed: the team
    // gets 10, racer 4 gets 8 and racer 7, past the end of the table, gets 0. The whole assignment
    // publishes once.
    QCOMPARE(race.assignRacePoints(scheme, 3, result, QJsonArray{team, 4, 7}), 0);
    QCOMPARE(race.getTeam(team).value("racePoints").toInt(), 10);
    QCOMPARE(race.getRacer(4).value("racePoints").toInt(), 8);
    QCOMPARE(race.getRacer(7).value("racePoints").toInt(-1), 0);
    QCOMPARE(log.count("update_race"), 1);

    QJsonObject reset;
    QCOMPARE(race.assignRacePoints(-1, 3, reset, QJsonArray{team, 4}), 0);
    // json_type gives the text "null" for a stored JSON null but an SQL NULL for a missing key, so
    // this proves that clearing writes null. Racer 7 was not in the list and keeps its 0.
    QCOMPARE(sqlite(QString("SELECT json_type(race_data,'$.teams[0].racePoints'), json_type(race_data,'$.racers[0].racePoints'),"
                            " json_extract(race_data,'$.racers[1].racePoints') FROM races WHERE id=%1;").arg(race.mRaceId)),
             QStringLiteral("null|null|0"));
}

void TestRacePoints::racePoints_fromRacersGlobal()
{
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{}, false);
    race.addRun(QJsonObject{}, false);
    const int team = race.addTeam(-1);
    race.addRacer(0, -1, false);
    race.addRacer(1, -1, false);
    race.updateRunResults(QJsonObject{{"raceRunId", 0}, {"fromArchive", true}, {"results", QJsonArray{QJsonObject{{"competitorId", 0}, {"points", 3}}}}});
    race.updateRunResults(QJsonObject{{"raceRunId", 1}, {"fromArchive", true}, {"results", QJsonArray{QJsonObject{{"competitorId", 0}, {"points", 9}}}}});
    // Sets the race points on the RACERS entries and leaves assignedPoints alone. Racer 0 has 3
    // and 9 points from two runs and must get 90, so points[0] is the 9 and not the first run's 3;
    // racer 1 has no points and gets 1.
    const int scheme = addScheme(race, "for (var i=0;i<RACERS.length;i++) RACERS[i].racePoints = RACERS[i].points.length ? RACERS[i].points[0]*10 : 1;");
    QJsonObject result;
    QCOMPARE(race.assignRacePoints(scheme, 3, result, QJsonArray{0, 1, team}), 0);
    QCOMPARE(race.getRacer(0).value("racePoints").toInt(), 90);
    QCOMPARE(race.getRacer(1).value("racePoints").toInt(), 1);
    // isNull() is true for a stored null and false for a missing key, so the team, which the
    // script gave nothing, must hold a null.
    QVERIFY(race.getTeam(team).value("racePoints").isNull());

    const int broken = addScheme(race, "syntax error here(");
    QJsonObject failed;
    QCOMPARE(race.assignRacePoints(broken, 3, failed, QJsonArray{0}), -1);
    // A script that fails to parse leaves the race points of the last good assignment in place.
    QCOMPARE(race.getRacer(0).value("racePoints").toInt(), 90);
}

void TestRacePoints::testScript_countOnly()
{
    VexoRace race;
    QJsonObject result;
    // Needs no stored race. The points come back as plain numbers, one for each of the 18 places,
    // because a test run has no competitors to name.
    QCOMPARE(race.testScript(18, DbSchema::pointsSchemeScript(), result), 0);
    const QJsonArray points = result.value("assignedPoints").toArray();
    QCOMPARE(points.size(), 18);
    QCOMPARE(points.at(0).toInt(), 25);
    QCOMPARE(points.at(14).toInt(), 1);
    QCOMPARE(points.at(17).toInt(), 0);
}

void TestRacePoints::store_addUpdateDelete()
{
    VexoRace race;
    QCOMPARE(race.getPointsSchemes().size(), 1); // the built-in scheme
    const int id = race.addPointsScheme("Своя", "var assignedPoints=[1];");
    QVERIFY(id > 0);
    QCOMPARE(race.getPointsSchemes().value(id).value("name").toString(), QStringLiteral("Своя"));
    race.updatePointsScheme(id, "Своя 2", "var assignedPoints=[2];");
    QCOMPARE(sqlite(QString("SELECT name, script FROM points_schemes WHERE id=%1;").arg(id)),
             QStringLiteral("Своя 2|var assignedPoints=[2];"));
    {
        // A second object reads the schemes for itself, which shows that the update reached the
        // database and not just the first object's own list.
        VexoRace other;
        QCOMPARE(other.getPointsSchemes().value(id).value("script").toString(), QStringLiteral("var assignedPoints=[2];"));
    }
    race.deletePointsScheme(id);
    QVERIFY(!race.getPointsSchemes().contains(id));
    QCOMPARE(sqlite(QString("SELECT count(*) FROM points_schemes WHERE id=%1;").arg(id)), QStringLiteral("0"));
}

QTEST_MAIN(TestRacePoints)
#include "tst_racepoints.moc"
