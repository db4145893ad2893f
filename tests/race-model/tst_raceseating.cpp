// Seating of the runs and the two dialogs that ask how racers are seated.
#include "textfit.h"
#include "distributetorunsdialog.h"
#include "racetestutil.h"
#include "seatsvarinatdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

#include <memory>

using namespace RaceTest;

namespace {

// An empty num falls back to the kart id as text, so kart(3, "") is numbered "3"; a test that
// needs a really empty number has to overwrite it afterwards. competitorId -1 stands for a free
// seat.
QJsonObject kart(int carId, const QString &num = QString(), int competitorId = -1, const QString &name = QString())
{
    return QJsonObject{{"carId", carId}, {"num", num.isEmpty() ? QString::number(carId) : num}, {"model", "M"},
                       {"competitorId", competitorId}, {"pilotId", -1}, {"clientId", -1}, {"name", name}};
}

// Reads one integer key from each seat in list order, so a whole preset can be compared at once. A
// missing or non-numeric key gives -1, so an expected -1 means either a stored -1 or no such key.
QList<int> column(const QJsonArray &preset, const QString &key)
{
    QList<int> out;
    for (const QJsonValue &v : preset)
        out << v.toObject().value(key).toInt(-1);
    return out;
}

// By default the seat carries nothing but its source index. Keys in extra are inserted last and
// therefore win over srcIndex if they repeat it.
QJsonObject dragged(int srcIndex, const QJsonObject &extra = QJsonObject())
{
    QJsonObject seat{{"srcIndex", srcIndex}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        seat.insert(it.key(), it.value());
    return seat;
}

void saveShot(QWidget *w, const QString &name)
{
    TextFit::saveScreenshot(w, name);
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name. Each test builds its own race and run, so none relies on what another has
// seated.
class TestRaceSeating : public QObject
{
    Q_OBJECT
private slots:
    void dialogs_showWholeTexts_data();
    void dialogs_showWholeTexts();
    // Qt Test calls this before each test function and again before each data row, so the database
    // is set up anew for the rows as well.
    void init() { createMainDb(); }

    void addCars_skipsKnownKartAndDropsTransponder();
    void movePresetItem_data();
    void movePresetItem();
    void movePresetItem_altMovesRacerOnly();
    void movePresetItem_badDropsChangeNothing();
    void replacePreset_fromSourceSeats();
    void combinePreset_conflictsAndReset();
    void combinePreset_sortByStartPos();
    void clearAndRemoveSeats_dropRunResults();
    void removeEmptySeats_isStored();
    void sortPreset_byNumber_data();
    void sortPreset_byNumber();
    void sortPreset_byNameEmptyLast();
    void seatRacers_kartSeatPath();
    void seatRacers_ownTransponderPath();
    void seatRacers_randomUsesFreeKartsFromStart();
    void teamsPreset_pilotFromNextPilotOrList();
    void seatsVariantDialog_remembersChoice();
    void distributeDialog_defaultsAndRange();
};

void TestRaceSeating::addCars_skipsKnownKartAndDropsTransponder()
{
    VexoRace race;
    newStoredRace(race);
    // Kart 21 is already in the run, so the batch below holds one known kart and one new one.
    race.addRun(QJsonObject{{"preset", QJsonArray{kart(21)}}}, false);
    // Created after the setup, so the events of addRun do not enter the counts below.
    EventLog log(&race);
    race.addCarsToPreset(QJsonObject{{"content", "cars"},
                                     {"cars", QJsonArray{QJsonObject{{"carId", 21}, {"num", "21"}},
                                                         QJsonObject{{"carId", 22}, {"num", "22"}, {"transponderId", 922}, {"model", "X"}}}}},
                         0, 0, true);
    const QJsonArray preset = race.getRunAt(0).value("preset").toArray();
    QCOMPARE(column(preset, "carId"), (QList<int>{21, 22}));
    // Of the new kart's fields the model is carried over, but its transponder id 922 is not.
    QVERIFY(!preset.at(1).toObject().contains("transponderId"));
    QCOMPARE(preset.at(1).toObject().value("model").toString(), QStringLiteral("X"));
    // With the last argument true the change is announced once, as the internal event, and the
    // ordinary update_race is not sent.
    QCOMPARE(log.count("update_race_internal"), 1);
    QCOMPARE(log.count("update_race"), 0);
    // Kart 30 would be new, but the content is "racers" and not "cars", so the preset must stay at
    // two seats.
    race.addCarsToPreset(QJsonObject{{"content", "racers"}, {"cars", QJsonArray{QJsonObject{{"carId", 30}}}}}, 0, 0, false);
    QCOMPARE(race.getRunAt(0).value("preset").toArray().size(), 2);
}

void TestRaceSeating::movePresetItem_data()
{
    QTest::addColumn<int>("src");
    QTest::addColumn<int>("drop");
    QTest::addColumn<QList<int>>("order");
    // The drop index counts after the seat is taken out: {1,2,3,4} without index 1 is {1,3,4}, and
    // inserting kart 2 at 3 gives {1,3,4,2}.
    QTest::newRow("1 to 3") << 1 << 3 << QList<int>{1, 3, 4, 2};
    QTest::newRow("3 to 0") << 3 << 0 << QList<int>{4, 1, 2, 3};
    // A drop position outside the list, below zero or past the end, puts the seat last; it is not
    // an error.
    QTest::newRow("0 to -1") << 0 << -1 << QList<int>{2, 3, 4, 1};
    QTest::newRow("0 to 9") << 0 << 9 << QList<int>{2, 3, 4, 1};
    // A source index that points to no seat must leave the order alone, even though the drop
    // position 0 is valid.
    QTest::newRow("src out of range") << 7 << 0 << QList<int>{1, 2, 3, 4};
    QTest::newRow("src negative") << -1 << 0 << QList<int>{1, 2, 3, 4};
}

void TestRaceSeating::movePresetItem()
{
    QFETCH(int, src);
    QFETCH(int, drop);
    QFETCH(QList<int>, order);
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{{"preset", QJsonArray{kart(1), kart(2), kart(3), kart(4)}}}, false);
    race.movePresetItem(QJsonObject{{"content", "preset"}, {"preset", QJsonArray{dragged(src)}}}, drop, 0);
    QCOMPARE(column(race.getRunAt(0).value("preset").toArray(), "carId"), order);
    // The same order is expected in the stored record, so the move has to save itself; the test
    // makes no separate save call.
    QCOMPARE(column(storedRecord(race.mRaceId).value("runs").toArray().at(0).toObject().value("preset").toArray(), "carId"), order);
}

void TestRaceSeating::movePresetItem_altMovesRacerOnly()
{
    VexoRace race;
    newStoredRace(race);
    // Racer 5 sits in the first seat, the second is free and racer 8 sits in the third, so the
    // drop below lands on a taken seat.
    race.addRun(QJsonObject{{"preset", QJsonArray{kart(1, "", 5, "Пять"), kart(2), kart(3, "", 8, "Восемь")}}}, false);
    race.movePresetItem(QJsonObject{{"preset", QJsonArray{dragged(0)}}, {"modifier", "alt"}}, 2, 0);
    QJsonArray preset = race.getRunAt(0).value("preset").toArray();
    QCOMPARE(column(preset, "carId"), (QList<int>{1, 2, 3}));
    // Only the racer travels: 5 replaces 8 in the third seat and the first seat becomes free. It
    // is not a swap, so racer 8 ends up in no seat, and the karts keep their order.
    QCOMPARE(column(preset, "competitorId"), (QList<int>{-1, -1, 5}));
    QCOMPARE(preset.at(2).toObject().value("name").toString(), QStringLiteral("Пять"));
    QCOMPARE(preset.at(0).toObject().value("name").toString(), QString());

    // Onto its own seat: the racer stays.
    race.movePresetItem(QJsonObject{{"preset", QJsonArray{dragged(2)}}, {"modifier", "alt"}}, 2, 0);
    preset = race.getRunAt(0).value("preset").toArray();
    // Source and target are the same seat here. Writing the racer and then clearing the source
    // would wipe him out, so this case needs its own handling.
    QCOMPARE(column(preset, "competitorId"), (QList<int>{-1, -1, 5}));
    QCOMPARE(preset.at(2).toObject().value("name").toString(), QStringLiteral("Пять"));
}

void TestRaceSeating::movePresetItem_badDropsChangeNothing()
{
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{{"preset", QJsonArray{kart(1), kart(2)}}}, false);
    EventLog log(&race);
    // Two seats dragged at once are refused as a whole: no event may be sent, not just no change
    // of order.
    race.movePresetItem(QJsonObject{{"preset", QJsonArray{dragged(0), dragged(1)}}}, 1, 0);
    QVERIFY(log.events.isEmpty());
    race.movePresetItem(QJsonObject{{"preset", "garbage"}}, 1, 0);
    // The index is a string here and must not be read as a number; taken as 1, it would move kart
    // 2 to the front and give {2,1}.
    race.movePresetItem(QJsonObject{{"preset", QJsonArray{QJsonObject{{"srcIndex", "1"}}}}}, 0, 0);
    race.movePresetItem(QJsonObject{{"preset", QJsonArray{dragged(1)}}, {"modifier", "alt"}}, 5, 0);
    // The seat index is valid, but there is no run 42.
    race.movePresetItem(QJsonObject{{"preset", QJsonArray{dragged(1)}}}, 0, 42);
    QCOMPARE(column(race.getRunAt(0).value("preset").toArray(), "carId"), (QList<int>{1, 2}));
}

void TestRaceSeating::replacePreset_fromSourceSeats()
{
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{{"preset", QJsonArray{kart(1, "", 3)}}}, false);
    // The source describes its seats with src-prefixed keys, which the call turns into plain ones.
    // It returns the seats that were there before, here the one with racer 3.
    const QJsonArray previous = race.replacePreset(
        QJsonObject{{"content", "preset"},
                    {"preset", QJsonArray{QJsonObject{{"srcCarId", 7}, {"srcCompetitorId", 4}, {"srcName", "Ч"}, {"srcPilotId", 9},
                                                      {"srcNum", "7"}, {"srcModel", "M"}, {"srcTransponderId", -1}, {"srcClientId", 2},
                                                      {"startPos", 1}}}}},
        0);
    QCOMPARE(column(previous, "competitorId"), QList<int>{3});
    const QJsonObject seat = race.getPresetItem(0, 0);
    // The whole object is compared, so extra keys fail the test too: neither srcPilotId 9 nor
    // startPos may leave a trace in the new seat.
    QCOMPARE(seat, (QJsonObject{{"carId", 7}, {"competitorId", 4}, {"name", "Ч"}, {"num", "7"}, {"model", "M"},
                                {"transponderId", -1}, {"clientId", 2}}));
    // A run index that does not exist gives an empty array as the previous seats.
    QCOMPARE(race.replacePreset(QJsonObject{{"content", "preset"}}, 9), QJsonArray());
}

