#ifndef RACERUNITEMWIDGET_H
#define RACERUNITEMWIDGET_H

#include <QBrush>
#include <QJsonObject>
#include <QPoint>
#include <QWidget>

namespace Ui {
class RaceRunItemWidget;
}

// The settings and live state of one run card.
struct RunItemData
{
    int runId = -1;
    int raceRunId = -1;
    bool closeAfterFinish = false;
    bool isActive = false;
    bool hasResults = false;
    QString runState;
    QString runQueueGuid;
    QString runName;
    QString shortRunName;
    bool waitFirstPassing = false;
    int finishType = 0; // 0 by flag, 1 by time, 2 by laps
    int finishParam = 10; // minutes or laps
    int sortType = 0;
    int extraLaps = 0;
    QString runType;
    int runPriority = 1;
    int pointsScheme = -1;
    bool pointsByGroups = false;
    int startLightsVariant = 0;
    int flagStatus = -1;
    bool availForStart = true;

    RunItemData();
    // Compares only what the card shows.
    bool differsFrom(const RunItemData &other) const;
};

// The card of one run in the race tab's list: name, description of its settings, time, laps
// to go and competitor count, and the buttons that start, stop, set up and seat the run.
// It decides nothing: every button and drop only emits a signal for the race tab.
class RaceRunItemWidget : public QWidget
{
    Q_OBJECT
public:
    explicit RaceRunItemWidget(QWidget *parent = nullptr);
    ~RaceRunItemWidget() override;

    void setCloseAfterFinish(bool on);
    void setExtraLaps(int laps);
    void setFinishParam(int param);
    void setFinishType(int type);
    void setRunPriority(int priority);
    void setSortType(int type);
    void setStartLightsVariant(int variant);
    void setWaitFirstPassing(bool on);
    void setRunName(const QString &name);
    void setRunType(const QString &type) { data.runType = type; }
    void setShortRunName(const QString &name) { data.shortRunName = name; }
    void setRaceRunId(int id) { data.raceRunId = id; }
    void setRunData(const RunItemData &runData);

    void setPresetData(const QJsonObject &preset);
    void setResults(const QJsonObject &results);
    void setRunInfo(const QJsonObject &info);
    void setActive(bool active);
    void setAvailForStart(bool avail);

    QJsonObject startData() const;
    QJsonObject runQueueItem();

    const RunItemData &runData() const { return data; }
    int runId() const { return data.runId; }
    int raceRunId() const { return data.raceRunId; }
    QString runName() const { return data.runName; }
    QString runState() const { return data.runState; }
    bool isActive() const { return data.isActive; }
    bool availForStart() const { return data.availForStart; }
    bool hasResults() const { return data.hasResults; }
    QString description() const;
    int progressValue() const { return mProgressValue; }
    int progressTotal() const { return mProgressTotal; }

    // Written directly by the race tab.
    int &pointsScheme() { return data.pointsScheme; }
    bool &pointsByGroups() { return data.pointsByGroups; }

    QString durationText(int minutes) const;
    QString lapsText(int laps) const;

signals:
    void runParamsUpdated(RaceRunItemWidget *p);
    void settingsClicked();
    void startStopClicked(QJsonObject startData);
    void startGridClicked(QJsonObject startData);
    void startLightsClicked(QJsonObject lightsData);
    void dragOver(QPoint pos);
    void droppedIn(QJsonObject data, int raceRunId, QPoint globalPos);

private slots:
    void on_pbSettings_clicked();
    void on_pbRunControl_clicked();
    void on_pbStartingGrid_clicked();
    void on_pbOpenWarmup_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void updateDescription();
    bool confirmResultsReset();
    template <typename Event>
    void handleDragOver(Event *event);

    RunItemData data;
    QBrush background;
    int mProgressValue = 0;
    int mProgressTotal = 0;
    QJsonObject presetData;
    Ui::RaceRunItemWidget *ui;
};

#endif // RACERUNITEMWIDGET_H
