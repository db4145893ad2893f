// The race's additional parameters: the dialog's limits, points schemes and script test, the
// import of parts of another stored race, and what the race tab stores afterwards (sqlite3).
#include "lapvaneraceplugin.h"
#include "raceadditionalparamsdialog.h"
#include "racemanagerform.h"
#include "racetabtest.h"
#include "showassignedpointsdialog.h"
#include "textfit.h"
#include "../race-model/racetestutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QtTest>

using namespace RaceTabTest;

namespace {

// Given explicitly in the INSERT, so chooseSource can find the race by id whatever row the list
// puts it in.
const qint64 kSourceId = 10;

// A stored race to import from, with results that must not come along.
QJsonObject sourceRecord()
{
    // Three racers for three cases: the first has results, a number and a registration uuid, the
    // second an empty uuid and group 0, the third nothing but a name. The third has to be given
    // its competitorId on import, and with 3 and 7 taken the expected id is 8.
    const QJsonArray racers{
        QJsonObject{{"competitorId", 3}, {"name", "Антонов"}, {"regUuid", "{aaaaaaaa-0000-0000-0000-000000000001}"},
                    {"teamId", 1000004}, {"teamName", "Комета"}, {"group", 1}, {"num", "12"},
                    {"bestLapTime", 41000}, {"points", 12}, {"qualResult", 41000}, {"qualResultSum", 82000},
                    {"racePoints", 25}, {"runsList", QJsonArray{QJsonObject{{"raceRunId", 4}}}}},
        QJsonObject{{"competitorId", 7}, {"name", "Борисов"}, {"regUuid", ""}, {"teamId", 1000004}, {"group", 0}},
        QJsonObject{{"name", "Власов"}}};
    // pilotsList refers to the competitorIds 3 and 7 above, and both racers carry this teamId. The
    // pin code must survive the import; points, racePoints and runsList must not.
    const QJsonArray teams{QJsonObject{{"teamId", 1000004}, {"name", "Комета"}, {"pinCode", "1234"},
                                       {"pilotsList", QJsonArray{3, 7}}, {"points", 30}, {"racePoints", 5},
                                       {"runsList", QJsonArray{QJsonObject{{"raceRunId", 4}}}}}};
    const QJsonArray groups{QJsonObject{{"id", 0}, {"name", "Юниоры"}, {"racersCount", 1}},
                            QJsonObject{{"id", 1}, {"name", "Взрослые"}, {"racersCount", 1}}};
    // The raceRunIds 4 and 9 leave gaps on purpose: an import that kept them would show at once,
    // because the imported runs are expected as 0 and 1. The first run also carries a runId and a
    // preset, which have to be dropped.
    const QJsonArray runs{
        QJsonObject{{"runName", "Квалификация 1"}, {"runId", 55}, {"raceRunId", 4}, {"runGuid", "{5a}"}, {"runType", 1},
                    {"preset", QJsonArray{QJsonObject{{"competitorId", 3}, {"carId", 2}}}}},
        QJsonObject{{"runName", "Финал"}, {"raceRunId", 9}, {"runType", 2}}};
    // The values differ from those importData gives its own race (minimalPitTime 90 against 30,
    // pointsSchemeId 7 against 2), so a parameter left over from before the import fails the
    // comparison.
    return {{"raceGuid", "{source}"}, {"racers", racers}, {"teams", teams}, {"groups", groups}, {"runs", runs},
            {"documentFileName", "reglament.pdf"},
            {"raceParams", QJsonObject{{"pointsSchemeId", 7}, {"minimalPitTime", 90}, {"maximalTotalTime", 100},
                                       {"pitInAsLap", true}}}};
}

// Writes the row with plain SQL instead of VexoRace, so the source does not depend on the code
// under test. The record stands between single quotes in the statement, so sourceRecord must not
// contain an apostrophe. A statement that works prints nothing, hence the comparison with an empty
// string.
void storeSource()
{
    const QString data = QString::fromUtf8(QJsonDocument(sourceRecord()).toJson(QJsonDocument::Compact));
    QCOMPARE(RaceTest::sqlite(QStringLiteral("INSERT INTO races (id,race_name,race_date,race_data,race_guid) "
                                             "VALUES (%1,'Кубок','2026-05-01T10:00:00','%2','{source}');")
                                  .arg(kSourceId)
                                  .arg(data)),
             QString());
}

// Collects one field from each entry of a list. Going through QVariant turns numbers into text, so
// competitorId 3 reads as "3" and ids can be compared like names. An entry without the key still
// adds an empty string, so the length stays that of the list.
QStringList names(const QJsonArray &list, const QString &key = "name")
{
    QStringList out;
    for (const QJsonValue &v : list)
        out << v.toObject().value(key).toVariant().toString();
    return out;
}

// The import answer as the dialog builds it for the chosen parts.
QJsonObject importOf(const QStringList &parts)
{
    const QJsonObject source = sourceRecord();
    // raceParams goes along whatever parts are chosen; that is why every importData row with a
    // readable source expects the source's parameters, even the one with the unknown part.
    QJsonObject data{{"action", "import_data"}, {"importList", QJsonArray::fromStringList(parts)},
                     {"raceParams", source.value("raceParams")}};
    // A part the source does not have, such as "karts", yields an undefined value, and
    // QJsonObject::insert leaves the key out for that. The part then stands in importList without
    // any data.
    for (const QString &p : parts)
        data.insert(p, source.value(p));
    return data;
}

// A race of its own in the tab before anything is imported.
struct Tab
{
    // Opens the tab by the same event the main menu sends, then gives the race one racer, one run
    // and one group. These go straight into the race object, so fillFromRace has to bring the
    // widgets level before a test looks at them. The log is cleared last, so the tests count only
    // what they cause themselves.
    Tab() : log(&plugin)
    {
        plugin.pluginSlot("main_module", "clicked", {{"key", "new_race"}});
        form = plugin.raceForm();
        VexoRace *r = form->race();
        const int id = r->addRacer(-1, -1, false);
        r->setRacerName(id, "Старый", false);
        r->addRun({{"runName", "Тренировка"}}, false);
        r->updateGroups({QJsonObject{{"id", 0}, {"name", "Свои"}}});
        form->fillFromRace();
        log.list.clear();
    }
    // Looks widgets up by object name, so a rename in the form shows only when the test runs:
    // findChild then returns nullptr.
    template <typename T>
    T *child(const char *name) const { return form->findChild<T *>(name); }
    QJsonObject stored() const { return RaceTest::storedRecord(form->race()->mRaceId); }

