/*
 * Drives the pit manager form as a user and a race feed would, and checks what its two tables
 * hold, paint and emit. The pilots table is fed by setPilotsList and setIntervalsReport, the teams
 * table by setRunResults; the tests then read the models directly, click in the views or look at
 * grabbed pixels. Qt Test calls init before and cleanup after each test, so every test starts from
 * an empty, visible form. Both models are watched by item model testers throughout, so a change
 * that breaks the model contract fails the test that caused it. Requests from the user are
 * observed as signals carrying a JSON object.
 */
#include "pitmanagerform.h"
#include "racepartstest.h"
#include "textfit.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

namespace {

// An empty pilotsTotal leaves the key out altogether, so a report can name a team without saying
// anything about its pilots.
QJsonObject team(int id, const QString &num, const QString &name, const QJsonArray &pilotsTotal = {})
{
    QJsonObject o{{"competitorId", id}, {"num", num}, {"teamName", name}};
    if (!pilotsTotal.isEmpty())
        o.insert("pilotsTotal", pilotsTotal);
    return o;
}

// A teamId of -1 stands for a pilot without a team; such a pilot gets no row in the table.
QJsonObject pilot(int teamId, int pilotId, const QString &name)
{
    return QJsonObject{{"teamId", teamId}, {"pilotId", pilotId}, {"name", name}};
}

// -1 for state or transponderId leaves that key out instead of sending -1. The name is derived
// from the id, so id 1000002 becomes "Team 1000002", which the removal test looks for.
QJsonObject result(int id, const QString &num, int state, int transponderId = -1)
{
    QJsonObject o{{"competitorId", id}, {"num", num}, {"name", QStringLiteral("Team %1").arg(id)}};
    if (state != -1)
        o.insert("state", state);
    if (transponderId != -1)
        o.insert("transponderId", transponderId);
    return o;
}

// "competitorId/pilotId:num:team:pilot" per row, so a whole table compares at once.
QStringList pilotRows(const PitManagerPilotsModel &m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) {
        const PitManagerPilotItem it = m.item(r);
        // The ids fill %1 and %2 first; the three texts then go in with one call, so a percent
        // sign inside a name is not taken for a placeholder. Number and team name are filled only
        // on a team's first row, hence "1000001/5:::Boris" for its second pilot.
        out << QStringLiteral("%1/%2:%3:%4:%5").arg(it.competitorId).arg(it.pilotId).arg(it.num, it.teamName, it.pilotName);
    }
    return out;
}

// Finds a pilot by id because his row shifts whenever a list or report reorders the table. Gives
// -1 when he has no row, which the removal test relies on.
int rowOf(const PitManagerPilotsModel &m, int pilotId)
{
    for (int r = 0; r < m.rowCount(); ++r) {
        if (m.item(r).pilotId == pilotId)
            return r;
    }
    return -1;
}

} // namespace

// Qt Test runs the private slots as tests, except init, cleanup and those ending in _data, which
// supply the rows for the test of the same name. The private members are the fixture those tests
// share.
class TestPitManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pilots_orderedByNumberThenCompetitorWithUnreportedTeamsFirst();
    void pilots_marksFollowTheLatestReportNamingTheTeam();
    void pilots_listChangesMoveAndDropPilots();
    void pilots_racersSeatedOnTheirOwnShowTheirTeamAndName();
    void pilots_doubleClickOnMarkColumnsAsksForAChange_data();
    void pilots_doubleClickOnMarkColumnsAsksForAChange();
    void pilots_delegatePaintsMarkAndTeamSeparator();

    void teams_sortedByLeadingNumberThenCompetitor();
    void teams_clickCountsOnlyWhenPressedAndReleasedOnOneButton();
    void teams_activeButtonIsGreenInertAndNeverSunken();

    void form_removeAndClearReachBothTables();

    void form_showsWholeTexts_data();
    void form_showsWholeTexts();

private:
    // Created anew by init and deleted by cleanup; the two views below are its children and go
    // with it.
    PitManagerForm *form = nullptr;
    QTreeView *tvTeams = nullptr;
    QTreeView *tvPilots = nullptr;
    // The testers only refer to the form's models, so they must not outlive the form.
    QAbstractItemModelTester *teamsTester = nullptr;
    QAbstractItemModelTester *pilotsTester = nullptr;

    // Shared starting data for most pilot tests: six rows in four teams, with the teams out of
    // order and two of them on the same number.
    void fillFourTeams();
    QPoint cellCenter(QTreeView *view, int row, int column) const
    {
        // Columns take their text's width: in a narrow window the cell may first need scrolling to.
        view->scrollTo(view->model()->index(row, column));
        // Measured only after the scroll, in viewport coordinates. A later scroll of the same view
        // makes an earlier result stale, so tests ask again for each mouse event.
        return view->visualRect(view->model()->index(row, column)).center();
    }
};

