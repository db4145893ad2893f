// The race's parts on their own, without a database: the roster's competitor walk, the
// seating's copies of a racer's values into the runs and its spread of racers over runs.
#include "raceroster.h"
#include "raceruns.h"
#include "raceseating.h"

#include <QtTest>

namespace {

// A seat in the form a run's preset holds. A carId of -1 makes the seat without a kart, which the
// second run of the copies test needs.
QJsonObject seat(int carId, int competitorId, const QString &name)
{
    return QJsonObject{{"carId", carId}, {"competitorId", competitorId}, {"name", name}};
}

QStringList names(const QJsonArray &seats)
{
    QStringList out;
    for (const QJsonValue &v : seats)
        out << v.toObject().value("name").toString();
    return out;
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once per row,
// so a new case needs a row and no new function.
class TestRaceParts : public QObject
{
    Q_OBJECT
private slots:
    void competitorWalk_lookupOrder_data();
    void competitorWalk_lookupOrder();
    void seatCopies_firstSeatOfEachRun_data();
    void seatCopies_firstSeatOfEachRun();
    void runWalk_unknownRunIsLeftAlone();
    void distributionSizes_evenLargerFirst_data();
    void distributionSizes_evenLargerFirst();
};

// An old record may hold a racer and a team of one id: the walk's order decides which is meant.
void TestRaceParts::competitorWalk_lookupOrder_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("teamsFirst");
    // Names the list whose record must carry the mark after the edit; an empty text means the walk
    // must find nobody and return false.
    QTest::addColumn<QString>("changed");

    QTest::newRow("shared id, racers first") << 5 << false << "racer";
    QTest::newRow("shared id, teams first") << 5 << true << "team";
    QTest::newRow("racer only, teams first") << 7 << true << "racer";
    QTest::newRow("team only, racers first") << 1000000 << false << "team";
    QTest::newRow("nobody") << 42 << false << "";
}

void TestRaceParts::competitorWalk_lookupOrder()
{
    QFETCH(int, id);
    QFETCH(bool, teamsFirst);
    QFETCH(QString, changed);

    RaceRoster roster;
    roster.setRacers(QJsonArray{QJsonObject{{"competitorId", 5}}, QJsonObject{{"competitorId", 7}}});
    roster.setTeams(QJsonArray{QJsonObject{{"teamId", 5}}, QJsonObject{{"teamId", 1000000}}});
    // The edit marks whichever record the walk hands over, so the checks below can tell which list
    // was reached.
    const bool found = roster.editCompetitor(id, teamsFirst ? RaceRoster::Lookup::TeamsFirst : RaceRoster::Lookup::RacersFirst,
                                             [](QJsonObject &c) { c.insert("mark", true); });

    QCOMPARE(found, !changed.isEmpty());
    QCOMPARE(roster.racer(id).value("mark").toBool(), changed == QLatin1String("racer"));
    QCOMPARE(roster.team(id).value("mark").toBool(), changed == QLatin1String("team"));
    // The two lookups above see the records with the asked id. This count covers both lists in
    // full, so it also catches a mark on a neighbour, or on both holders of id 5 had the walk gone
    // on after its first hit.
    int marks = 0;
    for (const QJsonArray &list : {roster.racers(), roster.teams()}) {
        for (const QJsonValue &v : list)
            marks += v.toObject().value("mark").toBool() ? 1 : 0;
    }
    QCOMPARE(marks, found ? 1 : 0);
}

// A racer's value goes into the first seat it holds in each run; a number goes only where the
// racer drives without a kart of its own.
void TestRaceParts::seatCopies_firstSeatOfEachRun_data()
{
    QTest::addColumn<bool>("onlyWithoutKart");
    QTest::addColumn<QStringList>("firstRun");
    QTest::addColumn<QStringList>("secondRun");

    // Racer 3 sits twice in run A, so the second seat keeps "old"; racer 9's "x" is never touched.
    QTest::newRow("every run") << false << QStringList{"new", "old", "x"} << QStringList{"new"};
    // Both of racer 3's seats in run A have karts (1 and 2), so that run stays as it was and run
    // B's seat with carId -1 takes the value.
    QTest::newRow("only without kart") << true << QStringList{"old", "old", "x"} << QStringList{"new"};
}

void TestRaceParts::seatCopies_firstSeatOfEachRun()
{
    QFETCH(bool, onlyWithoutKart);
    QFETCH(QStringList, firstRun);
    QFETCH(QStringList, secondRun);

    RaceRoster roster;
    RaceRuns runs;
    const int first = runs.add(QJsonObject{{"runName", "A"},
                                           {"preset", QJsonArray{seat(1, 3, "old"), seat(2, 3, "old"), seat(4, 9, "x")}}});
    const int second = runs.add(QJsonObject{{"runName", "B"}, {"preset", QJsonArray{seat(-1, 3, "old")}}});
    RaceSeating seating(runs, roster);
    seating.writeSeatCopies(3, "name", "new", onlyWithoutKart);

    QCOMPARE(names(runs.seats(first)), firstRun);
    QCOMPARE(names(runs.seats(second)), secondRun);
}

void TestRaceParts::runWalk_unknownRunIsLeftAlone()
{
    RaceRuns runs;
    runs.add(QJsonObject{{"runName", "A"}});
    const QJsonArray before = runs.list();
    bool called = false;
    // No run has the id 99: the walk must report false without calling the edit, and the list
    // compared below must be unchanged.
    QVERIFY(!runs.editSeats(99, [&called](QJsonObject &, QJsonArray &) { called = true; }));
    QVERIFY(!called);
    QCOMPARE(runs.list(), before);
}

void TestRaceParts::distributionSizes_evenLargerFirst_data()
{
    QTest::addColumn<int>("racers");
    QTest::addColumn<int>("groups");
    QTest::addColumn<QList<int>>("sizes");

    QTest::newRow("even") << 12 << 3 << QList<int>{4, 4, 4};
    // Ten racers over three runs give three each with one left, and the one left goes to the first
    // run: 4, 3, 3.
    QTest::newRow("one over") << 10 << 3 << QList<int>{4, 3, 3};
    QTest::newRow("two over") << 11 << 3 << QList<int>{4, 4, 3};
    // A run without racers still has its entry, so the list has as many sizes as there are groups:
    // two racers over three runs give 1, 1, 0.
    QTest::newRow("fewer racers than runs") << 2 << 3 << QList<int>{1, 1, 0};
    QTest::newRow("one group") << 7 << 1 << QList<int>{7};
}

void TestRaceParts::distributionSizes_evenLargerFirst()
{
    QFETCH(int, racers);
    QFETCH(int, groups);
    QFETCH(QList<int>, sizes);
    QCOMPARE(RaceSeating::distributionSizes(racers, groups), sizes);
}

// Runs without a GUI application object, since these parts need neither windows nor a screen.
QTEST_GUILESS_MAIN(TestRaceParts)
#include "tst_raceparts.moc"
