/*
 * Turns run events into text commands for one LED board and sends them through a queue that holds
 * its entries by tag. The slots build their text with the layouts for the announced board type and
 * pass it to queueCommand, which starts sendQueue if no exchange is running. While sendQueue waits
 * for an acknowledgement it processes events, so answers and new commands arrive in the middle of
 * an exchange; busy and headDropped tell those nested calls what they may touch. Nothing is sent
 * until an announcement has set boardType.
 */
#include "abstractscoreboardcontroller.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const QString tagClear = QStringLiteral("clear");
const QString tagBright = QStringLiteral("bright");
const QString tagStartRun = QStringLiteral("startrun");
const QString tagStartLights = QStringLiteral("startlights");
const QString tagRuntime = QStringLiteral("runtime");
const QString tagLapsToGo = QStringLiteral("lapsToGo");
const QString tagFinishFlag = QStringLiteral("finishFlag");
const QString tagResults = QStringLiteral("results");
const QString tagVideo = QStringLiteral("videocontrol");

const QString stateRunning = QStringLiteral("running");
const QString stateFinished = QStringLiteral("finished");

int secondsOf(const QJsonObject &o, const char *key)
{
    return int(o.value(QLatin1String(key)).toDouble());
}

} // namespace

AbstractScoreboardController::AbstractScoreboardController(const QString &id)
    : scoreboardId(id)
{
    thread.setObjectName(QStringLiteral("scoreboard ") + id);
    moveToThread(&thread);
    thread.start(QThread::InheritPriority);
}

AbstractScoreboardController::~AbstractScoreboardController()
{
    // The interruption comes first: waitForAck, the repeat loop and the start pause poll it,
    // whereas quit takes effect only once control is back in the event loop.
    thread.requestInterruption();
    thread.quit();
    thread.wait();
}

bool AbstractScoreboardController::stopping() const
{
    return thread.isInterruptionRequested();
}

void AbstractScoreboardController::scoreboardAnswerReceived(QString answer)
{
    const QByteArray text = answer.toUtf8();
    if (text.startsWith("SCOREBOARD:ACK")) {
        ackState = 3;
        return;
    }
    // An exchange is complete when ackState is 3. Parts are collected as bits: "SCOREBOARD:1:ACK"
    // sets 1, "SCOREBOARD:2:ACK" adds 2, and together they make 3. An answer with two more numbers
    // that names this board's node completes it at once.
    if (text.contains("ACK")) {
        int part = 0, x = 0, y = 0;
        const int scanned = std::sscanf(text.constData(), "SCOREBOARD:%d:ACK:%d:%d", &part, &x, &y);
        if (scanned <= 0)
            ackState = 3;
        else if (scanned == 3 && part == nodeId)
            ackState |= 3;
        else
            ackState |= part;
        return;
    }
    int a = 0, b = 0, c = 0;
    // The longer forms are tried first because the last pattern would match them too.
    // "SCOREBOARD:5:_:12" stops the first scan at the underscore, then sets type 5 and serial
    // number 12 and leaves nodeId as it was.
    if (std::sscanf(text.constData(), "SCOREBOARD:%d:%d:%d", &a, &b, &c) == 3) {
        boardType = a;
        nodeId = b;
        serialNum = c;
    } else if (std::sscanf(text.constData(), "SCOREBOARD:%d:_:%d", &a, &c) == 2) {
        boardType = a;
        serialNum = c;
    } else if (std::sscanf(text.constData(), "SCOREBOARD:%d", &a) == 1) {
        boardType = a;
        nodeId = 0;
        serialNum = 0;
    }
}

void AbstractScoreboardController::clearScoreboard()
{
    layouts.resultsHeld = false;
    queueCommand(tagClear, "SCOREBOARD:CLEAR");
}

void AbstractScoreboardController::setBrightness(int value)
{
    // -1 resends the current value. Other values are held within 1 to 16, so 0 becomes 1 and 40
    // becomes 16.
    if (value != -1)
        brightness = qBound(1, value, 16);
    queueCommand(tagBright, "SCOREBOARD:BRIGHT:" + QByteArray::number(brightness));
}