void TestRaceSeating::combinePreset_conflictsAndReset()
{
    VexoRace race;
    newStoredRace(race);
    // Kart 3 is taken by racer 9; the second seat has no kart and is held through transponder 50.
    race.addRun(QJsonObject{{"preset", QJsonArray{kart(3, "3", 9, "Орлов"),
                                                  QJsonObject{{"carId", -1}, {"transponderId", 50}, {"competitorId", 4}}}}}, false);
    // The first source seat wants the taken kart 3, the second brings kart 8, which the run does
    // not have yet.
    const QJsonObject source{{"content", "preset"},
                             {"preset", QJsonArray{QJsonObject{{"srcCarId", 3}, {"srcCompetitorId", 12}, {"srcNum", ""}, {"srcName", "Белов"}},
                                                   QJsonObject{{"srcCarId", 8}, {"srcCompetitorId", 13}, {"srcNum", "8"}, {"srcName", "Ким"}}}}};
    QJsonObject result = race.combinePreset(source, 0);
    // The message names the racer who was not seated, then the number and racer of the seat in the
    // way. The 3 cannot come from srcNum, which is empty in the source.
    QCOMPARE(result.value("msg").toString(), QStringLiteral(" Белов -> 3 - Орлов \n"));
    QJsonArray preset = race.getRunAt(0).value("preset").toArray();
    // On a conflict the racer already seated stays, so 12 is nowhere in the list. Racer 13 gets a
    // new seat at the end.
    QCOMPARE(column(preset, "competitorId"), (QList<int>{9, 4, 13}));
    // Racer 9 is reported here although he keeps his seat.
    QCOMPARE(column(result.value("removedCompetitors").toArray(), "competitorId"), QList<int>{9});

    // The same source once more, now with the seats emptied first, so kart 3 is free and there is
    // no conflict to report.
    QJsonObject reset = source;
    reset.insert("resetPreset", true);
    result = race.combinePreset(reset, 0);
    QCOMPARE(result.value("msg").toString(), QString());
    preset = race.getRunAt(0).value("preset").toArray();
    // The reset drops the seat without a kart, while karts 3 and 8 stay and take racers 12 and 13.
    QCOMPARE(column(preset, "carId"), (QList<int>{3, 8}));
    QCOMPARE(column(preset, "competitorId"), (QList<int>{12, 13}));
    // Both karts had lost their racers before the source was applied, so the reported seats name
    // nobody.
    QCOMPARE(column(result.value("removedCompetitors").toArray(), "competitorId"), (QList<int>{-1, -1}));
}