    // The order of these members matters: the log is built on the plug-in's address, so the
    // plug-in has to be constructed before it and destroyed after it.
    LapvaneRacePlugin plugin;
    BusLog log;
    RaceManagerForm *form = nullptr;
};

// Opens the tab's dialog and works it from inside its modal loop.
void withParamsDialog(Tab &tab, const std::function<void(RaceAdditionalParamsDialog *)> &work)
{
    // The handler is set before the click, because the click runs the dialog's modal loop and
    // comes back only when that ends. So the work passed in has to close the dialog itself. A
    // modal window of another kind is closed here, otherwise the test would hang in it.
    onNextModal([work](QWidget *w) {
        if (auto *d = qobject_cast<RaceAdditionalParamsDialog *>(w))
            work(d);
        else
            w->close();
    });
    QTest::mouseClick(tab.child<QPushButton>("pbAdditionalParams"), Qt::LeftButton);
}

// The same lookup as Tab::child, for dialogs that a test holds directly or receives in a modal
// handler. It returns nullptr when no child has this type and name.
template <typename T>
T *in(QWidget *w, const char *name)
{
    return w->findChild<T *>(name);
}

// Selects the source race by id and not by position. If it is not in the list the selection stays
// as it was, and the import then has no source to work with.
void chooseSource(RaceAdditionalParamsDialog *d)
{
    auto *view = in<QTreeView>(d, "tvRacesList");
    for (int row = 0; row < d->racesModel()->rowCount(); ++row)
        if (d->racesModel()->itemAt(row)->id == kSourceId)
            view->setCurrentIndex(d->racesModel()->index(row, 0));
}

// Presses the real button of the box, so the dialog's own accept and reject handling runs as it
// does for a user. The box must have the button, as button() returns nullptr otherwise.
void clickButton(QDialog *d, QDialogButtonBox::StandardButton which)
{
    in<QDialogButtonBox>(d, "buttonBox")->button(which)->click();
}

} // namespace

class TestRaceParams : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void importData_data();
    void importData();
    void importRacers_freshRegistrationsWithoutResults();
    void dialogImport_resultCarriesTheChosenParts();
    void dialogImport_showsWholeTexts_data();
    void dialogImport_showsWholeTexts();
    void dialogImport_refused_data();
    void dialogImport_refused();
    void limits_data();
    void limits();
    void raceParams_setAndGetWithoutCoupling();
    void scriptTest_data();
    void scriptTest();
    void tabImport_listsReloadedAndStored();
    void tabAccept_storesParamsKeepsScheme();
    void tabSchemes_savedOnCancelNeverAsMinusOne();
};