void TestPitManager::init()
{
    form = new PitManagerForm;
    tvTeams = form->findChild<QTreeView *>("tvTeams");
    tvPilots = form->findChild<QTreeView *>("tvPilots");
    // A failure here leaves init, and Qt Test then skips the test itself, so the tests use both
    // pointers unchecked.
    QVERIFY(tvTeams && tvPilots);
    // Attached while the models are still empty, so every insertion, move and removal a test
    // causes is checked. The QtTest mode turns a broken rule into a test failure.
    teamsTester = new QAbstractItemModelTester(&form->teamsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    pilotsTester = new QAbstractItemModelTester(&form->pilotsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // A fixed size keeps the cell geometry the same for each test.
    form->resize(620, 562);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
}

void TestPitManager::cleanup()
{
    // The testers go before the form because the form owns the models they watch.
    delete teamsTester;
    delete pilotsTester;
    delete form;
    form = nullptr;
}

void TestPitManager::fillFourTeams()
{
    // Pilot 10 has no team and gets no row. Team 1000004 occurs only here and never in the report
    // below, so it has neither number nor name.
    form->setPilotsList({pilot(1000001, 5, "Boris"), pilot(1000001, 6, "Anna"), pilot(1000002, 7, "Petr"),
                         pilot(1000003, 8, "Oleg"), pilot(1000004, 9, "Ivan"), pilot(-1, 10, "Solo")});
    // Teams 1000002 and 1000003 both have number 12, so only the competitor id can order them.
    // Pilot 11 is missing from the list above and enters the table through this report.
    form->setIntervalsReport({team(1000003, "12", "Gamma"), team(1000001, "7", "Alpha"),
                              team(1000002, "12", "Beta", {QJsonObject{{"pilotId", 11}}})});
}

void TestPitManager::pilots_orderedByNumberThenCompetitorWithUnreportedTeamsFirst()
{
    fillFourTeams();
    // 1000004 is known only from the pilot list (number value -1): first, without a separator.
    // Pilot 11 is named only in "pilotsTotal": an empty name sorts first in its team.
    QCOMPARE(pilotRows(form->pilotsModel()),
             QStringList({"1000004/9:::Ivan", "1000001/6:7:Alpha:Anna", "1000001/5:::Boris",
                          "1000002/11:12:Beta:", "1000002/7:::Petr", "1000003/8:12:Gamma:Oleg"}));
    const PitManagerPilotsModel &m = form->pilotsModel();
    // The first column counts rows from one: row 3 shows 4.
    QCOMPARE(m.index(3, 0).data().toInt(), 4);
    QCOMPARE(m.index(1, m.columnOf("NUM")).data().toString(), QString("7"));
    // 132 is Qt::AlignCenter, that is AlignHCenter (4) plus AlignVCenter (128).
    QCOMPARE(m.index(1, m.columnOf("NUM")).data(Qt::TextAlignmentRole).toInt(), 132);
    QCOMPARE(m.headerData(m.columnOf("NEXTPILOT"), Qt::Horizontal).toString(), QString("Следующий"));
    RacePartsTest::saveScreenshot(form, "PitManagerForm");
}

void TestPitManager::pilots_marksFollowTheLatestReportNamingTheTeam()
{
    fillFourTeams();
    const PitManagerPilotsModel &m = form->pilotsModel();
    const int cur = m.columnOf("CURRENTPILOT");
    const int next = m.columnOf("NEXTPILOT");
    // Pilot 5 has a null currentSession and must still be marked: the presence of the key counts,
    // not its value. Each pilot is then checked in both columns, so a mark that spills into the
    // other column is caught.
    form->setIntervalsReport({team(1000001, "7", "Alpha",
                                   {QJsonObject{{"pilotId", 5}, {"currentSession", QJsonValue()}},
                                    QJsonObject{{"pilotId", 6}, {"pendingChange", true}}})});
    QCOMPARE(m.index(rowOf(m, 5), cur).data(Qt::UserRole).toBool(), true);
    QCOMPARE(m.index(rowOf(m, 5), next).data(Qt::UserRole).toBool(), false);
    QCOMPARE(m.index(rowOf(m, 6), next).data(Qt::UserRole).toBool(), true);
    QCOMPARE(m.index(rowOf(m, 6), cur).data(Qt::UserRole).toBool(), false);

    // A report that does not name the team keeps its marks.
    form->setIntervalsReport({team(1000002, "12", "Beta")});
    QCOMPARE(m.index(rowOf(m, 5), cur).data(Qt::UserRole).toBool(), true);
    QCOMPARE(m.index(rowOf(m, 6), next).data(Qt::UserRole).toBool(), true);

    // One naming it without those keys clears both.
    form->setIntervalsReport({team(1000001, "7", "Alpha")});
    QCOMPARE(m.index(rowOf(m, 5), cur).data(Qt::UserRole).toBool(), false);
    QCOMPARE(m.index(rowOf(m, 6), next).data(Qt::UserRole).toBool(), false);
}

void TestPitManager::pilots_listChangesMoveAndDropPilots()
{
    fillFourTeams();
    // Number and team name come from the earlier report and must survive a new pilot list. Pilot 6
    // sorts before pilot 8 by name, so she becomes the first row of team 1000003 and takes over
    // its number and name.
    PitManagerPilotsModel &m = form->pilotsModel();
    // Anna moves from Alpha to Gamma.
    form->setPilotsList({pilot(1000001, 5, "Boris"), pilot(1000003, 6, "Anna"), pilot(1000002, 7, "Petr"),
                         pilot(1000003, 8, "Oleg"), pilot(1000004, 9, "Ivan")});
    // Pilot 11 came only from the report and is not in the list: the list drops him too.
    QCOMPARE(pilotRows(m), QStringList({"1000004/9:::Ivan", "1000001/5:7:Alpha:Boris", "1000002/7:12:Beta:Petr",
                                        "1000003/6:12:Gamma:Anna", "1000003/8:::Oleg"}));

    // Pilots 5 and 6 lose their team and the others are no longer listed, so no row is left.
    form->setPilotsList({pilot(-1, 5, "Boris"), pilot(-1, 6, "Anna")});
    QCOMPARE(m.rowCount(), 0);
}

// A race with teams whose run seats racers one by one: each racer is a competitor of the run
// under his own id, on his kart's number; the team column names his team.
void TestPitManager::pilots_racersSeatedOnTheirOwnShowTheirTeamAndName()
{
    // Unlike pilot(), these entries carry a team name, which the table can show before any report
    // has come.
    auto listed = [](int teamId, const QString &teamName, int pilotId, const QString &name) {
        return QJsonObject{{"teamId", teamId}, {"teamName", teamName}, {"pilotId", pilotId}, {"name", name}};
    };
    // Ids start at 0 here, so 0 is a real pilot and competitor id and must not be treated as
    // "none".
    form->setPilotsList({listed(1000000, "Ракета", 0, "Орлов Иван"), listed(1000001, "Комета", 1, "Белова Мария"),
                         listed(1000000, "Ракета", 2, "Соколов Павел"), listed(1000001, "Комета", 3, "Зайцева Ольга")});
    const PitManagerPilotsModel &m = form->pilotsModel();
    // Before the run: the teams with their names.
    QCOMPARE(pilotRows(m), QStringList({"1000000/0::Ракета:Орлов Иван", "1000000/2:::Соколов Павел",
                                        "1000001/1::Комета:Белова Мария", "1000001/3:::Зайцева Ольга"}));
    // The run's report names each racer as the run does (the team name it knows is the racer's).
    form->setIntervalsReport({team(2, "1", "Соколов Павел", {QJsonObject{{"pilotId", 2}, {"currentSession", 1}}}),
                              team(1, "2", "Белова Мария", {QJsonObject{{"pilotId", 1}, {"currentSession", 1}}}),
                              team(0, "3", "Орлов Иван", {QJsonObject{{"pilotId", 0}, {"currentSession", 1}}})});
    // Racers 2, 1 and 0 now stand under their own ids, ordered by kart number 1, 2, 3, while the
    // team column keeps the name from the pilot list, not the one in the report. Racer 3 is not in
    // the report: he stays under team 1000001, has no number and so sorts first, and as the team's
    // first row now shows its name.
    QCOMPARE(pilotRows(m), QStringList({"1000001/3::Комета:Зайцева Ольга", "2/2:1:Ракета:Соколов Павел",
                                        "1/1:2:Комета:Белова Мария", "0/0:3:Ракета:Орлов Иван"}));
    QCOMPARE(m.index(rowOf(m, 2), m.columnOf("CURRENTPILOT")).data(Qt::UserRole).toBool(), true);
}

void TestPitManager::pilots_doubleClickOnMarkColumnsAsksForAChange_data()
{
    // The values in each row below must follow this order of columns. An empty expectedSignal
    // means that neither signal may come.
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<QString>("expectedSignal");
    QTest::newRow("next") << "NEXTPILOT" << false << true << "pending";
    // A mark already set does not block the request: the marked rows expect the same signal as the
    // unmarked ones.
    QTest::newRow("next, marked") << "NEXTPILOT" << true << true << "pending";
    QTest::newRow("current") << "CURRENTPILOT" << false << true << "current";
    QTest::newRow("current, marked") << "CURRENTPILOT" << true << true << "current";
    QTest::newRow("pilot name") << "PILOTNAME" << false << true << "";
    QTest::newRow("single click on next") << "NEXTPILOT" << false << false << "";
}

void TestPitManager::pilots_doubleClickOnMarkColumnsAsksForAChange()
{
    QFETCH(QString, column);
    QFETCH(bool, marked);
    QFETCH(bool, doubleClick);
    QFETCH(QString, expectedSignal);

    fillFourTeams();
    if (marked) {
        // Sets both marks on pilot 6, so the same report serves whichever mark column the row
        // clicks.
        form->setIntervalsReport({team(1000001, "7", "Alpha",
                                       {QJsonObject{{"pilotId", 6}, {"pendingChange", true}, {"currentSession", 1}}})});
    }
    // The spies start after the data is loaded, so they count only what the click causes.
    QSignalSpy pending(form, &PitManagerForm::pendingChangeClicked);
    QSignalSpy current(form, &PitManagerForm::currentChangeClicked);
    const PitManagerPilotsModel &m = form->pilotsModel();
    // Looked up after the report, since a report may change rows and column widths.
    const QPoint pos = cellCenter(tvPilots, rowOf(m, 6), m.columnOf(column));
    if (doubleClick)
        QTest::mouseDClick(tvPilots->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
    else
        QTest::mouseClick(tvPilots->viewport(), Qt::LeftButton, Qt::NoModifier, pos);

    if (expectedSignal == "pending") {
        QCOMPARE(pending.size(), 1);
        QCOMPARE(current.size(), 0);
        // The whole object is compared, so a missing or an additional key fails as well. The
        // request for the current pilot also carries lapId, here -1.
        QCOMPARE(pending.at(0).at(0).toJsonObject(), (QJsonObject{{"competitorId", 1000001}, {"pilotId", 6}}));
    } else if (expectedSignal == "current") {
        QCOMPARE(current.size(), 1);
        QCOMPARE(pending.size(), 0);
        QCOMPARE(current.at(0).at(0).toJsonObject(),
                 (QJsonObject{{"competitorId", 1000001}, {"pilotId", 6}, {"lapId", -1}}));
    } else {
        QCOMPARE(pending.size(), 0);
        QCOMPARE(current.size(), 0);
    }
}

void TestPitManager::pilots_delegatePaintsMarkAndTeamSeparator()
{
    fillFourTeams();
    form->setIntervalsReport({team(1000001, "7", "Alpha", {QJsonObject{{"pilotId", 6}, {"currentSession", 1}}})});
    const PitManagerPilotsModel &m = form->pilotsModel();
    // Pilot 6 is the first row of team 1000001 and has team 1000004 above, so a separator belongs
    // on the top edge of this row.
    const int row = rowOf(m, 6);
    const QRect cell = tvPilots->visualRect(m.index(row, m.columnOf("CURRENTPILOT")));
    // The viewport is grabbed, not the view, because visualRect gives viewport coordinates; they
    // serve as pixel positions at a device pixel ratio of 1.
    const QImage image = tvPilots->viewport()->grab().toImage();
    // The check mark: a green disc in the middle of the cell.
    const QColor mid = image.pixelColor(cell.center().x(), cell.center().y() + cell.height() / 4);
    // Sampled a quarter of the cell height below the centre, 8 pixels for a cell 32 high. White or
    // grey has equal green and red and fails; a colour such as (40, 160, 60) passes with a lead of
    // 120.
    QVERIFY2(mid.green() > mid.red() + 60, qPrintable(mid.name()));
    // Team separator: black line on the top edge of a team's first row, none above a second pilot.
    const QRect first = tvPilots->visualRect(m.index(row, m.columnOf("PILOTNAME")));
    QCOMPARE(image.pixelColor(first.center().x(), first.top()), QColor(Qt::black));
    const QRect second = tvPilots->visualRect(m.index(rowOf(m, 5), m.columnOf("PILOTNAME")));
    QVERIFY(image.pixelColor(second.center().x(), second.top()) != QColor(Qt::black));
}

void TestPitManager::teams_sortedByLeadingNumberThenCompetitor()
{
    // "A1" and the empty number have no leading number, so both sort first, and id 30 goes before
    // 50. "2" before "10" shows that numbers compare by value, not as text. The entry without a
    // competitorId gets no row.
    form->setRunResults({result(40, "10", 2), result(30, "A1", 2), result(20, "2", 2), result(50, "", 2),
                         QJsonObject{{"num", "1"}, {"name", "no id"}}});
    const PitManagerTeamsModel &m = form->teamsModel();
    QStringList nums;
    for (int r = 0; r < m.rowCount(); ++r)
        nums << m.index(r, m.columnOf("NUM")).data().toString();
    QCOMPARE(nums, QStringList({"A1", "", "2", "10"}));
    QCOMPARE(m.index(0, 0).data(Qt::SizeHintRole).toSize(), QSize(40, 32));
    // Every result above was given state 2, the value read back here.
    QCOMPARE(m.index(0, m.columnOf("NAME")).data(Qt::UserRole + 1).toInt(), 2);
}

void TestPitManager::teams_clickCountsOnlyWhenPressedAndReleasedOnOneButton()
{
    // "7" sorts before "12", so 1000001 is row 0 and 1000002 is row 1. Only the second has a
    // transponder.
    form->setRunResults({result(1000001, "7", 2), result(1000002, "12", 6, 4711)});
    const PitManagerTeamsModel &m = form->teamsModel();
    const int in = m.columnOf("PITINBUTTON");
    const int out = m.columnOf("PITOUTBUTTON");
    // One spy serves the whole test, so the sizes below add up from step to step.
    QSignalSpy spy(form, &PitManagerForm::manualPitClicked);
    QWidget *vp = tvTeams->viewport();

    // Press on PIT-IN, move off the cell, release elsewhere.
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, cellCenter(tvTeams, 0, in));
    // The left button is passed along, so the view sees a drag and not a plain hover.
    RacePartsTest::moveMouse(vp, cellCenter(tvTeams, 0, 2), Qt::LeftButton);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, cellCenter(tvTeams, 0, 2));
    QCOMPARE(spy.size(), 0);

    // Press on PIT-IN, release on PIT-OUT of the same row.
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, cellCenter(tvTeams, 0, in));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, cellCenter(tvTeams, 0, out));
    QCOMPARE(spy.size(), 0);

    // Press and release on NAME.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, cellCenter(tvTeams, 0, 2));
    QCOMPARE(spy.size(), 0);

    // A whole click on PIT-OUT of a competitor on track without a transponder.
    RacePartsTest::moveMouse(vp, cellCenter(tvTeams, 0, out));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, cellCenter(tvTeams, 0, out));
    QCOMPARE(spy.size(), 1);
    // Without a transponder the request still has the key, with -1.
    QCOMPARE(spy.at(0).at(0).toJsonObject(),
             (QJsonObject{{"competitorId", 1000001}, {"pit_command", "pit_out"}, {"transponderId", -1}}));

    // A repaint between press and release (the press selects the row) keeps the press.
    RacePartsTest::moveMouse(vp, cellCenter(tvTeams, 1, out));
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, cellCenter(tvTeams, 1, out));
    // repaint() paints at once, whereas update() would only queue it, so the painting surely falls
    // between press and release.
    vp->repaint();
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, cellCenter(tvTeams, 1, out));
    QCOMPARE(spy.size(), 2);
    // Drops the signal just counted, so the size is 1 again and the next one lands at index 1.
    spy.removeLast();

    // PIT-IN of a competitor already in the pit lane emits nothing; its PIT-OUT does.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, cellCenter(tvTeams, 1, in));
    QCOMPARE(spy.size(), 1);
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, cellCenter(tvTeams, 1, out));
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).toJsonObject(),
             (QJsonObject{{"competitorId", 1000002}, {"pit_command", "pit_out"}, {"transponderId", 4711}}));
}

