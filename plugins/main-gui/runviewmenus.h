#ifndef RUNVIEWMENUS_H
#define RUNVIEWMENUS_H

#include <QJsonObject>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPoint>

#include <functional>

class QAction;
class QMenu;
class QTreeView;
class RunCommentsModel;
class RunPreparationTableModel;

namespace MainGui {
struct RunResultItem;
class RaceRunResultsModel;
class RunLogFilterProxy;
}

namespace Ui {
class MainWindow;
}

// The context menus of the run views (lap log, results and comments of the live run and of
// the loaded one) and the commands they send. It owns what each menu saw when it opened (the
// lap, the competitor, the row), so a command acts on that lap of that run even after the
// live log has moved on, and builds each menu from the run's data; the loaded log's Delete key
// sends the same lap command. The window stays the view: its form holds the menus' actions, its
// slots hand the clicks over, and the events leave through the window's sender.
class RunViewMenus : public QObject
{
    Q_OBJECT
public:
    // One of the two sets of run views the menus serve: the live run's or the loaded run's.
    struct RunSet
    {
        MainGui::RunLogFilterProxy *logProxy = nullptr;
        MainGui::RaceRunResultsModel *results = nullptr;
        RunCommentsModel *comments = nullptr;
        const QJsonObject *runInfo = nullptr;
        const QJsonObject *raceRecord = nullptr;
        bool *followNewestLap = nullptr;   // the live log's, stopped by a lap command
    };
    // The menus: lap log, results, comments, the pilot change of a lap, the pending change.
    struct Menus
    {
        QMenu *runLog = nullptr;
        QMenu *results = nullptr;
        QMenu *comments = nullptr;
        QMenu *changeRacer = nullptr;
        QMenu *pendingChange = nullptr;
    };
    using Sender = std::function<void(const QString &event, const QJsonObject &payload)>;

    // cars: the karts a switch of car offers (the run preparation's).
    RunViewMenus(Ui::MainWindow *form, const RunSet &live, const RunSet &loaded, const Menus &menus,
                 RunPreparationTableModel *cars, Sender send, QObject *parent = nullptr);
    ~RunViewMenus() override;

    // What a lap-log menu saw when it opened: its commands act on that lap of that run even
    // after the live log has moved on.
    struct MenuLap
    {
        bool opened = false;     // a menu of the set opened at least once
        bool hasLap = false;
        int lapId = -1;
        int flags = 0;
        qint64 timestamp = 0;
        qint64 runId = -1;
    };
    MenuLap currentMenuLap;
    MenuLap loadedMenuLap;
    QModelIndex currentLogMenuIndex;
    QModelIndex loadedLogMenuIndex;
    int currentMenuCompetitorId = -1;
    int loadedMenuCompetitorId = -1;
    QAction *pilotSubmenuEntry = nullptr;
    // The menus pop up unless a test asks them only to be built.
    bool popupMenus = true;

    void showRunLogMenu(const QPoint &pos, QTreeView *view);
    void showResultsMenu(const QPoint &pos, QTreeView *view);
    void showCommentsMenu(const QPoint &pos, QTreeView *view);
    const MenuLap &menuLap(bool current) const { return current ? currentMenuLap : loadedMenuLap; }
    // The team's other pilots, each a choice of the menu that carries the change: the pilot, the
    // team and what the menu adds (the run, the lap). The pit lane's menu offers the same.
    static void addPilotChoices(QMenu *menu, const QJsonObject &raceRecord, int teamId, int pilotNow,
                                const QJsonObject &extra);

    // The commands of the menus' actions.
    void lapMenuCommand(QAction *action, const QString &event);
    void filterByCompetitor();
    void cancelFilterByCompetitor();
    void fixRun();
    void sendRemoveCommand(QAction *action, bool markRemoved);
    // The results menu's kart: another one chosen in a dialog, or a complaint about it.
    void switchCar();
    void carComplain();
    // A key on the loaded log: Delete marks the current lap deleted, or takes the mark off.
    void loadedLogKey(int key);
    void addComment();
    void addCommentTo(QTreeView *view);
    void deleteComment();

private:
    QJsonObject carObject(const QJsonObject &info, const MainGui::RunResultItem &record) const;
    const RunSet &runSet(bool current) const { return current ? live : loaded; }

    Ui::MainWindow *ui;
    RunSet live;
    RunSet loaded;
    Menus menus;
    RunPreparationTableModel *cars;
    Sender send;
    QList<QAction *> runLogActions;
};

#endif // RUNVIEWMENUS_H