// Runs before each test and before each of its data rows, so every row starts with a database
// holding just the source race. The database comes first, since the INSERT needs its races table.
// If a check fails in here, Qt Test leaves out the test that would follow.
void TestRaceParams::init()
{
    RaceTest::createMainDb();
    storeSource();
}

// Each row names the parts to import and then the complete lists expected in the stored race. A
// part that is not chosen keeps the race's own entry from importData: Старый, Вихрь, Свои or
// Тренировка. An empty document means that no regulations file was imported.
void TestRaceParams::importData_data()
{
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<bool>("emptySource");
    QTest::addColumn<QStringList>("racers");
    QTest::addColumn<QStringList>("teams");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QStringList>("runs");
    QTest::addColumn<QString>("document");

    const QStringList own{"Старый"};
    QTest::newRow("racers and teams") << QStringList{"racers", "teams"} << false
                                      << QStringList{"Антонов", "Борисов", "Власов"} << QStringList{"Комета"}
                                      << QStringList{"Свои"} << QStringList{"Тренировка"} << "";
    QTest::newRow("groups") << QStringList{"groups"} << false << own << QStringList{"Вихрь"}
                            << QStringList{"Юниоры", "Взрослые"} << QStringList{"Тренировка"} << "";
    QTest::newRow("runs and regulations") << QStringList{"runs", "documentFileName"} << false << own
                                          << QStringList{"Вихрь"} << QStringList{"Свои"}
                                          << QStringList{"Квалификация 1", "Финал"} << "reglament.pdf";
    QTest::newRow("unknown part") << QStringList{"karts"} << false << own << QStringList{"Вихрь"} << QStringList{"Свои"}
                                  << QStringList{"Тренировка"} << "";
    // A source without a readable record: the chosen parts come empty.
    QTest::newRow("source without record") << QStringList{"groups", "runs", "racers", "teams"} << true
                                           << QStringList() << QStringList() << QStringList() << QStringList() << "";
}

// Gives a stored race one entry of its own in every list, imports over it, and compares the stored
// record as well as the events sent. Since all own names differ from the source's, a list that was
// appended to instead of replaced shows up too.
void TestRaceParams::importData()
{
    QFETCH(QStringList, parts);
    QFETCH(bool, emptySource);
    QFETCH(QStringList, racers);
    QFETCH(QStringList, teams);
    QFETCH(QStringList, groups);
    QFETCH(QStringList, runs);
    QFETCH(QString, document);

    VexoRace race;
    RaceTest::newStoredRace(race);
    race.setRaceParams({{"minimalPitTime", 30}});
    race.setPointsSchemeId(2);
    const int id = race.addRacer(-1, -1, false);
    race.setRacerName(id, "Старый", false);
    const int team = race.addTeam(-1);
    race.setTeamData(team, {{"teamName", "Вихрь"}});
    race.addRun({{"runName", "Тренировка"}}, false);
    race.updateGroups({QJsonObject{{"id", 0}, {"name", "Свои"}}});
    // Attached only after the race is set up, so the counts at the end cover the import alone.
    RaceTest::EventLog log(&race);

    // Without a source record the answer still lists the parts but holds neither their data nor
    // raceParams. The chosen lists are then expected empty, and so are the parameters: the race's
    // own 30 and scheme 2 do not stay.
    QJsonObject data = emptySource ? QJsonObject{{"action", "import_data"}, {"importList", QJsonArray::fromStringList(parts)}}
                                   : importOf(parts);
    race.importData(data);

    const QJsonObject stored = RaceTest::storedRecord(race.mRaceId);
    QCOMPARE(names(stored.value("racers").toArray()), racers);
    QCOMPARE(names(stored.value("teams").toArray()), teams);
    QCOMPARE(names(stored.value("groups").toArray()), groups);
    QCOMPARE(names(stored.value("runs").toArray(), "runName"), runs);
    QCOMPARE(stored.value("documentFileName").toString(), document);
    // The parameters are always the source's, its points scheme included.
    QCOMPARE(stored.value("raceParams").toObject(),
             emptySource ? QJsonObject() : sourceRecord().value("raceParams").toObject());
    // Reads the groups from the race object itself, since the comparisons above look only at the
    // stored record. The index serves as group id, which holds because the ids here run 0, 1 in
    // list order.
    for (int i = 0; i < groups.size(); ++i)
        QCOMPARE(race.groupName(i), groups.at(i));

    // events and payloads run in parallel, one payload per event. replaceRacers is due once when
    // racers were among the parts, even if the new list is empty, and not at all otherwise.
    int replaced = 0;
    for (int i = 0; i < log.events.size(); ++i)
        if (log.events.at(i) == "update_race" && log.payloads.at(i).value("command") == "replaceRacers")
            ++replaced;
    QCOMPARE(replaced, parts.contains("racers") ? 1 : 0);
    // Saved once, with publishing.
    QCOMPARE(log.count("update_race_internal"), 1);
    // The save publishes one update_race more. So "racers and teams" gives two of them, while
    // "groups" gives just one.
    QCOMPARE(log.count("update_race"), replaced + 1);
}