void TestRaceSeating::combinePreset_sortByStartPos()
{
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{{"preset", QJsonArray{kart(1), kart(2), kart(3)}}}, false);
    race.combinePreset(QJsonObject{{"content", "preset"}, {"resetPreset", true}, {"sortByStartPos", true},
                                   {"preset", QJsonArray{QJsonObject{{"srcCarId", 3}, {"srcCompetitorId", 30}, {"startPos", 1}},
                                                         QJsonObject{{"srcCarId", 1}, {"srcCompetitorId", 10}, {"startPos", 2}}}}},
                       0);
    // Karts 3 and 1 come first by startPos 1 and 2. Kart 2 is not in the source, has no start
    // position and goes last.
    QCOMPARE(column(race.getRunAt(0).value("preset").toArray(), "carId"), (QList<int>{3, 1, 2}));
}

void TestRaceSeating::clearAndRemoveSeats_dropRunResults()
{
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{{"runType", "race"}}, false);
    for (int id : {5, 6, 7})
        race.addRacer(id, -1, false);
    race.replacePreset(QJsonObject{{"content", "preset"},
                                   {"preset", QJsonArray{QJsonObject{{"srcCarId", 1}, {"srcCompetitorId", 5}},
                                                         QJsonObject{{"srcCarId", -1}, {"srcCompetitorId", 6}, {"srcTransponderId", 66}},
                                                         QJsonObject{{"srcCarId", 3}, {"srcCompetitorId", 7}}}}},
                       0);
    // Gives each of the three racers a result in this run, so the checks below can tell whose
    // result is dropped.
    race.updateRunResults(QJsonObject{{"raceRunId", 0}, {"fromArchive", true},
                                      {"results", QJsonArray{QJsonObject{{"competitorId", 5}, {"points", 3}},
                                                             QJsonObject{{"competitorId", 6}, {"points", 2}},
                                                             QJsonObject{{"competitorId", 7}, {"points", 1}}}}});
    // Index 2 is a kart seat and loses its racer, index 1 has no kart and is left as it is, and
    // index 9 lies outside the list and is ignored.
    race.clearPresetItems(QList<int>{2, 1, 9}, 0);
    QJsonArray preset = race.getRunAt(0).value("preset").toArray();
    QCOMPARE(column(preset, "competitorId"), (QList<int>{5, 6, -1}));
    QCOMPARE(column(preset, "carId"), (QList<int>{1, -1, 3}));
    // Emptying a seat also takes the run out of the racer's runsList, and his points fall back to
    // 0. Racer 6 kept his seat and therefore his result.
    QCOMPARE(race.getRacer(7).value("runsList").toArray().size(), 0);
    QCOMPARE(race.getRacer(7).value("points").toDouble(), 0.0);
    QCOMPARE(race.getRacer(6).value("runsList").toArray().size(), 1);

    // The indexes are unsorted and 1 comes twice, yet they all refer to the list before the call.
    // Removing them one by one in this order would shift the seats: after 0 is gone, 2 is past the
    // end and one seat would survive.
    race.removePresetItems(QList<int>{0, 2, 1, 1}, 0);
    QCOMPARE(race.getRunAt(0).value("preset").toArray().size(), 0);
    QCOMPARE(race.getRacer(5).value("runsList").toArray().size(), 0);
    QCOMPARE(race.getRacer(6).value("runsList").toArray().size(), 0);
}

