#ifndef DESKQUEUEOPERATOR_H
#define DESKQUEUEOPERATOR_H

#include <QJsonArray>
#include <QMenu>
#include <QObject>

class ClientsCheckInList;
class DeskRunQueue;
class PricesModel;
class QAction;
class QEditableTreeView;
class QItemSelection;
class QModelIndex;
class QPoint;
class QRunQueueListWidget;
class QWidget;
class TicketPrompts;

// The widgets of the desk form the cashier's queue actions work on.
struct DeskQueueOperatorView
{
    QRunQueueListWidget *queue = nullptr;
    QRunQueueListWidget *history = nullptr;
    QEditableTreeView *checkIn = nullptr;
    QAction *printTicket = nullptr;
    QAction *removeFromRun = nullptr;
    QAction *removeRun = nullptr;
    QAction *renameRun = nullptr;
    QAction *refundTicket = nullptr;
    QAction *renumberRuns = nullptr;
};

// The cashier's own work on the run queue: seating the chosen registrations, adding, removing,
// renaming and renumbering runs, taking a racer out, giving a racer a kart, clearing the history,
// and the queue's context menu with its kart menu, which it owns. What the queue does with a run
// is DeskRunQueue's; this class only turns the operator's choices (and their confirmations) into
// those calls, so a change to a menu or to what an action asks stays here.
class DeskQueueOperator : public QObject
{
    Q_OBJECT
public:
    DeskQueueOperator(DeskRunQueue *queue, ClientsCheckInList *checkIn, PricesModel *prices, QWidget *dialogParent);

    // Wires the lists and builds the first menu; set once the form is laid out.
    void setView(const DeskQueueOperatorView &view);
    void setPrompts(TicketPrompts *prompts) { m_prompts = prompts; }

    QMenu *runsMenu() { return &m_runsMenu; }
    QMenu *carMenu() { return &m_carMenu; }

    // Registrations into runs.
    void moveSelectedToRuns();
    void itemsDroppedToRun(const QJsonArray &jsonList, const QObject *target);

    // Runs.
    void addRunsByDialog();
    void removeSelectedRuns();
    void renameSelectedRun();
    void renumberRuns(int fromRow, int start);
    void renumberFromCurrent();
    void removeSelectedRacer();
    void assignCarToRacer(QAction *action);
    void clearHistory();

    void buildRunsMenu();
    void showRunsMenu(const QPoint &pos);

private:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void rowsMoved();

    DeskRunQueue *m_queue;
    ClientsCheckInList *m_checkIn;
    PricesModel *m_prices;
    QWidget *m_dialogParent;
    TicketPrompts *m_prompts = nullptr;
    DeskQueueOperatorView m_view;
    QMenu m_runsMenu;
    QMenu m_carMenu;
};

#endif // DESKQUEUEOPERATOR_H