// Follows one import of runs, racers and teams through the stored record, the id counters and the
// event that hands over the racers. The three belong together: racers refer to teams by id, and
// their old results refer to runs that the import renumbers.
void TestRaceParams::importRacers_freshRegistrationsWithoutResults()
{
    VexoRace race;
    RaceTest::newStoredRace(race);
    // Two runs of its own come first, so the imported ones have to start again at 0 instead of
    // going on at 2.
    race.addRun({{"runName", "Тренировка"}}, false);
    race.addRun({{"runName", "Гонка"}}, false);
    RaceTest::EventLog log(&race);
    race.importData(importOf({"runs", "racers", "teams"}));

    const QJsonObject stored = RaceTest::storedRecord(race.mRaceId);
    const QJsonArray racers = stored.value("racers").toArray();
    // Ids that the source has are kept; the racer without one gets the number after the highest, 7
    // + 1 = 8. The counter checked below then stands at 9.
    QCOMPARE(names(racers, "competitorId"), (QStringList{"3", "7", "8"}));
    QSet<QString> uuids;
    for (const QJsonValue &v : racers) {
        const QJsonObject r = v.toObject();
        for (const char *key : {"bestLapTime", "points", "qualResult", "qualResultSum", "racePoints", "runsList"})
            QVERIFY2(!r.contains(key), key);
        const QString uuid = r.value("regUuid").toString();
        // QUuid reads text with or without braces, so the form without them needs a check of its
        // own. The first racer's uuid has braces in the source, the other two racers have none to
        // offer.
        QVERIFY2(!QUuid(uuid).isNull() && !uuid.startsWith('{'), qPrintable(uuid));
        uuids << uuid;
    }
    // The set drops duplicates, so three entries mean that no two racers share a registration.
    QCOMPARE(uuids.size(), 3);
    QCOMPARE(racers.at(0).toObject().value("num").toString(), QStringLiteral("12"));
    QCOMPARE(racers.at(0).toObject().value("teamId").toInt(), 1000004);
    QCOMPARE(race.nextCompetitorId(), 9);

    // The racers' team comes along without its results; new teams get ids past it.
    const QJsonObject team = stored.value("teams").toArray().at(0).toObject();
    QCOMPARE(team.value("pinCode").toString(), QStringLiteral("1234"));
    QVERIFY(!team.contains("points") && !team.contains("racePoints") && !team.contains("runsList"));
    QCOMPARE(race.nextTeamId(), 1000005);
    QCOMPARE(race.getTeamName(1000004), QStringLiteral("Комета"));

    // Runs start afresh at 0, without seating or a stored run.
    const QJsonArray runs = stored.value("runs").toArray();
    QCOMPARE(names(runs, "raceRunId"), (QStringList{"0", "1"}));
    for (const QJsonValue &v : runs) {
        QVERIFY(!v.toObject().contains("preset"));
        QVERIFY(!v.toObject().contains("runId"));
    }
    QCOMPARE(race.nextRaceRunId(), 2);

    // indexOf finds the first update_race, so this also pins the order: the racers are replaced
    // before the race itself is published.
    const QJsonObject replace = log.payloads.at(log.events.indexOf("update_race"));
    QCOMPARE(replace.value("command").toString(), QStringLiteral("replaceRacers"));
    QCOMPARE(replace.value("race_guid").toString(), race.getRaceGuid());
    // The event carries the racers exactly as stored, with their new ids and registrations and
    // without results, so whoever receives it holds the same identities as the database.
    QCOMPARE(replace.value("pilots").toArray(), racers);
}