void TestRaceSeating::removeEmptySeats_isStored()
{
    VexoRace race;
    newStoredRace(race);
    // Only kart 2 has a racer; kart 1 is free, and so is the seat that has a transponder but no
    // kart.
    race.addRun(QJsonObject{{"preset", QJsonArray{kart(1), kart(2, "", 4), QJsonObject{{"carId", -1}, {"transponderId", 9}}}}}, false);
    race.removeEmptySeats(0);
    QCOMPARE(column(storedRecord(race.mRaceId).value("runs").toArray().at(0).toObject().value("preset").toArray(), "carId"),
             QList<int>{2});
    // Unlike the removal above, a reset keeps the kart seat and only puts its racer out, so one
    // seat with -1 is left in the stored record.
    race.resetSeats(0, true);
    QCOMPARE(column(storedRecord(race.mRaceId).value("runs").toArray().at(0).toObject().value("preset").toArray(), "competitorId"),
             QList<int>{-1});
}

void TestRaceSeating::sortPreset_byNumber_data()
{
    QTest::addColumn<QStringList>("nums");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("expected");
    // Letters and leading zeros do not count: "k9" and "09" both rank as 9, between 5 and 40.
    // Their mutual order turns round with the direction, while the empty number comes first both
    // ways.
    QTest::newRow("ascending") << QStringList{"5", "40", "", "k9", "09"} << 0 << QStringList{"", "5", "09", "k9", "40"};
    QTest::newRow("descending") << QStringList{"5", "40", "", "k9", "09"} << 1 << QStringList{"", "40", "k9", "09", "5"};
    // 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, landing before 12. The number of
    // twenty nines does not fit into 64 bits either.
    QTest::newRow("longer than 32 bits") << QStringList{"99999999999999999999", "4294967297", "12"} << 0
                                         << QStringList{"12", "4294967297", "99999999999999999999"};
    // The long text is worth just 1, so 2 leads in descending order; comparing by length without
    // dropping the zeros would put it first.
    QTest::newRow("leading zeros of long numbers") << QStringList{"0000000000000000000000001", "2"} << 1
                                                   << QStringList{"2", "0000000000000000000000001"};
}

