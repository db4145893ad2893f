#ifndef MAINWINDOWPRINTING_H
#define MAINWINDOWPRINTING_H

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>

class QEvent;
class QWidget;
class RunCommentsModel;

namespace MainGui {
class PrintPreprocessor;
class RaceRunResultsModel;
class RunLogFilterProxy;
class TopTodayResultsModel;
}

namespace Ui {
class MainWindow;
}

// The main window's printing of a run's results: it owns the two print workers (the live run's
// and the loaded run's, each a thread of its own so a long print never stalls the window), the
// keys held when a print button was pressed (Ctrl: preview) and whether a print came from the
// button or from the menu. It hands a worker copies of the run's laps, results, comments and the
// best-of lists, and refuses, with a notice, while a worker is still busy; the window only says
// which run and keeps the data.
class MainWindowPrinting : public QObject
{
    Q_OBJECT
public:
    // What one run set prints from: the window's own models and data, read at each print.
    struct RunSource
    {
        MainGui::RaceRunResultsModel *results = nullptr;
        MainGui::RunLogFilterProxy *logProxy = nullptr;
        RunCommentsModel *comments = nullptr;
        const QJsonObject *runInfo = nullptr;
        const QJsonArray *resultRows = nullptr;
        const QJsonObject *pilotsMap = nullptr;
        const QJsonObject *teamsMap = nullptr;
    };
    // The best results of the day, the week and the month, printed with every run.
    struct TopLists
    {
        MainGui::TopTodayResultsModel *day = nullptr;
        MainGui::TopTodayResultsModel *week = nullptr;
        MainGui::TopTodayResultsModel *month = nullptr;
    };

    // window: the parent of the busy notice.
    explicit MainWindowPrinting(QWidget *window);
    ~MainWindowPrinting() override;

    // The form's print buttons and options, and the data the runs print from; set once the
    // window is laid out.
    void setView(Ui::MainWindow *form, const RunSource &live, const RunSource &archive, const TopLists &tops);

    MainGui::PrintPreprocessor *currentWorker() const { return m_current; }
    MainGui::PrintPreprocessor *archiveWorker() const { return m_archive; }
    // A pass reads only its own copies, but it must end before the window goes.
    void waitForWorkers();

    // Keyboard modifiers held when a print button was last pressed.
    int printModifiers = 0;
    // A mouse press on a print button: its modifiers are kept for the print that follows.
    void buttonPressed(QObject *watched, QEvent *event);

    void printRun(bool archive);
    // The menu's and F8's print of the live run; a click of the button prints through its own
    // handler and only the notice is sent then (the caller sends it).
    void printFromMenu();

private:
    QWidget *m_window;
    Ui::MainWindow *ui = nullptr;
    RunSource m_live;
    RunSource m_loaded;
    TopLists m_tops;
    MainGui::PrintPreprocessor *m_archive = nullptr;
    MainGui::PrintPreprocessor *m_current = nullptr;
    bool m_printingFromButton = false;
};

#endif // MAINWINDOWPRINTING_H