// Drives the dialog without a tab. It is opened with show() and not exec(), so the test goes on
// beside it and afterwards reads the outcome from result() and importResult.
void TestRaceParams::dialogImport_resultCarriesTheChosenParts()
{
    VexoRace own;
    RaceTest::newStoredRace(own);
    RaceAdditionalParamsDialog dialog(own.mRaceId);
    // Every race but the open one, and none chosen yet.
    QCOMPARE(dialog.racesModel()->rowCount(), 1);
    QVERIFY(!in<QTreeView>(&dialog, "tvRacesList")->currentIndex().isValid());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Дополнительные параметры"));

    dialog.resize(653, 532);
    dialog.show();
    // QPixmap::save does not create directories, so the folder has to exist before the picture is
    // written.
    QDir().mkpath(QStringLiteral(RACE_BUILD_DIR "/screenshots"));
    dialog.grab().save(QStringLiteral(RACE_BUILD_DIR "/screenshots/RaceAdditionalParamsDialog.png"));

    // One box stands for two parts, racers and teams. It is ticked before the groups box, yet the
    // groups lead the expected importList, so the list's order does not depend on the order of
    // ticking.
    in<QCheckBox>(&dialog, "cbRacersAndTeams")->setChecked(true);
    in<QCheckBox>(&dialog, "cbGroups")->setChecked(true);
    chooseSource(&dialog);
    QString question;
    answerNextMessage(&question, QMessageBox::Yes);
    QTest::mouseClick(in<QPushButton>(&dialog, "pbImportScheme"), Qt::LeftButton);
    QCOMPARE(question, QStringLiteral("При импорте данных, существующие будут перезаписаны, продолжить?"));

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const QJsonObject result = dialog.importResult;
    QCOMPARE(result.value("action").toString(), QStringLiteral("import_data"));
    QCOMPARE(result.value("importList").toArray(), (QJsonArray{"groups", "racers", "teams"}));
    const QJsonObject source = sourceRecord();
    for (const char *key : {"groups", "racers", "teams", "raceParams"})
        QCOMPARE(result.value(key), source.value(key));
    QVERIFY(!result.contains("runs") && !result.contains("documentFileName"));
}

void TestRaceParams::dialogImport_showsWholeTexts_data()
{
    TextFit::addFitRows();
}

