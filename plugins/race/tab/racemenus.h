#ifndef RACEMENUS_H
#define RACEMENUS_H

#include <QMenu>
#include <QPoint>

class QWidget;
class VexoRace;

namespace Ui {
class RaceManagerForm;
}

// The race tab's context menus: racers (with the team and group choosers), teams, runs, a run's
// seats and its comments. It owns the menus and what each carries when it opens (the run
// under the cursor, the teams and groups of the race); the actions stay the form's, from its
// .ui, and so do their slots. The choosers and the comments menu are children of the form, so
// its slots find them by name.
class RaceMenus
{
public:
    explicit RaceMenus(QWidget *form);

    // The actions of the form put into the menus; called once its .ui is set up.
    void build(Ui::RaceManagerForm *ui);

    void popupRacers(const VexoRace &race, const QPoint &globalPos);
    // The team and group choosers emptied, as a race closes.
    void clearChoosers();
    void popupTeams(const QPoint &globalPos);
    // Every action of the menu carries the run (or -1).
    void popupRuns(int raceRunId, const QPoint &globalPos);
    void popupSeats(int raceRunId, const QPoint &globalPos);
    // The delete entry shows on a comment, and leaves over empty space.
    void popupComments(QAction *deleteComment, bool onComment, bool onRow, const QPoint &globalPos);

private:
    QMenu *mCommentsMenu;
    QMenu *mTeamsSelectMenu;
    QMenu *mGroupsSelectMenu;
    QMenu mRacersMenu;
    QMenu mTeamsMenu;
    QMenu mRunsMenu;
    QMenu mPresetMenu;
};

#endif // RACEMENUS_H