void TestPitManager::teams_activeButtonIsGreenInertAndNeverSunken()
{
    // State 7 makes PIT-OUT the active button in row 0; with state 2 it stays idle in row 1.
    form->setRunResults({result(1000001, "7", 7), result(1000002, "8", 2)});
    const PitManagerTeamsModel &m = form->teamsModel();
    const int out = m.columnOf("PITOUTBUTTON");
    QWidget *vp = tvTeams->viewport();
    QSignalSpy spy(form, &PitManagerForm::manualPitClicked);

    const QRect active = tvTeams->visualRect(m.index(0, out));
    const QRect idle = tvTeams->visualRect(m.index(1, out));
    QImage image = vp->grab().toImage();
    const QColor green = image.pixelColor(active.left() + 6, active.center().y());
    // Green must lead both red and blue by more than 50, so a grey or white button face does not
    // pass.
    QVERIFY2(green.green() > green.red() + 50 && green.green() > green.blue() + 50, qPrintable(green.name()));
    const QColor plain = image.pixelColor(idle.left() + 6, idle.center().y());
    QVERIFY2(!(plain.green() > plain.red() + 50), qPrintable(plain.name()));

    // Pressed with the pointer over it, the active button looks the same.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, tvTeams->visualRect(m.index(0, 2)).center());
    RacePartsTest::moveMouse(vp, active.center());
    // The row is already selected and the pointer already over the button, so neither selection
    // nor hover can make the two images differ; only the press is left.
    const QImage before = vp->grab().toImage().copy(active);
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, active.center());
    // The model does record the press, 2 while the button is held and 0 after release, although
    // the painting does not show it. Checking it proves the press reached the button, so the equal
    // images mean something.
    QCOMPARE(m.index(0, out).data(Qt::UserRole).toInt(), 2);
    QCOMPARE(vp->grab().toImage().copy(active), before);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, active.center());
    QCOMPARE(spy.size(), 0);
    QCOMPARE(m.index(0, out).data(Qt::UserRole).toInt(), 0);
}