// The import dialog on the smallest screen with a race to import from.
void TestRaceParams::dialogImport_showsWholeTexts()
{
    TextFit::Row row;
    QVERIFY(row.ok());
    VexoRace own;
    RaceTest::newStoredRace(own);
    RaceAdditionalParamsDialog dialog(own.mRaceId);
    // checkForm hands back the texts that do not fit; an empty list is a pass, and report turns
    // the others into the failure message.
    const QStringList cut = TextFit::checkForm(&dialog, QStringLiteral("RaceAdditionalParamsDialog"), row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

// Each row meets all conditions up to the one that stops it: a race but no tick, a tick but no
// race, then both with the question answered No. The message tells which check has stopped the
// import.
void TestRaceParams::dialogImport_refused_data()
{
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("choose");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing ticked") << false << true << int(QMessageBox::Ok)
                                    << "Не отмечено ни одного параметра импорта";
    QTest::newRow("no source race") << true << false << int(QMessageBox::Ok) << "Не выбрана исходная гонка";
    QTest::newRow("answered no") << true << true << int(QMessageBox::No)
                                 << "При импорте данных, существующие будут перезаписаны, продолжить?";
}

void TestRaceParams::dialogImport_refused()
{
    QFETCH(bool, tick);
    QFETCH(bool, choose);
    QFETCH(int, answer);
    QFETCH(QString, message);
    // -1 is the id of no stored race, so the list leaves nothing out and the source can be chosen.
    RaceAdditionalParamsDialog dialog(-1);
    dialog.show();
    in<QCheckBox>(&dialog, "cbRuns")->setChecked(tick);
    if (choose)
        chooseSource(&dialog);
    QString text;
    answerNextMessage(&text, QMessageBox::StandardButton(answer));
    QTest::mouseClick(in<QPushButton>(&dialog, "pbImportScheme"), Qt::LeftButton);
    QCOMPARE(text, message);
    // A refused import leaves the dialog open and the result empty, so the user can correct the
    // choice and a caller finds nothing to import.
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.importResult.isEmpty());
}

// The box just edited wins and its partner follows. With a maximal of 100, typing a minimal of 120
// moves the maximal to 120; with a minimal of 5, typing a maximal of 3 pulls the minimal down to
// 3. A pair already in order stays as it is.
void TestRaceParams::limits_data()
{
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QString>("partner");
    QTest::addColumn<int>("partnerValue");
    QTest::addColumn<int>("typed");
    QTest::addColumn<int>("partnerAfter");
    QTest::newRow("minimal total over maximal") << "sbMinimalTotalTime" << "sbMaximalTotalTime" << 100 << 120 << 120;
    QTest::newRow("maximal 0 is no limit") << "sbMinimalTotalTime" << "sbMaximalTotalTime" << 0 << 120 << 0;
    QTest::newRow("minimal under maximal") << "sbMinimalSessionTime" << "sbMaximalSessionTime" << 30 << 20 << 30;
    QTest::newRow("maximal under minimal") << "sbMaximalSessionsCount" << "sbMinimalSessionsCount" << 5 << 3 << 3;
    // 0 as maximal means no limit, so it must not pull the minimal down from 4 to 0 the way any
    // other low number would.
    QTest::newRow("maximal set to 0") << "sbMaximalPitsCount" << "sbMinimalPitsCount" << 4 << 0 << 4;
    QTest::newRow("minimal pits over maximal") << "sbMinimalPitsCount" << "sbMaximalPitsCount" << 2 << 6 << 6;
    QTest::newRow("maximal total under minimal") << "sbMaximalTotalTime" << "sbMinimalTotalTime" << 90 << 60 << 60;
    QTest::newRow("minimal sessions over maximal") << "sbMinimalSessionsCount" << "sbMaximalSessionsCount" << 2 << 3 << 3;
    QTest::newRow("maximal session under minimal") << "sbMaximalSessionTime" << "sbMinimalSessionTime" << 40 << 25 << 25;
}

void TestRaceParams::limits()
{
    QFETCH(QString, edited);
    QFETCH(QString, partner);
    QFETCH(int, partnerValue);
    QFETCH(int, typed);
    QFETCH(int, partnerAfter);
    RaceAdditionalParamsDialog dialog(-1);
    dialog.show();
    auto *box = dialog.findChild<QSpinBox *>(edited);
    auto *other = dialog.findChild<QSpinBox *>(partner);
    QVERIFY(box && other);
    // The partner gets its value first, so the typed number is the last change and the only one
    // that can move it.
    other->setValue(partnerValue);
    // With the old text selected the typed digits replace it; without this they would be added to
    // the number already there. Return ends the editing as a user would.
    box->selectAll();
    QTest::keyClicks(box, QString::number(typed));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(box->value(), typed);
    QCOMPARE(other->value(), partnerAfter);
}

// Loading values must not adjust them: a stored pair with minimal 120 over maximal 100 comes back
// unchanged, although typing the same numbers would move one of them. Otherwise opening the dialog
// and pressing OK would alter a race nobody edited.
void TestRaceParams::raceParams_setAndGetWithoutCoupling()
{
    RaceAdditionalParamsDialog dialog(-1);
    dialog.setRaceParams({{"minimalTotalTime", 120}, {"maximalTotalTime", 100}, {"pitOutAsLap", true},
                          {"maximalTeamDiff", 15}, {"pointsSchemeId", 3}});
    const QJsonObject params = dialog.getRaceParams();
    // All twelve fields of the form come back, also those never set. The points scheme is not
    // among them, so whoever stores this object has to keep the race's scheme id itself.
    QCOMPARE(params.size(), 12);
    QVERIFY(!params.contains("pointsSchemeId"));
    QCOMPARE(params.value("minimalTotalTime").toInt(), 120);
    QCOMPARE(params.value("maximalTotalTime").toInt(), 100);
    QCOMPARE(params.value("maximalTeamDiff").toInt(), 15);
    // Compared as a QJsonValue and not through toInt(), which would give 0 for an absent key as
    // well. Here the key has to be present and hold a number.
    QCOMPARE(params.value("minimalPitTime"), QJsonValue(0));
    QCOMPARE(params.value("pitOutAsLap"), QJsonValue(true));
    QCOMPARE(params.value("pitInAsLap"), QJsonValue(false));
}

// The script reads COUNT, which is the number entered in the question, and leaves its answer in
// assignedPoints. For 4 the loop builds 4, 3, 2, 1, hence four rows. The second script does not
// parse; -1 says that no points window appeared.
void TestRaceParams::scriptTest_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("rows");
    QTest::newRow("points for each") << "var assignedPoints=[]; for (var i=0;i<COUNT;i++) assignedPoints.push(COUNT-i);"
                                     << 4;
    QTest::newRow("script error") << "var assignedPoints = ;" << -1;
}

