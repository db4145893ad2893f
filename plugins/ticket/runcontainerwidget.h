#ifndef RUNCONTAINERWIDGET_H
#define RUNCONTAINERWIDGET_H

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QRect>
#include <QStringList>
#include <QWidget>

class QDrag;
class QIODevice;
class QPushButton;
class TicketPrompts;

// One racer seated in a queued run.
struct QueueCompetitor
{
    QString name;
    QColor color = QColor(Qt::white);
    QRect rect;
    QJsonObject json;
};

// One queued (or finished) run: its parameters, its competitors with their cars, the track's
// cars it may use; drawn as a header and one tile per competitor.
class RunContainerWidget : public QWidget
{
    Q_OBJECT
public:
    // The least tile; tiles and the header grow with the font to hold their texts.
    static const QSize tileSize;
    static constexpr int tileGap = 4;
    static constexpr int dragStartDistanceSquared = 16;

    explicit RunContainerWidget(QWidget *parent = nullptr);
    ~RunContainerWidget() override;

    // Run data.
    QString runQueueGuid;
    QString runNameText;
    bool nameForced = false;
    int runNum = 1;
    QString runState = QStringLiteral("unknown");
    bool running = false;
    bool runLocked = false;
    bool historyRun = false;
    int runId = -1;
    int finishMode = 1;
    int finishParam = 600;
    int sortMode = 0;
    int pauseTime = 180;
    int maxRacersInRun = 10;
    qint64 startTime = 0;
    QColor runColor = QColor(Qt::white);
    int lastCompetitorId = -1000;
    QList<QueueCompetitor> competitors;
    QMap<int, QJsonObject> carsById;
    QHash<QString, int> carsPerModel;

    // Questions (car replacement reason, closing an unfinished run, run parameters); not owned.
    void setPrompts(TicketPrompts *prompts);

    QueueCompetitor *addCompetitor(QJsonObject racer, bool keepId);
    bool canAddRacer(const QJsonObject &racer) const;
    // Given to the timing service (on track, or its state reported): no racer is seated into it
    // by the kiosks, the remote control or the seating of the queue.
    bool hasStarted() const { return running || (!runState.isEmpty() && runState != QLatin1String("unknown")); }
    bool hasRacer(const QString &uuid) const;
    QJsonObject competitorData(const QString &uuid) const;
    void removeCompetitor(const QString &uuid);
    void removeCompetitorAt(int index);
    void updateCompetitorStates(const QJsonArray &results);

    void setCarsList(const QJsonArray &cars);
    int setCompetitorCar(const QJsonObject &request);
    bool isCarFree(int carId, const QString &racerUuid) const;
    // Names of the racers who have no kart in this run, in seating order.
    QStringList racersWithoutCar() const;
    // The number shown on a racer's tile.
    QString carNumber(const QueueCompetitor &competitor) const;
    QJsonArray freeCarIds(const QString &model) const;
    QJsonArray busyCarIds(const QString &model) const;
    QJsonArray freeCars(const QString &model) const;

    void setRunName(const QString &name);
    void setRunNameForced(const QString &name);
    void setRunNum(int num);
    void setFinishParam(int param);
    void setPauseTime(int seconds);
    void setMaxRacersInRun(int count);
    void setStartTime(qint64 previousEnd);
    void setRunState(const QString &state);
    void setRunning(bool on);
    void setStartEnabled(bool on);
    void lockRun(bool locked);
    void setRunParams(const QJsonObject &params);
    QString runName() const;
    int runNumberFromName() const;

    QJsonObject runInfo() const;
    QJsonArray preset() const;
    QJsonObject startPayload(const QJsonObject &params) const;
    void saveState(QIODevice *device) const;
    void restoreState(const QJsonObject &item);
    void loadHistoryRecord(const QJsonObject &info);

    void startRun(const QJsonObject &params);
    void closeRun();

    void layoutCompetitors(const QSize &size);
    void clearSelection();
    QString selectedCompetitorUuid() const { return selectedUuid; }
    int columnCount() const { return columnsCount; }
    int rowCount() const { return rowsCount; }
    QPushButton *startButtonWidget() const { return startButton; }
    QPushButton *lockButtonWidget() const { return lockButton; }

    QSize sizeHint() const override;

    // The run's header (name, finish, sort, start time) and what it shows, in the current font.
    QRect headerArea() const;
    QStringList headerTexts() const;
    // A competitor's tile: its name on as many lines as the longest name of the run needs (two at
    // least, a word too long for the tile broken), then the kart's model and number.
    QSize tileArea() const;

    // "%d" reading of a car number: leading blanks and sign, digits up to the first other character.
    static bool readLeadingInt(const QString &text, int *value);

signals:
    void updateSize(QSize sz);
    void startRunClicked(QJsonObject racers);
    void presetUpdated(QJsonObject jsonPreset);
    void switchCar(QJsonObject jsonData);
    void runLockUpdated();
    void runParamsUpdated(QJsonObject jsonData);

public slots:
    void startStopRun();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    // Runs the drag; a seam for tests, where no platform drag exists. *target: where it ended.
    virtual Qt::DropAction execDrag(QDrag *drag, Qt::DropAction action, QObject **target);

private:
    void emitPreset();
    int indexOfUuid(const QString &uuid) const;
    void toggleLock();
    static QJsonObject parseDragData(const QByteArray &data, bool *ok);

    int columnsCount = 0;
    int rowsCount = 0;
    // The selected and the dragged competitor are named by uuid: the list may change while
    // a drag's own event loop runs.
    QString selectedUuid;
    bool dragArmed = false;
    QPoint pressPos;
    QPoint hotSpot;
    int pressedIndex = -1;
    QPushButton *startButton;
    QPushButton *lockButton;
    QBrush finishedBrush;
    TicketPrompts *prompts = nullptr;
};

#endif // RUNCONTAINERWIDGET_H