void TestRaceSeating::sortPreset_byNumber()
{
    QFETCH(QStringList, nums);
    QFETCH(int, order);
    QFETCH(QStringList, expected);
    VexoRace race;
    newStoredRace(race);
    QJsonArray preset;
    for (int i = 0; i < nums.size(); ++i)
        preset.append(kart(i + 1, nums.at(i)));
    // kart() has replaced an empty number with the kart id, so the raw numbers are written over it
    // here; otherwise the "" in third place would be "3".
    for (int i = 0; i < preset.size(); ++i) {
        QJsonObject s = preset.at(i).toObject();
        s.insert("num", nums.at(i));
        preset.replace(i, s);
    }
    race.addRun(QJsonObject{{"preset", preset}}, false);
    race.sortPreset("NUM", 0, order);
    QStringList got;
    for (const QJsonValue &v : race.getRunAt(0).value("preset").toArray())
        got << v.toObject().value("num").toString();
    QCOMPARE(got, expected);
    // The sort key and direction are kept in the run itself, next to the seats.
    QCOMPARE(race.getRunAt(0).value("lastSortData").toString(), QStringLiteral("NUM"));
    QCOMPARE(race.getRunAt(0).value("lastSortOrder").toInt(), order);

    // A second race object reads the record back, which shows that the sorted order and its
    // direction were stored and not only held in memory.
    VexoRace reloaded;
    reloaded.resetRace();
    QVERIFY(reloaded.loadRace(race.mRaceId));
    got.clear();
    for (const QJsonValue &v : reloaded.getRunAt(0).value("preset").toArray())
        got << v.toObject().value("num").toString();
    QCOMPARE(got, expected);
    QCOMPARE(reloaded.getRunAt(0).value("lastSortOrder").toInt(), order);
}