void TestRaceParams::scriptTest()
{
    QFETCH(QString, script);
    QFETCH(int, rows);
    RaceAdditionalParamsDialog dialog(-1);
    dialog.setPointsSchemes({{1, QJsonObject{{"name", "Кубок"}, {"script", "var assignedPoints=[1];"}}}});
    dialog.show();
    auto *list = in<QListView>(&dialog, "lvPointSchemes");
    list->setCurrentIndex(dialog.pointsSchemeModel()->index(0, 0));
    in<QPlainTextEdit>(&dialog, "teScript")->setPlainText(script);

    QString error;
    int shownRows = -1;
    // The click below leads through two modal windows, the question for the count and then the
    // result. It returns when both are gone, so the handlers may hold references to these locals.
    onNextModal([&error, &shownRows](QWidget *w) {
        auto *input = qobject_cast<QInputDialog *>(w);
        if (!input) {
            w->close();
            return;
        }
        // The next window is the points or the error.
        onNextModal([&error, &shownRows](QWidget *next) {
            if (auto *box = qobject_cast<QMessageBox *>(next))
                error = box->text();
            else if (auto *points = qobject_cast<ShowAssignedPointsDialog *>(next))
                shownRows = points->model().rowCount();
            next->close();
        });
        // The inner handler is already waiting at this point. It has to be, because accepting the
        // count is what brings up the next window.
        input->setIntValue(4);
        input->accept();
    });
    QTest::mouseClick(in<QPushButton>(&dialog, "pbTestScript"), Qt::LeftButton);
    QCOMPARE(shownRows, rows);
    // Just one of the two windows is expected: the points without an error text, or the error
    // without any points.
    QCOMPARE(error.isEmpty(), rows >= 0);
    // The test runs the editor's text; the stored script stays.
    QCOMPARE(dialog.pointsSchemeModel()->schemes.at(0).script, QStringLiteral("var assignedPoints=[1];"));
}

// Runs the import from the tab's button to the lists on screen. The tab starts with one racer, one
// group, one run and no team, so the counts 3, 2, 2 and 1 can only come from reloaded lists.
void TestRaceParams::tabImport_listsReloadedAndStored()
{
    Tab tab;
    withParamsDialog(tab, [](RaceAdditionalParamsDialog *d) {
        in<QCheckBox>(d, "cbRacersAndTeams")->setChecked(true);
        in<QCheckBox>(d, "cbGroups")->setChecked(true);
        in<QCheckBox>(d, "cbRuns")->setChecked(true);
        chooseSource(d);
        QString question;
        answerNextMessage(&question, QMessageBox::Yes);
        // Once the question is answered Yes the import accepts the dialog, so nothing else has to
        // close it.
        in<QPushButton>(d, "pbImportScheme")->click();
    });

    const QJsonObject stored = tab.stored();
    QCOMPARE(names(stored.value("racers").toArray()), (QStringList{"Антонов", "Борисов", "Власов"}));
    QCOMPARE(names(stored.value("groups").toArray()), (QStringList{"Юниоры", "Взрослые"}));
    QCOMPARE(names(stored.value("teams").toArray()), (QStringList{"Комета"}));
    QCOMPARE(stored.value("raceParams").toObject().value("minimalPitTime").toInt(), 90);

    QCOMPARE(tab.child<QTreeView>("tvRacersList")->model()->rowCount(), 3);
    QCOMPARE(tab.child<QTreeView>("tvGroupsList")->model()->rowCount(), 2);
    QCOMPARE(tab.child<QTreeView>("tvTeamsList")->model()->rowCount(), 1);
    auto *runs = tab.child<QListWidget>("lwRuns");
    QCOMPARE(runs->count(), 2);
    // The runs are found under their new ids 0 and 1. The source seated a racer in the first one;
    // as that preset is dropped, its model is empty.
    QVERIFY(tab.form->runModels(0) && tab.form->runModels(1));
    QCOMPARE(tab.form->runModels(0)->presetModel->rowCount(), 0);

    // The racers once for the service, then the web record twice: after the import and the tab's save.
    QStringList commands;
    for (const QJsonObject &p : tab.log.named("update_race"))
        commands << p.value("command").toString();
    QCOMPARE(commands, (QStringList{"replaceRacers", "", ""}));
}

