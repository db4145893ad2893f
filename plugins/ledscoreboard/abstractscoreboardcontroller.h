#ifndef ABSTRACTSCOREBOARDCONTROLLER_H
#define ABSTRACTSCOREBOARDCONTROLLER_H

#include "scoreboardlayouts.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

struct ScoreboardCommand
{
    QString tag;
    bool changed = false;
    QByteArray data;
};

// One LED board: turns run events into its commands and feeds them to it one at a time,
// at most one per purpose, waiting for the board's acknowledgement. Lives in a thread of
// its own, so a slow board holds up nobody else.
class AbstractScoreboardController : public QObject
{
    Q_OBJECT
public:
    explicit AbstractScoreboardController(const QString &id);
    ~AbstractScoreboardController() override;

    static constexpr int ackRounds = 50;
    static constexpr int ackRoundMs = 10;
    static constexpr int repeats = 8;
    static constexpr int startPauseMs = 7000;

Q_SIGNALS:
    void sendToScoreboard(QByteArray data, QString scoreboardId);

public Q_SLOTS:
    void scoreboardAnswerReceived(QString answer);
    void clearScoreboard();
    void setBrightness(int value);
    void setRuntime(QJsonObject jsonData);
    void startNewRun(QJsonObject jsonData);
    void makeStartLights(QJsonObject jsonData);
    void setLapsToGo(QJsonObject jsonData);
    void refreshRunResults(QJsonObject jsonData, int cycleResultsStep);
    void refreshScoreboard(int cycleResultsStep, QJsonObject jsonData);
    void cycleResults(int cycleStep, QJsonObject jsonData);
    void videoControl(QJsonObject jsonData);

private:
    void queueCommand(const QString &tag, const QByteArray &data);
    void sendQueue(bool wait);
    bool waitForAck();
    bool stopping() const;
    void runInformationTail(const QString &state);

    QString scoreboardId;
    QThread thread;
    bool busy = false;
    // The command in flight was dropped by a "clear": its exchange ends at once and the
    // clear follows, instead of the clear being lost behind it.
    bool headDropped = false;
    QList<ScoreboardCommand> queue;
    ScoreboardLayouts layouts;
    int brightness = 16;
    int ackState = 0;
    int boardType = -1;
    int nodeId = -1;
    int serialNum = -1;
    QString lastRunState;
};

#endif // ABSTRACTSCOREBOARDCONTROLLER_H