void TestRaceSeating::sortPreset_byNameEmptyLast()
{
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{{"preset", QJsonArray{kart(1, "", 1, "b"), kart(2), kart(3, "", 3, "B"), kart(4, "", 4, "a")}}}, false);
    race.sortPreset("NAME", 0, 1);
    // Descending and case-sensitive: "b", "a", "B", then the seat without a name. Ignoring case
    // would place "B" before "a".
    QCOMPARE(column(race.getRunAt(0).value("preset").toArray(), "carId"), (QList<int>{1, 4, 3, 2}));
    // Sorting by name does not record a sort key in the run, unlike sorting by number.
    QVERIFY(!race.getRunAt(0).contains("lastSortData"));
    race.sortPreset("MODEL", 0, 0);
    QCOMPARE(column(race.getRunAt(0).value("preset").toArray(), "carId"), (QList<int>{1, 4, 3, 2}));
}

void TestRaceSeating::seatRacers_kartSeatPath()
{
    VexoRace race;
    newStoredRace(race);
    for (int id : {1, 2, 3, 8})
        race.addRacer(id, -1, false);
    // The second seat is taken by racer 8 and the last one has no kart, so the free kart seats are
    // 0, 2 and 3.
    race.addRun(QJsonObject{{"preset", QJsonArray{kart(1), kart(2, "", 8, "Восемь"), kart(3), kart(4),
                                                  QJsonObject{{"carId", -1}, {"transponderId", 5}}}}}, false);
    auto item = [](int id) { return QJsonObject{{"competitorId", id}, {"pilotId", -1}, {"name", QString("R%1").arg(id)}, {"clientId", 100 + id}}; };
    race.seatRacers(QJsonObject{{"content", "racers"}, {"racers", QJsonArray{item(1), item(2), item(3)}}}, 0, 0);
    QJsonArray preset = race.getRunAt(0).value("preset").toArray();
    // Three racers dropped on seat 0 fill the free kart seats in order. The taken seat is skipped,
    // not overwritten, and the seat without a kart stays empty.
    QCOMPARE(column(preset, "competitorId"), (QList<int>{1, 8, 2, 3, -1}));
    QCOMPARE(preset.at(2).toObject().value("clientId").toInt(), 102);

    // One racer on the seat without a kart: nothing; on a taken kart seat: replaces.
    race.seatRacers(QJsonObject{{"racers", QJsonArray{item(8)}}}, 4, 0);
    QCOMPARE(column(race.getRunAt(0).value("preset").toArray(), "competitorId"), (QList<int>{1, 8, 2, 3, -1}));
    race.addRacer(9, -1, false);
    // A single racer dropped straight on a taken kart seat does push out the one sitting there,
    // here racer 8.
    race.seatRacers(QJsonObject{{"racers", QJsonArray{item(9)}}}, 1, 0);
    QCOMPARE(column(race.getRunAt(0).value("preset").toArray(), "competitorId"), (QList<int>{1, 9, 2, 3, -1}));
    // A racer already seated keeps its seat and its candidate stays free.
    race.clearPresetItems(QList<int>{2, 3}, 0);
    race.seatRacers(QJsonObject{{"racers", QJsonArray{item(1), item(2)}}}, 0, 0);
    // Seats 2 and 3 are free for racers 1 and 2. Racer 1 already sits in seat 0, so seat 2, meant
    // for him, stays free and racer 2 goes to seat 3.
    QCOMPARE(column(race.getRunAt(0).value("preset").toArray(), "competitorId"), (QList<int>{1, 9, -1, 2, -1}));
    // Neither seat 99 nor run 42 exists, so both calls must leave the seats as they are.
    race.seatRacers(QJsonObject{{"racers", QJsonArray{item(1)}}}, 99, 0);
    race.seatRacers(QJsonObject{{"racers", QJsonArray{item(1)}}}, 0, 42);
    QCOMPARE(column(race.getRunAt(0).value("preset").toArray(), "competitorId"), (QList<int>{1, 9, -1, 2, -1}));
}