// Changes two parameters in the dialog and leaves the others alone. The dialog does not return the
// points scheme, so the tab has to carry the race's scheme 5 over when it stores the answer.
void TestRaceParams::tabAccept_storesParamsKeepsScheme()
{
    Tab tab;
    tab.form->race()->setPointsSchemeId(5);
    tab.form->race()->setRaceParams({{"minimalPitTime", 60}, {"maximalSessionTime", 40}});
    tab.log.list.clear();
    withParamsDialog(tab, [](RaceAdditionalParamsDialog *d) {
        // The race's values are loaded into the form.
        if (in<QSpinBox>(d, "sbMaximalSessionTime")->value() != 40)
            return d->reject();
        in<QSpinBox>(d, "sbMinimalPitTime")->setValue(75);
        in<QCheckBox>(d, "cbPitOutAsLap")->setChecked(true);
        clickButton(d, QDialogButtonBox::Ok);
    });
    const QJsonObject params = tab.stored().value("raceParams").toObject();
    QCOMPARE(params.value("minimalPitTime").toInt(), 75);
    QCOMPARE(params.value("maximalSessionTime").toInt(), 40);
    QCOMPARE(params.value("pitOutAsLap").toBool(), true);
    QCOMPARE(params.value("pointsSchemeId").toInt(), 5);
    // Changed parameters are stored without being published, unlike an import.
    QCOMPARE(tab.log.count("update_race"), 0);
}

// Schemes are saved by the dialog's own buttons and not by OK, so they must last through Cancel,
// and the race and the tab's chooser must know them afterwards. A scheme just added has to end up
// under its database id and not under -1.
void TestRaceParams::tabSchemes_savedOnCancelNeverAsMinusOne()
{
    Tab tab;
    VexoRace *race = tab.form->race();
    const int kept = race->addPointsScheme("Кубок", "var assignedPoints=[3];");
    // Counted with the scheme Кубок already in it, so the sizes below differ only by what the
    // dialog adds or removes.
    const int before = race->getPointsSchemes().size();
    auto selectKept = [kept](RaceAdditionalParamsDialog *d) {
        const QList<PointsSchemeItem> &rows = d->pointsSchemeModel()->schemes;
        for (int row = 0; row < rows.size(); ++row)
            if (rows.at(row).id == kept)
                in<QListView>(d, "lvPointSchemes")->setCurrentIndex(d->pointsSchemeModel()->index(row, 0));
    };
    withParamsDialog(tab, [selectKept](RaceAdditionalParamsDialog *d) {
        selectKept(d);
        in<QPlainTextEdit>(d, "teScript")->setPlainText("var assignedPoints=[5,3];");
        // Adding moves the selection: the edited script goes to the scheme left.
        in<QPushButton>(d, "pbAddScheme")->click();
        in<QPushButton>(d, "pbSaveSchemes")->click();
        clickButton(d, QDialogButtonBox::Cancel);
    });
    // Ids from kept on cover the edited scheme and the new one. ifnull is needed because in SQL a
    // null script would turn the whole joined line into null.
    QCOMPARE(RaceTest::sqlite(QStringLiteral("SELECT name||'|'||ifnull(script,'') FROM points_schemes WHERE id>=%1 "
                                             "ORDER BY id;").arg(kept)),
             QStringLiteral("Кубок|var assignedPoints=[5,3];\nНовая схема|"));
    QVERIFY(!race->getPointsSchemes().contains(-1));
    QCOMPARE(race->getPointsSchemes().size(), before + 1);
    auto *chooser = tab.child<QComboBox>("cbRacePointsSchemes");
    // The chooser has one entry more than there are schemes: before + 1 schemes give before + 2
    // entries, and after the removal below before + 1.
    QCOMPARE(chooser->count(), before + 2);
    QCOMPARE(chooser->itemText(chooser->count() - 1), QStringLiteral("Новая схема"));

    withParamsDialog(tab, [selectKept](RaceAdditionalParamsDialog *d) {
        selectKept(d);
        QString question;
        answerNextMessage(&question, QMessageBox::Yes);
        // Removing takes effect once the question is confirmed. pbSaveSchemes is not pressed this
        // time, and Cancel does not bring the scheme back.
        in<QPushButton>(d, "pbRemoveScheme")->click();
        clickButton(d, QDialogButtonBox::Cancel);
    });
    QCOMPARE(RaceTest::sqlite(QStringLiteral("SELECT count(*) FROM points_schemes WHERE id=%1;").arg(kept)),
             QStringLiteral("0"));
    QCOMPARE(chooser->count(), before + 1);
    QCOMPARE(chooser->findData(kept), -1);
}

QTEST_MAIN(TestRaceParams)
#include "tst_raceparams.moc"