void AbstractScoreboardController::setRuntime(QJsonObject jsonData)
{
    const QString state = jsonData.value(QStringLiteral("runState")).toString();
    if (state == stateRunning) {
        QByteArray text;
        if (jsonData.value(QStringLiteral("finishType")).toString() == QLatin1String("finishByTime")) {
            text = layouts.runTime(boardType, secondsOf(jsonData, "timeToGo"));
            // With extra laps set and the run time over, the laps text takes the place of the
            // clock.
            if (jsonData.value(QStringLiteral("extraLaps")).toInt() > 0
                && qint64(jsonData.value(QStringLiteral("runTimeIsOver")).toDouble()) != 0)
                text = layouts.lapsToGo(boardType, jsonData);
        } else {
            // timeElapsed is cut to whole seconds, 83500 giving 83, whereas timeToGo above is
            // passed on undivided.
            text = layouts.runTime(boardType, int(qint64(jsonData.value(QStringLiteral("timeElapsed")).toDouble()) / 1000));
        }
        if (!text.isEmpty())
            queueCommand(tagRuntime, text);
    }
    runInformationTail(state);
}

void AbstractScoreboardController::setLapsToGo(QJsonObject jsonData)
{
    const QString state = jsonData.value(QStringLiteral("runState")).toString();
    if (state == stateRunning) {
        const QByteArray text = layouts.lapsToGo(boardType, jsonData);
        if (!text.isEmpty()) {
            queueCommand(tagLapsToGo, text);
        } else {
            // If the layouts give no laps text, the elapsed clock is sent instead, under the
            // runtime tag, so it replaces a clock still waiting.
            const QByteArray clock =
                layouts.runTime(boardType, int(qint64(jsonData.value(QStringLiteral("timeElapsed")).toDouble()) / 1000));
            if (!clock.isEmpty())
                queueCommand(tagRuntime, clock);
        }
    }
    runInformationTail(state);
}

void AbstractScoreboardController::runInformationTail(const QString &state)
{
    // The flag goes out only on the change to finished; repeated finished events add nothing.
    // startNewRun clears lastRunState so that the next run can trigger it again.
    if (state == stateFinished && lastRunState != stateFinished) {
        const QByteArray text = layouts.finish(boardType);
        if (!text.isEmpty())
            queueCommand(tagFinishFlag, text);
    }
    lastRunState = state;
}

void AbstractScoreboardController::startNewRun(QJsonObject jsonData)
{
    lastRunState.clear();
    layouts.resultsHeld = false;
    const QByteArray text = layouts.startRun(boardType, jsonData);
    if (!text.isEmpty())
        queueCommand(tagStartRun, text);
}

void AbstractScoreboardController::makeStartLights(QJsonObject jsonData)
{
    layouts.resultsHeld = false;
    const QByteArray text = layouts.startLights(boardType, jsonData, serialNum);
    if (!text.isEmpty())
        queueCommand(tagStartLights, text);
}

void AbstractScoreboardController::refreshRunResults(QJsonObject jsonData, int cycleResultsStep)
{
    if (layouts.resultsHeld)
        return;
    const QByteArray page = layouts.resultsPage(boardType, jsonData, cycleResultsStep, nodeId);
    if (!page.isEmpty())
        queueCommand(tagResults, page);
}

void AbstractScoreboardController::refreshScoreboard(int cycleResultsStep, QJsonObject jsonData)
{
    layouts.resultsHeld = false;
    // The clear is queued before the page, because a clear added afterwards would throw the
    // waiting page away.
    queueCommand(tagClear, "SCOREBOARD:CLEAR");
    const QByteArray page = layouts.resultsPage(boardType, jsonData, cycleResultsStep, nodeId);
    if (!page.isEmpty())
        queueCommand(tagResults, page);
}

void AbstractScoreboardController::cycleResults(int cycleStep, QJsonObject jsonData)
{
    refreshRunResults(jsonData, cycleStep);
}