void TestRaceSeating::seatRacers_ownTransponderPath()
{
    VexoRace race;
    newStoredRace(race);
    race.addRacer(7, -1, false);
    race.setRacerName(7, "Семёнов", false);
    race.setRacerNum(7, "77");
    race.setRacerTransponderId(7, 4411);
    race.updateRaceResult(QJsonObject{{"competitorId", 7}, {"clientId", 70}});
    // The run starts without seats, so there is no kart to sit in and a seat can come only from a
    // racer's own transponder.
    race.addRun(QJsonObject{}, false);
    const QJsonObject drop{{"content", "racers"},
                           {"racers", QJsonArray{QJsonObject{{"competitorId", 7}, {"teamId", -1}, {"transponderId", 4411}, {"name", "other"}},
                                                 QJsonObject{{"competitorId", 3}, {"teamId", -1}, {"transponderId", -1}}}}};
    race.seatRacers(drop, -1, 0);
    QJsonArray preset = race.getRunAt(0).value("preset").toArray();
    // Racer 3 has transponder -1 and gets no seat.
    QCOMPARE(preset.size(), 1);
    // Number, name and client come from the racer kept in the race; the name "other" in the
    // dropped item is ignored.
    QCOMPARE(preset.at(0).toObject(), (QJsonObject{{"carId", -1}, {"competitorId", 7}, {"transponderId", 4411}, {"num", "77"},
                                                   {"name", "Семёнов"}, {"clientId", 70}}));
    race.seatRacers(drop, -1, 0);
    QCOMPARE(race.getRunAt(0).value("preset").toArray().size(), 1);

    // A team member: a seat for the team, then only its driver changes.
    const int team = race.addTeam(-1);
    // The dropped team items carry no transponder, so the 900 checked below has to come from the
    // team.
    race.setTeamData(team, QJsonObject{{"transponderId", 900}, {"num", "9"}});
    race.seatRacers(QJsonObject{{"racers", QJsonArray{QJsonObject{{"competitorId", team}, {"teamId", team}, {"pilotId", 7}, {"name", "T - A"}}}}}, -1, 0);
    race.seatRacers(QJsonObject{{"racers", QJsonArray{QJsonObject{{"competitorId", team}, {"teamId", team}, {"pilotId", 8}, {"name", "T - B"}, {"clientId", 3}}}}}, -1, 0);
    preset = race.getRunAt(0).value("preset").toArray();
    // Both drops name the same team, so the second reuses its seat: one for racer 7 and one for
    // the team. Pilot and name are those of the second drop.
    QCOMPARE(preset.size(), 2);
    QCOMPARE(preset.at(1).toObject().value("pilotId").toInt(), 8);
    QCOMPARE(preset.at(1).toObject().value("transponderId").toInt(), 900);
    QCOMPARE(preset.at(1).toObject().value("name").toString(), QStringLiteral("T - B"));
}

void TestRaceSeating::seatRacers_randomUsesFreeKartsFromStart()
{
    VexoRace race;
    newStoredRace(race);
    race.addRun(QJsonObject{{"preset", QJsonArray{kart(1), kart(2), kart(3), kart(4)}}}, false);
    // Collects the seat indexes in which racer 1 has been found so far.
    QSet<int> seatsOfFirst;
    // Stops as soon as all four seats have come up. With equal chances, a given seat stays unseen
    // through 200 rounds with a probability of about 0.75^200, or 1e-25, so the limit only ends a
    // run where the choice is not spread out.
    for (int round = 0; round < 200 && seatsOfFirst.size() < 4; ++round) {
        // Puts out the racers of the previous round; without this they would count as already
        // seated and keep their places.
        race.resetSeats(0, false);
        // The drop is on the last seat. Filling only from there on would leave room for one racer,
        // so the random variant has to draw from the free karts of the whole run.
        race.seatRacers(QJsonObject{{"seatsVariant", "random"},
                                    {"racers", QJsonArray{QJsonObject{{"competitorId", 1}}, QJsonObject{{"competitorId", 2}}}}},
                        3, 0);
        const QList<int> ids = column(race.getRunAt(0).value("preset").toArray(), "competitorId");
        QCOMPARE(ids.count(1), 1);
        QCOMPARE(ids.count(2), 1);
        seatsOfFirst.insert(ids.indexOf(1));
    }
    QCOMPARE(seatsOfFirst.size(), 4);
}