void TestPitManager::form_removeAndClearReachBothTables()
{
    fillFourTeams();
    form->setRunResults({result(1000001, "7", 2), result(1000002, "12", 2), result(1000003, "12", 2)});
    // Pilots 7 and 11 both belong to 1000002, so the pilots table goes from six rows to four.
    form->removeCompetitors({1000002});
    QCOMPARE(form->teamsModel().rowCount(), 2);
    for (int r = 0; r < form->teamsModel().rowCount(); ++r)
        QVERIFY(form->teamsModel().index(r, 2).data().toString() != "Team 1000002");
    QCOMPARE(rowOf(form->pilotsModel(), 7), -1);
    QCOMPARE(rowOf(form->pilotsModel(), 11), -1);
    QCOMPARE(form->pilotsModel().rowCount(), 4);

    // An id without a row changes nothing.
    form->removeCompetitors({42});
    QCOMPARE(form->teamsModel().rowCount(), 2);

    form->clear();
    QCOMPARE(form->teamsModel().rowCount(), 0);
    QCOMPARE(form->pilotsModel().rowCount(), 0);
    // After clear, run results fill the teams table again but bring no pilots back.
    form->setRunResults({result(1000001, "7", 2)});
    QCOMPARE(form->teamsModel().rowCount(), 1);
    QCOMPARE(form->pilotsModel().rowCount(), 0);

    // Closing only hides it.
    form->close();
    // The form must still exist after close(): it is read here and deleted only in cleanup.
    QVERIFY(!form->isVisible());
    QCOMPARE(form->windowTitle(), QString("Пит менеджер"));
}

void TestPitManager::form_showsWholeTexts_data()
{
    TextFit::addFitRows();
}

// The pit manager on the smallest screen with teams of long names.
void TestPitManager::form_showsWholeTexts()
{
    TextFit::Row row;
    QVERIFY(row.ok());
    // A form of its own beside the fixture's, destroyed at the end of the test.
    PitManagerForm shown;
    shown.setPilotsList({pilot(1000001, 5, QStringLiteral("Константин Мещеряков")), pilot(1000002, 7, "Petr")});
    // The long text is used both as pilot name and as team name, next to a three-digit number, so
    // several columns need their full width at once.
    shown.setIntervalsReport({team(1000001, "888", QStringLiteral("Константин Мещеряков")), team(1000002, "12", "Beta")});
    const QStringList cut = TextFit::checkForm(&shown, QStringLiteral("PitManagerForm"), row);
    // An empty list means no text was cut; otherwise the list becomes the failure message.
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

// The class has Q_OBJECT but is declared in a .cpp, so the moc output must be included here, after
// the class.
QTEST_MAIN(TestPitManager)
#include "tst_pitmanager.moc"
