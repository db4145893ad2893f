// The race tab's context menus.
#include "racemenus.h"
#include "ui_racemanagerform.h"

#include "vexorace.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// The actions belong to the form, so the value stays on them after the menu closes, until the next
// opening overwrites it. A slot reads it back through sender().
void fillWithData(QMenu *menu, int data)
{
    for (QAction *a : menu->actions())
        a->setData(data);
}

} // namespace

// These three menus are freed by the form as its children; the other four are plain members and go
// with this object.
RaceMenus::RaceMenus(QWidget *form)
    : mCommentsMenu(new QMenu(form))
    , mTeamsSelectMenu(new QMenu(form))
    , mGroupsSelectMenu(new QMenu(form))
{
    mTeamsSelectMenu->setObjectName(QStringLiteral("teamsSelectMenu"));
    mGroupsSelectMenu->setObjectName(QStringLiteral("groupsSelectMenu"));
}

// To be called once: a second call would add the separators again.
void RaceMenus::build(Ui::RaceManagerForm *ui)
{
    mRacersMenu.addAction(ui->actionAddRacer);
    mRacersMenu.addAction(ui->actionAddFromDatabase);
    mRacersMenu.addAction(ui->actionRemoveRacers);
    mRacersMenu.addSeparator();
    mRacersMenu.addAction(ui->actionDistributeToRuns);
    mRacersMenu.addSeparator();
    mTeamsSelectMenu->setTitle(QCoreApplication::translate("RaceManagerForm", "Команда"));
    mGroupsSelectMenu->setTitle(QCoreApplication::translate("RaceManagerForm", "Группа"));
    // The two choosers are still empty here; popupRacers fills them each time the menu opens.
    mRacersMenu.addMenu(mTeamsSelectMenu);
    mRacersMenu.addMenu(mGroupsSelectMenu);
    mRacersMenu.addSeparator();
    mRacersMenu.addAction(ui->actionInsertRacersList);

    mTeamsMenu.addAction(ui->actionAddTeam);
    mTeamsMenu.addAction(ui->actionRemoveTeams);
    mTeamsMenu.addSeparator();
    mTeamsMenu.addAction(ui->actionInsertTeamsList);
    mRunsMenu.addActions({ui->actionAddRun, ui->actionRemoveRun, ui->actionAssignPoints, ui->actionResetPoints,
                          ui->actionAssignAllPoints, ui->actionResetAllPoints});
    // The delete action is not added here, since popupComments puts it in or takes it out by what
    // is under the cursor.
    mCommentsMenu->addAction(ui->actionAddComment);
    mPresetMenu.addActions({ui->actionDeletePreset, ui->actionResetSeatItem, ui->actionResetSeats,
                            ui->actionRemoveEmptySeats});
}

void RaceMenus::popupRacers(const VexoRace &race, const QPoint &globalPos)
{
    // Rebuilt at each opening, so teams added or renamed since show up. clear() also deletes the
    // old entries, which the menu owns, so no pointer to one may be kept.
    mTeamsSelectMenu->clear();
    for (const QJsonValue &v : race.getTeams()) {
        const QJsonObject team = v.toObject();
        const int teamId = team.value(QStringLiteral("teamId")).toInt(-1);
        mTeamsSelectMenu->addAction(race.getTeamName(teamId))->setData(teamId);
    }
    // Carries -1, the value a team without an id would also get, so a slot can tell it from a real
    // team.
    mTeamsSelectMenu->addAction(QStringLiteral("--"))->setData(-1);
    mGroupsSelectMenu->clear();
    for (const QJsonValue &v : race.getGroups()) {
        const QJsonObject group = v.toObject();
        mGroupsSelectMenu->addAction(group.value(QStringLiteral("name")).toString())
            ->setData(group.value(QStringLiteral("id")).toInt(-1));
    }
    mGroupsSelectMenu->addAction(QStringLiteral("--"))->setData(-1);
    mRacersMenu.popup(globalPos);
}

void RaceMenus::clearChoosers()
{
    mTeamsSelectMenu->clear();
    mGroupsSelectMenu->clear();
}

void RaceMenus::popupTeams(const QPoint &globalPos)
{
    mTeamsMenu.popup(globalPos);
}

void RaceMenus::popupRuns(int raceRunId, const QPoint &globalPos)
{
    // Set before popup(), which returns at once; the chosen slot runs later and finds the run id
    // only on its action.
    fillWithData(&mRunsMenu, raceRunId);
    mRunsMenu.popup(globalPos);
}

void RaceMenus::popupSeats(int raceRunId, const QPoint &globalPos)
{
    fillWithData(&mPresetMenu, raceRunId);
    mPresetMenu.popup(globalPos);
}

void RaceMenus::popupComments(QAction *deleteComment, bool onComment, bool onRow, const QPoint &globalPos)
{
    // An action already in the menu is moved, not doubled, so opening on several comments in a row
    // still shows one delete entry. Removing it does not delete it.
    if (onComment)
        mCommentsMenu->addAction(deleteComment);
    else if (!onRow)
        mCommentsMenu->removeAction(deleteComment);
    mCommentsMenu->popup(globalPos);
}