void TestRaceSeating::teamsPreset_pilotFromNextPilotOrList()
{
    VexoRace race;
    newStoredRace(race);
    const int a = race.addTeam(-1);
    const int b = race.addTeam(-1);
    const int c = race.addTeam(-1);
    // The first team has a next pilot set, the second has neither that nor members, and the third
    // has only member 14. They therefore give 15, -1 and 14.
    race.setTeamNextPilot(a, QJsonObject{{"pilotId", 15}});
    race.addRacer(14, -1, false);
    race.setRacerTeamId(14, c);
    const QJsonArray teams = race.buildTeamsPreset();
    QCOMPARE(teams.at(0).toObject().value("pilotId").toInt(), 15);
    QCOMPARE(teams.at(1).toObject().value("pilotId").toInt(), -1);
    QCOMPARE(teams.at(2).toObject().value("pilotId").toInt(), 14);
    QCOMPARE(teams.at(1).toObject().value("competitorId").toInt(), b);
}

void TestRaceSeating::dialogs_showWholeTexts_data()
{
    // These names come back as the form column and choose the dialog in the test; any name other
    // than the first one opens DistributeToRunsDialog.
    TextFit::addFitRows({"SeatsVarinatDialog", "DistributeToRunsDialog"});
}

// The seating dialogs on the smallest screen.
void TestRaceSeating::dialogs_showWholeTexts()
{
    QFETCH(QString, form);
    TextFit::Row row;
    QVERIFY(row.ok());
    std::unique_ptr<QWidget> shown;
    if (form == QLatin1String("SeatsVarinatDialog"))
        shown.reset(new SeatsVarinatDialog);
    else
        shown.reset(new DistributeToRunsDialog);
    const QStringList cut = TextFit::checkForm(shown.get(), form, row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

void TestRaceSeating::seatsVariantDialog_remembersChoice()
{
    SeatsVarinatDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("SeatsVarinatDialog"));
    QCOMPARE(dialog.variant, 0);
    auto *random = dialog.findChild<QRadioButton *>("rbRandom");
    auto *straight = dialog.findChild<QRadioButton *>("rbStratight");
    auto *buttons = dialog.findChild<QDialogButtonBox *>("buttonBox");
    // findChild returns null when no child has the name, so a renamed control in the form stops
    // the test here instead of crashing it further down.
    QVERIFY(random && straight && buttons);
    QVERIFY(straight->isChecked());
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    dialog.show();
    saveShot(&dialog, "SeatsVarinatDialog");
    random->click();
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.variant, 1);

    dialog.show();
    QVERIFY(random->isChecked()); // reopened: the last choice
    straight->click();
    QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Straight was clicked before Cancel, yet variant is still 1: a click alone does not change
    // it, only accepting the dialog does.
    QCOMPARE(dialog.variant, 1);
}

void TestRaceSeating::distributeDialog_defaultsAndRange()
{
    DistributeToRunsDialog dialog;
    auto *groups = dialog.findChild<QSpinBox *>("sbGroupsCount");
    auto *kind = dialog.findChild<QComboBox *>("cbRunKind");
    QVERIFY(groups && kind);
    // At least one group is required, so groupsCount() cannot be zero for whoever divides racers
    // by it.
    QCOMPARE(groups->minimum(), 1);
    QCOMPARE(groups->maximum(), 99);
    QCOMPARE(dialog.groupsCount(), 1);
    QCOMPARE(kind->count(), 3);
    QCOMPARE(dialog.runKind(), 0);
    QVERIFY(!dialog.clearSeats());
    QVERIFY(!dialog.randomShuffleSeats());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Параметры распределения"));
    dialog.show();
    saveShot(&dialog, "DistributeToRunsDialog");
    groups->setValue(4);
    kind->setCurrentIndex(2);
    dialog.findChild<QCheckBox *>("cbRandomShuffleSeats")->click();
    // The getters follow the controls at once; the dialog has not been accepted at this point.
    QCOMPARE(dialog.groupsCount(), 4);
    QCOMPARE(dialog.runKind(), 2);
    QVERIFY(dialog.randomShuffleSeats());
}

// Supplies main() with an application object, which the dialogs need. The moc include after it is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestRaceSeating)
#include "tst_raceseating.moc"
