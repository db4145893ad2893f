#ifndef MAINWINDOWRUNCONTROL_H
#define MAINWINDOWRUNCONTROL_H

#include <QJsonObject>
#include <QObject>

#include <functional>

class QWidget;
class RunPreparationTableModel;

namespace MainGui {
class RunLogFilterProxy;
}

namespace Ui {
class MainWindow;
}

// The main window's run control panel: start, warm-up, finish and close of the live run, the
// automatic finish (by time or laps), waiting for the first passing, the track configuration and
// the run's names. It turns the panel's fields into the start and finish-parameter requests and
// sends them as the operator changes them; while a race tab is open a run starts only from the
// race's own panel. It keeps no state of its own beyond the panel, so a change to what a start
// request holds stays here; the window lays out the panel and hands the clicks over.
class MainWindowRunControl : public QObject
{
    Q_OBJECT
public:
    using Sender = std::function<void(const QString &event, const QJsonObject &payload)>;
    // A race tab is open: runs are then started from the race's panel.
    using RaceOpen = std::function<bool()>;

    // runInfo: the live run's information as the window last received it.
    MainWindowRunControl(Ui::MainWindow *form, MainGui::RunLogFilterProxy *liveLog,
                         RunPreparationTableModel *preparation, const QJsonObject *runInfo, RaceOpen raceOpen,
                         Sender send, QWidget *window);

    // F4, F5, F6 and Ctrl+B on the warm-up, start, finish and close buttons; again after any
    // change of their texts.
    void bindKeys();

    // The finish parameters of the panel; sent as "run_finish_params" unless onlyBuild.
    QJsonObject runFinishParams(bool onlyBuild);
    // A start request of the panel with the next run's preparation.
    QJsonObject startRunParams();

    void startRun();
    void openWarmup();
    void finishRun();
    void closeRun();
    void setParamsForCurrent();
    void trackConfigActivated();
    void autoFinishChanged(int state);
    void finishParamsChanged();
    // The timing service's parameters: the track configurations offered.
    void updateTimingParams(const QJsonObject &payload);
    void renameRun();
    void nextRunNameChanged(const QString &text);

private:
    void showRaceWarning();

    Ui::MainWindow *ui;
    MainGui::RunLogFilterProxy *liveLog;
    RunPreparationTableModel *preparation;
    const QJsonObject *runInfo;
    RaceOpen raceOpen;
    Sender send;
    QWidget *window;
};

#endif // MAINWINDOWRUNCONTROL_H