void AbstractScoreboardController::videoControl(QJsonObject jsonData)
{
    const QByteArray text = layouts.video(boardType, jsonData);
    if (!text.isEmpty())
        queueCommand(tagVideo, text);
}

void AbstractScoreboardController::queueCommand(const QString &tag, const QByteArray &data)
{
    // An entry with the same tag takes the new data in place and keeps its position. If it is the
    // head now in flight, the changed flag makes sendQueue send the new data as well, in a repeat
    // or by queueing it again.
    bool found = false;
    for (int i = 0; i < queue.size(); ++i) {
        if (i == 0 && busy && headDropped)
            continue; // the dropped command in flight takes no new data
        if (queue[i].tag == tag) {
            queue[i].data = data;
            queue[i].changed = true;
            found = true;
            break;
        }
    }
    if (!found) {
        if (tag == tagClear) {
            if (busy && !queue.isEmpty()) {
                // Keep the entry in flight until its exchange ends, then send the clear.
                const ScoreboardCommand inFlight = queue.first();
                queue.clear();
                queue.append(inFlight);
                headDropped = true;
            } else {
                queue.clear();
            }
        }
        queue.append(ScoreboardCommand{tag, false, data});
    }
    // While an exchange is running the entry just stays queued: a second sendQueue would nest
    // inside the first through processEvents.
    if (!busy)
        sendQueue(tag != tagBright);
}

bool AbstractScoreboardController::waitForAck()
{
    // 50 rounds of 10 ms give the board about half a second. processEvents is what lets
    // scoreboardAnswerReceived run and set ackState; it can also run queueCommand, where a clear
    // sets headDropped and so ends the wait.
    for (int round = 0; round < ackRounds; ++round) {
        QThread::msleep(ackRoundMs);
        QCoreApplication::processEvents();
        if (ackState == 3)
            return true;
        if (headDropped || stopping())
            return false;
    }
    return false;
}

void AbstractScoreboardController::sendQueue(bool wait)
{
    if (boardType == -1 || queue.isEmpty())
        return;
    busy = true;
    headDropped = false;
    for (;;) {
        queue[0].changed = false;
        // Reset once per command, not per repeat, so parts acknowledged in different rounds add
        // up.
        ackState = 0;
        const QString tag = queue[0].tag;
        QByteArray data = queue[0].data;
        if (!data.isEmpty()) {
            emit sendToScoreboard(data, scoreboardId);
            // Brightness goes out once, with no wait for an acknowledgement and no repeats.
            if (!wait || data.startsWith("SCOREBOARD:BRIGHT")) {
                queue.removeFirst();
                busy = false;
                headDropped = false;
                return;
            }
            bool acknowledged = waitForAck();
            // 8 repeats after the first sending make 9 tries, roughly 4.5 seconds for a silent
            // board. A repeat rereads the head, so it carries data replaced in the meantime.
            for (int repeat = 0; !acknowledged && repeat < repeats && !headDropped && !stopping(); ++repeat) {
                queue[0].changed = false;
                data = queue[0].data;
                emit sendToScoreboard(data, scoreboardId);
                QCoreApplication::processEvents();
                acknowledged = waitForAck();
            }
            // The pause is cut into 100 ms steps so that a stop request is noticed between them.
            // Events are not processed meanwhile, so answers and new calls wait in the thread's
            // event queue.
            if (tag == tagStartRun && data == "SCOREBOARD:MAKESTART" && !headDropped) {
                // The board runs its start sequence now and takes nothing else meanwhile.
                for (int slept = 0; slept < startPauseMs && !stopping(); slept += 100)
                    QThread::msleep(100);
            }
        }
        const ScoreboardCommand head = queue.takeFirst();
        // Data that arrived after the last sending goes to the back of the queue, which lets other
        // waiting commands go first. A head dropped by a clear is discarded even if it was
        // changed.
        if (head.changed && !headDropped)
            queue.append(head);
        headDropped = false;
        if (queue.isEmpty() || stopping()) {
            busy = false;
            return;
        }
    }
}
