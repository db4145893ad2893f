/*
 * Shows one run as a header and a grid of racer tiles, and keeps its racers, cars and parameters.
 * Racers are JSON objects found by uuid, and changes go out as signals whose payloads are built
 * here. In a drag between two runs the target adds the racer under a new competitor id, and the
 * source removes its own copy once the drag has returned. A history run only gives copies and
 * takes no drops. Layout follows font and width: tiles are placed first, then the height is set to
 * fit the rows.
 */
#include "runcontainerwidget.h"

#include "wordbreak.h"

#include "lapvaneclock.h"
#include "ticketprompts.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDrag>
#include <QDragEnterEvent>
#include <QIODevice>
#include <QJsonDocument>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QUuid>

#include <algorithm>
#include <memory>

// The smallest tile; tileArea only ever makes it larger.
const QSize RunContainerWidget::tileSize(80, 64);

namespace {

// Left of the header: the lock and start buttons.
constexpr int headerLeft = 32;
const char *const jsonMime = "application/json";

// Gives the fallback for a missing key, for a number sent as a string and for a fraction: "5" and
// 2.5 are both refused, 5 is taken.
int intOf(const QJsonObject &o, const char *key, int fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toInt(fallback) : fallback;
}

// Four squares of 16 pixels form one 32 pixel image, with equal colours on the diagonals, so the
// pattern continues without a seam when the brush repeats it.
QBrush checkerBrush()
{
    QImage image(32, 32, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, 16, 16, Qt::gray);
    p.fillRect(16, 16, 16, 16, Qt::gray);
    p.fillRect(16, 0, 16, 16, Qt::white);
    p.fillRect(0, 16, 16, 16, Qt::white);
    p.end();
    return QBrush(image);
}

// The default prompts ask nothing: a run widget without an owner's prompts cancels questions.
TicketPrompts *fallbackPrompts()
{
    // Created on the first call and shared by the widgets that have no prompts of their own. As a
    // local static it is not built at program load, before the application object exists.
    static WidgetTicketPrompts prompts;
    return &prompts;
}

} // namespace

RunContainerWidget::RunContainerWidget(QWidget *parent)
    : QWidget(parent)
    , runQueueGuid(QUuid::createUuid().toString())
    , startButton(new QPushButton(this))
    , lockButton(new QPushButton(this))
{
    // Kept in seconds: now plus the pause before the run.
    startTime = LapvaneClock::currentMSecsSinceEpoch() / 1000 + pauseTime;
    setGeometry(0, 0, tileSize.width() + 8, tileSize.height() + 8);
    setMinimumSize(headerArea().right() + 1 + tileGap, tileArea().height() + 2 * tileGap);
    setAcceptDrops(true);
    setMouseTracking(true);
    lockButton->setGeometry(4, 4, 24, 24);
    lockButton->setIcon(QIcon(QStringLiteral(":/ticketPlugin/runUnlocked")));
    connect(lockButton, &QPushButton::clicked, this, &RunContainerWidget::toggleLock);
    startButton->setGeometry(4, 32, 24, 24);
    startButton->setObjectName(QStringLiteral("runStartButton"));
    // Also gives the start button its first icon and tooltip, so the button must exist by now.
    setRunning(false);
    connect(startButton, &QPushButton::clicked, this, &RunContainerWidget::startStopRun);
    finishedBrush = checkerBrush();
    prompts = fallbackPrompts();
}

RunContainerWidget::~RunContainerWidget() = default;

void RunContainerWidget::setPrompts(TicketPrompts *p)
{
    // Null brings back the shared fallback, so the pointer stays usable after this call.
    prompts = p ? p : fallbackPrompts();
}

QSize RunContainerWidget::sizeHint() const
{
    // layoutCompetitors sets the height the rows need, and the hint passes that size on.
    return size();
}

QStringList RunContainerWidget::headerTexts() const
{
    // The texts the header must have room for. Both sort texts are listed, not just the current
    // one, so switching the sort order does not change the width. finishParam holds laps in mode 2
    // and seconds otherwise: 600 is shown as 10 minutes.
    QStringList texts{runNameText.isEmpty() ? tr("Заезд №") + QString::number(runNum) : runNameText,
                      finishMode == 2 ? tr("%1 кр.").arg(finishParam) : tr("%1 мин.").arg(finishParam / 60),
                      tr("По позиции"), tr("По лучш. кр.")};
    return texts;
}

QRect RunContainerWidget::headerArea() const
{
    const QFontMetrics fm = fontMetrics();
    // A forced long name is elided; a numbered one and the other lines are shown whole, the
    // start time in bold.
    int width = 80;
    const QStringList texts = headerTexts();
    // Index 0 is the run's name. It is measured only when it is the numbered one.
    for (int i = runNameText.isEmpty() ? 0 : 1; i < texts.size(); ++i)
        width = qMax(width, fm.horizontalAdvance(texts.at(i)) + 2);
    QFont bold = font();
    bold.setWeight(75);
    width = qMax(width, QFontMetrics(bold).horizontalAdvance(QStringLiteral("00:00")) + 2);
    // right() of a QRect is left + width - 1, which is why callers add 1: left 32 and width 80
    // give right 111, and the first free column is 112.
    return QRect(headerLeft, 4, width, qMax(tileSize.height(), 4 * fm.height()));
}

namespace {
// Room left of and right of a name inside its tile.
constexpr int tilePadding = 3;
} // namespace

// Size shared by the tiles of this run. The two sample texts set the least width for the current
// font, and names wider than that are wrapped. With a line height of 15, two name lines need 4 *
// 15 + 2 = 62 and stay at 64, while three need 77 and make every tile of the run taller.
QSize RunContainerWidget::tileArea() const
{
    const QFontMetrics fm = fontMetrics();
    const int width = std::max({tileSize.width(), fm.horizontalAdvance(QStringLiteral("Константин")) + 2 * tilePadding,
                            fm.horizontalAdvance(QStringLiteral("Sodi RT8 390")) + 2 * tilePadding});
    // The kart's model and number under the name; every tile of the run as tall as its longest name.
    int lines = 2;
    const int room = width - 2 * tilePadding;
    for (const QueueCompetitor &c : competitors)
        lines = qMax(lines, WordBreak::lines(c.name, font(), room).size());
    return QSize(width, qMax(tileSize.height(), (lines + 2) * fm.height() + 2));
}


// ---- competitors ----

void RunContainerWidget::emitPreset()
{
    // Sends the whole racer list, not a difference.
    emit presetUpdated(QJsonObject{{"runQueueGuid", runQueueGuid}, {"preset", preset()}});
}

// An empty uuid means nobody, which is how a cleared selection finds no tile.
int RunContainerWidget::indexOfUuid(const QString &uuid) const
{
    if (uuid.isEmpty())
        return -1;
    for (int i = 0; i < competitors.size(); ++i) {
        if (competitors.at(i).json.value(QStringLiteral("uuid")).toString() == uuid)
            return i;
    }
    return -1;
}

// Adds a racer, or moves one in from another run, and returns a pointer into the list; use it at
// once, as a later change of the list can make it invalid. It does not check limits: canAddRacer
// must be asked first.
QueueCompetitor *RunContainerWidget::addCompetitor(QJsonObject racer, bool keepId)
{
    QueueCompetitor c;
    if (racer.value(QStringLiteral("uuid")).toString().isEmpty())
        racer.insert(QStringLiteral("uuid"), QUuid::createUuid().toString());
    c.name = racer.value(QStringLiteral("name")).toString();
    if (racer.contains(QStringLiteral("color")))
        c.color = QColor(racer.value(QStringLiteral("color")).toString());
    const QJsonValue carId = racer.value(QStringLiteral("carId"));
    if (!carId.isUndefined()) {
        for (const QueueCompetitor &other : qAsConst(competitors)) {
            // A car can be held by one racer only, so a newcomer whose car is already taken starts
            // without one.
            if (other.json.value(QStringLiteral("carId")) == carId) {
                racer.insert(QStringLiteral("carId"), -1);
                break;
            }
        }
    }
    // New ids count downwards: after -1000 comes -1001.
    if (!keepId) {
        --lastCompetitorId;
        racer.insert(QStringLiteral("competitorId"), lastCompetitorId);
    }
    const int id = intOf(racer, "competitorId", -1);
    // A kept id below the counter pulls it down, so that the next new id cannot repeat it: a kept
    // -1005 makes the next one -1006.
    if (id < lastCompetitorId)
        lastCompetitorId = id;
    c.json = racer;
    competitors.append(c);
    emitPreset();
    layoutCompetitors(size());
    update();
    return &competitors.last();
}

// Says whether a racer may join: not when the run is locked or full, and not when the same client
// or uuid is already in it. The number of cars of the racer's model is a limit as well.
bool RunContainerWidget::canAddRacer(const QJsonObject &racer) const
{
    if (runLocked || competitors.size() >= maxRacersInRun)
        return false;
    const int clientId = intOf(racer, "clientId", -1);
    int sameModel = 0;
    for (const QueueCompetitor &c : competitors) {
        // A clientId of -1 or a missing one stands for no known client, so such racers may repeat.
        if (clientId != -1 && racer.value(QStringLiteral("clientId")) == c.json.value(QStringLiteral("clientId")))
            return false;
        if (c.json.value(QStringLiteral("uuid")) == racer.value(QStringLiteral("uuid")))
            return false;
        if (c.json.value(QStringLiteral("carModel")) == racer.value(QStringLiteral("carModel")))
            ++sameModel;
    }
    const int cars = carsPerModel.value(racer.value(QStringLiteral("carModel")).toString(), 0);
    // Three cars with three racers of that model refuse a fourth. A model with no cars in the list
    // sets no limit, so racers can be queued before the cars list arrives.
    return !(cars > 0 && cars <= sameModel);
}

bool RunContainerWidget::hasRacer(const QString &uuid) const
{
    for (const QueueCompetitor &c : competitors) {
        if (c.json.value(QStringLiteral("uuid")).toString() == uuid)
            return true;
    }
    return false;
}

QJsonObject RunContainerWidget::competitorData(const QString &uuid) const
{
    const int i = indexOfUuid(uuid);
    return i < 0 ? QJsonObject() : competitors.at(i).json;
}

void RunContainerWidget::removeCompetitor(const QString &uuid)
{
    const int i = indexOfUuid(uuid);
    if (i < 0)
        return;
    competitors.removeAt(i);
    selectedUuid.clear();
    layoutCompetitors(size());
}

// Sends presetUpdated, and keeps the selection when another racer is the selected one; an index
// out of range is ignored.
void RunContainerWidget::removeCompetitorAt(int index)
{
    if (index < 0 || index >= competitors.size())
        return;
    if (competitors.at(index).json.value(QStringLiteral("uuid")).toString() == selectedUuid)
        selectedUuid.clear();
    competitors.removeAt(index);
    layoutCompetitors(size());
    emitPreset();
    update();
}

void RunContainerWidget::updateCompetitorStates(const QJsonArray &results)
{
    for (const QJsonValue &v : results) {
        const QJsonObject result = v.toObject();
        const int id = intOf(result, "competitorId", -1);
        for (QueueCompetitor &c : competitors) {
            if (intOf(c.json, "competitorId", -1) == id) {
                // setCompetitorCar reads this state later: a value other than 0 makes a local car
                // change ask for a reason.
                c.json.insert(QStringLiteral("competitorState"), result.value(QStringLiteral("state")));
                break;
            }
        }
    }
}

// ---- cars ----

void RunContainerWidget::setCarsList(const QJsonArray &cars)
{
    carsById.clear();
    carsPerModel.clear();
    for (const QJsonValue &v : cars) {
        const QJsonObject car = v.toObject();
        const int id = intOf(car, "id", -1);
        // Cars not available for runs are left out of both maps, so they are neither offered nor
        // counted in canAddRacer.
        if (id == -1 || !car.value(QStringLiteral("available_for_runs")).toBool())
            continue;
        carsById.insert(id, car);
        carsPerModel[car.value(QStringLiteral("name")).toString()] += 1;
    }
    update();
}

// Gives a racer another car, or takes the car away when the target is -1. Returns -1 only when the
// car's model does not fit; 0 covers success as well as an unknown racer, an unchanged car and a
// cancelled question.
int RunContainerWidget::setCompetitorCar(const QJsonObject &request)
{
    QString uuid = request.value(QStringLiteral("uuid")).toString();
    if (uuid.isEmpty())
        uuid = request.value(QStringLiteral("racerUuid")).toString();
    const int index = indexOfUuid(uuid);
    if (index < 0)
        return 0;
    const QJsonObject targetCar = request.value(QStringLiteral("targetCar")).toObject();
    // A targetCar object wins over a plain carId.
    const int target = targetCar.isEmpty() ? intOf(request, "carId", -1) : intOf(targetCar, "id", -1);
    if (target == intOf(competitors.at(index).json, "carId", -1))
        return 0;
    // A manual request may cross models. Otherwise a car missing from the list gives an empty
    // object, whose name does not match the racer's model either.
    if (target != -1 && !request.value(QStringLiteral("manual")).toBool()) {
        const QJsonObject car = carsById.value(target);
        if (car.value(QStringLiteral("name")) != competitors.at(index).json.value(QStringLiteral("carModel")))
            return -1;
    }
    QString reason = request.value(QStringLiteral("changeCarReason")).toString();
    // Asked only for a request made at this desk that brings no reason key, and only when the
    // racer already has a state other than 0.
    if (!request.contains(QStringLiteral("changeCarReason")) && intOf(competitors.at(index).json, "competitorState", 0) != 0
        && request.value(QStringLiteral("isLocalRequest")).toBool()) {
        const QString competitorUuid = uuid;
        reason = prompts->askCarReplaceReason();
        if (reason.isEmpty())
            return 0;
        // The question runs its own event loop: find the racer again.
        if (indexOfUuid(competitorUuid) < 0)
            return 0;
    }
    // Looked up again rather than using index, which may be out of date after the question.
    QueueCompetitor &c = competitors[indexOfUuid(uuid)];
    c.json.insert(QStringLiteral("carId"), target);
    c.json.insert(QStringLiteral("carNum"), target == -1 ? QString() : carsById.value(target).value(QStringLiteral("num")).toVariant().toString());
    // A broken car goes out as switchCar with the run and competitor ids instead of a new preset;
    // other changes send the preset.
    if (reason == QLatin1String("brokenCar")) {
        emit switchCar(QJsonObject{{"switchReason", "malfunction"},
                                   {"competitorId", intOf(c.json, "competitorId", -1)},
                                   {"carId", target},
                                   {"runId", runId}});
    } else {
        emitPreset();
    }
    update();
    return 0;
}

QString RunContainerWidget::carNumber(const QueueCompetitor &competitor) const
{
    const int carId = intOf(competitor.json, "carId", -1);
    if (carId == -1)
        return QString();
    // A closed run has no cars list of its own: its racers keep the number they drove.
    if (!carsById.contains(carId))
        return competitor.json.value(QStringLiteral("carNum")).toVariant().toString();
    // Going through QVariant lets "num" be a JSON number or a string.
    return carsById.value(carId).value(QStringLiteral("num")).toVariant().toString();
}

bool RunContainerWidget::isCarFree(int carId, const QString &racerUuid) const
{
    for (const QueueCompetitor &c : competitors) {
        // The asking racer is left out, so the car they already hold counts as free for them.
        if (c.json.value(QStringLiteral("uuid")).toString() != racerUuid && intOf(c.json, "carId", -1) == carId)
            return false;
    }
    return true;
}

QJsonArray RunContainerWidget::freeCarIds(const QString &model) const
{
    QJsonArray ids;
    for (auto it = carsById.cbegin(); it != carsById.cend(); ++it) {
        if (it.value().value(QStringLiteral("name")).toString() != model)
            continue;
        bool busy = false;
        for (const QueueCompetitor &c : competitors) {
            // Only racers of the asked model are compared here; freeCars compares with the whole
            // list.
            if (c.json.value(QStringLiteral("carModel")).toString() == model && intOf(c.json, "carId", -1) == it.key())
                busy = true;
        }
        if (!busy)
            ids.append(it.key());
    }
    return ids;
}

QJsonArray RunContainerWidget::busyCarIds(const QString &model) const
{
    QJsonArray ids;
    for (const QueueCompetitor &c : competitors) {
        const int carId = intOf(c.json, "carId", -1);
        if (carId == -1)
            continue;
        // An empty model asks for the cars of all models.
        if (!model.isEmpty() && c.json.value(QStringLiteral("carModel")).toString() != model)
            continue;
        ids.append(carId);
    }
    return ids;
}

// Reads the number a text starts with, after spaces and an optional sign: "12A" gives 12 and " -7"
// gives -7. For "A12" or an empty text it returns false and leaves *value as it was.
bool RunContainerWidget::readLeadingInt(const QString &text, int *value)
{
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    int sign = 1;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        sign = text.at(i) == QLatin1Char('-') ? -1 : 1;
        ++i;
    }
    const int first = i;
    qint64 n = 0;
    while (i < text.size() && text.at(i).isDigit() && n < 1000000000) {
        n = n * 10 + text.at(i).digitValue();
        ++i;
    }
    if (i == first)
        return false;
    *value = static_cast<int>(sign * n);
    return true;
}

QJsonArray RunContainerWidget::freeCars(const QString &model) const
{
    QList<QJsonObject> cars;
    for (auto it = carsById.cbegin(); it != carsById.cend(); ++it) {
        if (it.value().value(QStringLiteral("name")).toString() != model)
            continue;
        bool busy = false;
        for (const QueueCompetitor &c : competitors) {
            if (c.json.value(QStringLiteral("carId")) == it.value().value(QStringLiteral("id")))
                busy = true;
        }
        if (!busy)
            cars.append(it.value());
    }
    // Sorts by number, not by text, so car 2 comes before car 10. Cars without a leading number go
    // last, and the stable sort keeps them in the order they were found.
    std::stable_sort(cars.begin(), cars.end(), [](const QJsonObject &a, const QJsonObject &b) {
        int na = 0;
        int nb = 0;
        const bool hasA = readLeadingInt(a.value(QStringLiteral("num")).toVariant().toString(), &na);
        const bool hasB = readLeadingInt(b.value(QStringLiteral("num")).toVariant().toString(), &nb);
        return hasA && (!hasB || na < nb);
    });
    QJsonArray result;
    for (const QJsonObject &car : qAsConst(cars))
        result.append(car);
    return result;
}

// ---- parameters ----

void RunContainerWidget::setRunName(const QString &name)
{
    runNameText = name;
    update();
}

void RunContainerWidget::setRunNameForced(const QString &name)
{
    runNameText = name;
    // With the flag set, runName() returns this text. After setRunName alone it still gives the
    // numbered name, while the header already shows the text.
    nameForced = true;
}

void RunContainerWidget::setRunNum(int num)
{
    runNum = num;
    update();
}

void RunContainerWidget::setFinishParam(int param)
{
    // Laps when finishMode is 2, seconds otherwise; the caller must pass the matching unit.
    finishParam = param;
    update();
}

void RunContainerWidget::setPauseTime(int seconds)
{
    pauseTime = seconds;
    update();
}

void RunContainerWidget::setMaxRacersInRun(int count)
{
    maxRacersInRun = count;
    update();
}

void RunContainerWidget::setStartTime(qint64 previousEnd)
{
    // Both values are in seconds: a run ending at 1000 with a pause of 180 starts this one at
    // 1180.
    startTime = previousEnd + pauseTime;
}

void RunContainerWidget::setRunState(const QString &state)
{
    // An unchanged state returns early, so repeated status messages do not send the preset again.
    if (state == runState)
        return;
    runState = state;
    emitPreset();
    update();
}

// Only switches the look of the button and the meaning of a click on it; starting and closing are
// done by startStopRun.
void RunContainerWidget::setRunning(bool on)
{
    running = on;
    startButton->setIcon(QIcon(on ? QStringLiteral(":/ticketPlugin/closeIcon") : QStringLiteral(":/ticketPlugin/startRun")));
    // The button shows only an icon: it says what it does, as the sold run starts only here.
    startButton->setToolTip(on ? tr("Закрыть заезд") : tr("Начать этот заезд с его участниками"));
    update();
}

void RunContainerWidget::setStartEnabled(bool on)
{
    startButton->setEnabled(on);
}

void RunContainerWidget::lockRun(bool locked)
{
    if (locked == runLocked)
        return;
    // Goes through the toggle so that the icon, the flag and the signal change together; a call
    // with the current state sends nothing.
    toggleLock();
}

void RunContainerWidget::toggleLock()
{
    runLocked = !runLocked;
    lockButton->setIcon(QIcon(runLocked ? QStringLiteral(":/ticketPlugin/runLocked") : QStringLiteral(":/ticketPlugin/runUnlocked")));
    emit runLockUpdated();
    update();
}

// Takes over sort and finish mode, with 0 and 1 for missing keys, and converts the length when the
// mode changes. One lap stands for one minute: 600 seconds become 10 laps, and 10 laps become 600
// seconds.
void RunContainerWidget::setRunParams(const QJsonObject &params)
{
    const int oldMode = finishMode;
    sortMode = params.value(QStringLiteral("sortMode")).toInt(0);
    finishMode = params.value(QStringLiteral("finishMode")).toInt(1);
    if (oldMode == 2 && finishMode == 1)
        finishParam *= 60;
    else if (oldMode == 1 && finishMode == 2)
        finishParam /= 60;
    // Only this copy is changed to minutes below; finishParam itself stays in seconds.
    QJsonObject info = runInfo();
    // The timing service reads a time run's "finishParam" of update_run_params in minutes.
    if (finishMode == 1)
        info.insert(QStringLiteral("finishParam"), finishParam / 60);
    emit runParamsUpdated(info);
}

QString RunContainerWidget::runName() const
{
    return nameForced ? runNameText : tr("Заезд №%1").arg(runNum);
}

int RunContainerWidget::runNumberFromName() const
{
    // 0x2116 is the "№" sign: "Заезд №12" gives 12. Without the sign or a digit after it the
    // result is -1.
    const int at = runNameText.indexOf(QChar(0x2116));
    int value = 0;
    if (at < 0 || !readLeadingInt(runNameText.mid(at + 1), &value))
        return -1;
    return value;
}

// ---- records ----

QJsonArray RunContainerWidget::preset() const
{
    // The short form of the racer list: just the keys named below, and only those a racer has. It
    // serves both presetUpdated and the start payload.
    QJsonArray list;
    for (const QueueCompetitor &c : competitors) {
        QJsonObject o;
        for (const char *key : {"name", "carId", "clientId", "competitorId"}) {
            if (c.json.contains(QLatin1String(key)))
                o.insert(QLatin1String(key), c.json.value(QLatin1String(key)));
        }
        const QJsonValue carId = o.value(QStringLiteral("carId"));
        // True only when a real car is set; -1 and a missing carId both give false.
        o.insert(QStringLiteral("sourceSet"), carId.isDouble() && carId.toInt() != -1);
        list.append(o);
    }
    return list;
}

QJsonObject RunContainerWidget::runInfo() const
{
    QJsonObject members;
    // The competitor id is the key, so two racers with one id would leave a single entry; the
    // counter in addCompetitor keeps new ids apart.
    for (const QueueCompetitor &c : competitors)
        members.insert(QString::number(intOf(c.json, "competitorId", -1)), c.json);
    return {{"runQueueGuid", runQueueGuid},
            {"runName", runNameText.isEmpty() ? tr("Заезд №%1").arg(runNum) : runNameText},
            {"runNum", runNum},
            {"runState", runState},
            {"runDuration", finishParam},
            {"finishParam", finishParam},
            {"finishMode", finishMode},
            {"finishType", finishMode},
            {"sortMode", sortMode},
            {"sortType", sortMode},
            {"runStartTime", static_cast<double>(startTime)},
            {"runLocked", runLocked},
            {"runCompetitors", members}};
}

QJsonObject RunContainerWidget::startPayload(const QJsonObject &params) const
{
    // The length goes out as stored, in laps or seconds, without the change to minutes made in
    // setRunParams. Of params only "startingHits" is passed on.
    QJsonObject payload{{"autoFinishParam", finishParam},
                        {"useAutoFinish", finishMode == 2 ? "LAPS" : "TIME"},
                        {"sortMode", sortMode},
                        {"preparation", preset()},
                        {"runQueueGuid", runQueueGuid},
                        {"runName", runNameText.isEmpty() ? tr("Заезд №") + QString::number(runNum) : runNameText}};
    if (params.contains(QStringLiteral("startingHits")))
        payload.insert(QStringLiteral("startingHits"), params.value(QStringLiteral("startingHits")));
    return payload;
}

// Writes one line for the run and then one per racer, so a reader can give the racers to the run
// line before them. Compact JSON holds no line breaks, which keeps each record on its own line.
void RunContainerWidget::saveState(QIODevice *device) const
{
    const QJsonObject item{{"finishMode", finishMode},
                           {"finishParam", finishParam},
                           {"lastCompetitorId", lastCompetitorId},
                           {"maxRacersInRun", maxRacersInRun},
                           {"nameForced", nameForced},
                           {"pauseTime", pauseTime},
                           {"runColor", runColor.name()},
                           {"runLocked", runLocked},
                           {"runName", runNameText},
                           {"runNum", runNum},
                           {"sortMode", sortMode},
                           {"startTime", static_cast<double>(startTime)},
                           {"uuid", runQueueGuid}};
    device->write("RUNITEM:" + QJsonDocument(item).toJson(QJsonDocument::Compact) + "\n");
    for (const QueueCompetitor &c : competitors)
        device->write("COMPETITOR:" + QJsonDocument(c.json).toJson(QJsonDocument::Compact) + "\n");
}

// Reads back a run line only; racers are added separately. A missing or wrongly typed number falls
// back to its default, for example 600 seconds and a pause of 180.
void RunContainerWidget::restoreState(const QJsonObject &item)
{
    finishMode = intOf(item, "finishMode", 1);
    finishParam = intOf(item, "finishParam", 600);
    lastCompetitorId = intOf(item, "lastCompetitorId", -1000);
    maxRacersInRun = intOf(item, "maxRacersInRun", 10);
    nameForced = item.value(QStringLiteral("nameForced")).toBool(false);
    pauseTime = intOf(item, "pauseTime", 180);
    runColor = QColor(item.value(QStringLiteral("runColor")).toString(QStringLiteral("#ffffff")));
    runLocked = item.value(QStringLiteral("runLocked")).toBool(false);
    runNameText = item.value(QStringLiteral("runName")).toString();
    runNum = intOf(item, "runNum", 1);
    sortMode = intOf(item, "sortMode", 0);
    const QString uuid = item.value(QStringLiteral("uuid")).toString();
    // Without a saved uuid the run keeps the one made in the constructor, so it is never left
    // without an identity.
    if (!uuid.isEmpty())
        runQueueGuid = uuid;
    // The icon is set directly, not through toggleLock, so restoring does not send runLockUpdated.
    lockButton->setIcon(QIcon(runLocked ? QStringLiteral(":/ticketPlugin/runLocked") : QStringLiteral(":/ticketPlugin/runUnlocked")));
}

// Fills the card from a record with the keys that runInfo writes, replacing the racers. Finish and
// sort values missing from the record stay as they are.
void RunContainerWidget::loadHistoryRecord(const QJsonObject &info)
{
    if (info.contains(QStringLiteral("runQueueGuid")))
        runQueueGuid = info.value(QStringLiteral("runQueueGuid")).toString();
    runNum = intOf(info, "runNum", 0);
    runNameText = info.value(QStringLiteral("runName")).toString();
    startTime = static_cast<qint64>(info.value(QStringLiteral("runStartTime")).toDouble(0));
    runLocked = info.value(QStringLiteral("runLocked")).toBool(false);
    // The card shows the length the run had, not a new run's.
    finishMode = intOf(info, "finishMode", finishMode);
    finishParam = intOf(info, "finishParam", finishParam);
    sortMode = intOf(info, "sortMode", sortMode);
    if (runLocked)
        lockButton->setIcon(QIcon(QStringLiteral(":/ticketPlugin/runLocked")));
    competitors.clear();
    const QJsonObject members = info.value(QStringLiteral("runCompetitors")).toObject();
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        QueueCompetitor c;
        c.json = it.value().toObject();
        c.name = c.json.value(QStringLiteral("name")).toString();
        // historyRun must be set before this call, or the tiles get the racers' own colours
        // instead of gray.
        c.color = historyRun ? QColor(Qt::gray) : QColor(c.json.value(QStringLiteral("color")).toString());
        competitors.append(c);
    }
    layoutCompetitors(size());
}

// ---- run control ----

void RunContainerWidget::startRun(const QJsonObject &params)
{
    // Only sends the request: the widget shows the run as running once setRunning is called.
    emit startRunClicked(startPayload(params));
}

void RunContainerWidget::closeRun()
{
    // Uses the same signal as a start; the "command" key tells the two apart.
    emit startRunClicked(QJsonObject{{"command", "close_run"}, {"runQueueGuid", runQueueGuid}});
}

QStringList RunContainerWidget::racersWithoutCar() const
{
    QStringList names;
    for (const QueueCompetitor &c : competitors) {
        if (intOf(c.json, "carId", -1) == -1)
            names.append(c.name);
    }
    return names;
}

// The one button starts or closes, depending on running. A start asks first when racers have no
// car, and a close asks unless the run is finished; answering no leaves things as they were.
void RunContainerWidget::startStopRun()
{
    if (!running) {
        // A racer without a kart is not timed: the cashier gives karts first or starts knowingly.
        const QStringList walking = racersWithoutCar();
        if (!walking.isEmpty() && prompts
            && !prompts->askYesNo(this, tr("Участники без карта"),
                                  tr("Без карта: %1.\nОни не будут хронометрироваться.\n\n"
                                     "«Да» — начать заезд так, «Нет» — сначала выбрать карты.")
                                      .arg(walking.join(QStringLiteral(", ")))))
            return;
        startRun(QJsonObject());
        return;
    }
    if (runState == QLatin1String("finished")
        || prompts->askYesNo(this, QString(), tr("Заезд еще не завершен. При закрытии он будет перенесен в архив.\r\nТочно закрыть?")))
        closeRun();
}

// ---- view ----

void RunContainerWidget::layoutCompetitors(const QSize &sz)
{
    // Places the tiles row by row to the right of the header and then fits the widget's height to
    // them. It must run after a change of racers, font or width, since painting and mouse hits use
    // the stored rectangles.
    const QSize tile = tileArea();
    const int tilesLeft = headerArea().right() + 1 + tileGap;
    const int stepX = tile.width() + tileGap;
    const int stepY = tile.height() + tileGap;
    // With tilesLeft 120, stepX 90 and width 400 there are 280 / 90 = 3 columns, and 7 racers take
    // (7 + 2) / 3 = 3 rows. A width too small for one tile still gives one column, which avoids a
    // division by zero.
    columnsCount = qMax(1, (sz.width() - tilesLeft) / stepX);
    rowsCount = competitors.isEmpty() ? 0 : (competitors.size() + columnsCount - 1) / columnsCount;
    for (int i = 0; i < competitors.size(); ++i) {
        const int column = i % columnsCount;
        const int row = i / columnsCount;
        competitors[i].rect = QRect(tilesLeft + column * stepX, tileGap + row * stepY, tile.width(), tile.height());
    }
    const int height = qMax(minimumHeight(), rowsCount * stepY + tileGap);
    // Resizing only on a real difference, together with the width check in resizeEvent, keeps the
    // two methods from calling each other without end.
    if (sz.width() != width() || height != this->height())
        resize(sz.width(), height);
    emit updateSize(size());
}

void RunContainerWidget::clearSelection()
{
    selectedUuid.clear();
    update();
}

void RunContainerWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A change of height alone comes from layoutCompetitors itself and needs no new layout.
    if (event->size().width() != event->oldSize().width())
        layoutCompetitors(event->size());
}

void RunContainerWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The operator's font size reaches the widget when it is polished: tiles follow it.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        setMinimumSize(headerArea().right() + 1 + tileGap, tileArea().height() + 2 * tileGap);
        layoutCompetitors(size());
    }
}

// Paints in layers: state background, frame, tiles, header, selection and, last, the lock
// hatching, which must lie over the rest.
void RunContainerWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect inset = rect().adjusted(1, 1, -1, -1);
    if (running)
        p.fillRect(inset, QColor(0, 255, 0, 64));
    // History cards skip the checker pattern, although their runs may be finished.
    if (runState == QLatin1String("finished") && !historyRun)
        p.fillRect(inset, finishedBrush);
    QPen pen(Qt::black, 0, Qt::SolidLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(inset);

    const int lineHeight = p.fontMetrics().height();
    for (const QueueCompetitor &c : qAsConst(competitors)) {
        p.fillRect(c.rect, c.color);
        p.drawRect(c.rect);
        QRect nameLine(c.rect.left() + tilePadding, c.rect.top(), c.rect.width() - 2 * tilePadding, lineHeight);
        // Wraps at the same width that tileArea used to count lines, so the name ends above the
        // two lines for model and number.
        for (const QString &text : WordBreak::lines(c.name, font(), nameLine.width())) {
            p.drawText(nameLine, Qt::AlignHCenter | Qt::AlignTop, text);
            nameLine.translate(0, lineHeight);
        }
        p.drawText(c.rect, Qt::AlignHCenter | Qt::AlignBottom, carNumber(c));
        // Lifted by one line, so that the model stands above the car number.
        p.drawText(c.rect.adjusted(0, 0, 0, -lineHeight), Qt::AlignHCenter | Qt::AlignBottom,
                   c.json.value(QStringLiteral("carModel")).toString());
    }

    const QRect headerRect = headerArea();
    if (!historyRun)
        p.fillRect(headerRect, runColor);
    QRect line(headerRect.left(), headerRect.top(), headerRect.width(), lineHeight);
    // Only a given name is shortened; the numbered one was measured in headerArea and fits.
    const QString name = runNameText.isEmpty() ? tr("Заезд №") + QString::number(runNum)
                                               : p.fontMetrics().elidedText(runNameText, Qt::ElideRight, headerRect.width());
    p.drawText(line, Qt::AlignLeft, name);
    // bottom() is one pixel less than top plus height, so each line starts on the last pixel row
    // of the one before.
    line.moveTop(line.bottom());
    p.drawText(line, Qt::AlignLeft, finishMode == 2 ? tr("%1 кр.").arg(finishParam) : tr("%1 мин.").arg(finishParam / 60));
    line.moveTop(line.bottom());
    p.drawText(line, Qt::AlignLeft, sortMode == 1 ? tr("По позиции") : tr("По лучш. кр."));
    line.moveTop(line.bottom());
    QFont bold = p.font();
    bold.setWeight(75);
    p.save();
    p.setFont(bold);
    p.drawText(line, Qt::AlignLeft, QDateTime::fromSecsSinceEpoch(startTime, Qt::UTC).toLocalTime().toString(QStringLiteral("hh:mm")));
    p.restore();

    const int selected = indexOfUuid(selectedUuid);
    // Drawn after the tiles, so that a neighbour does not cover the thicker frame.
    if (selected >= 0) {
        pen.setWidth(2);
        p.setPen(pen);
        p.drawRect(competitors.at(selected).rect);
    }
    if (runLocked) {
        p.setBrush(QBrush(Qt::lightGray, Qt::BDiagPattern));
        p.drawRect(inset);
    }
}

// Selects the tile under the cursor and notes what mouseMoveEvent needs for a drag: the press
// position, the tile's index and the grip point inside the tile. A press outside the tiles clears
// the selection and leaves the drag unarmed.
void RunContainerWidget::mousePressEvent(QMouseEvent *event)
{
    pressPos = event->pos();
    dragArmed = false;
    const bool hadSelection = !selectedUuid.isEmpty();
    bool hit = false;
    for (int i = 0; i < competitors.size(); ++i) {
        if (competitors.at(i).rect.contains(event->pos())) {
            selectedUuid = competitors.at(i).json.value(QStringLiteral("uuid")).toString();
            dragArmed = true;
            hotSpot = event->pos() - competitors.at(i).rect.topLeft();
            pressedIndex = i;
            hit = true;
            update();
            break;
        }
    }
    if (!hit) {
        selectedUuid.clear();
        if (hadSelection)
            update();
    }
    // Ignored on purpose after use: Qt then offers the press to the parent widget as well.
    event->ignore();
}

void RunContainerWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Without this a later move could start a drag from an old press.
    dragArmed = false;
    event->ignore();
}

// Opens the parameter editor for a double click on the header; a cancelled edit changes nothing.
void RunContainerWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!headerArea().contains(event->pos()))
        return;
    QJsonObject params{{"runParam", finishParam},
                       {"runName", runNameText},
                       {"runColor", runColor.name()},
                       {"finishMode", finishMode},
                       {"sortMode", sortMode}};
    if (!prompts->editRunParams(&params, QCursor::pos()))
        return;
    runNameText = params.value(QStringLiteral("runName")).toString();
    finishMode = params.value(QStringLiteral("finishMode")).toInt(1);
    sortMode = params.value(QStringLiteral("sortMode")).toInt(0);
    // Taken as the editor returns it, without the conversion between laps and seconds that
    // setRunParams does.
    finishParam = params.value(QStringLiteral("runParam")).toInt(finishParam);
    runColor = QColor(params.value(QStringLiteral("runColor")).toString(QStringLiteral("#ffffff")));
    update();
    // Time goes out in minutes, laps unchanged: 600 seconds are sent as 10.
    emit runParamsUpdated(QJsonObject{{"runQueueGuid", runQueueGuid},
                                      {"finishParam", finishMode == 2 ? finishParam : finishParam / 60}});
}

// Starts and finishes a drag of one racer. The drag runs inside this call with its own event loop,
// so the racer is copied first, and afterwards the list is searched again by uuid. What then
// happens to the tile depends on who took the drop.
void RunContainerWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint d = event->pos() - pressPos;
    // Compares squared distances, which saves the root: a move of 3 and 4 pixels gives 25.
    if (!(event->buttons() & Qt::LeftButton) || !dragArmed || d.x() * d.x() + d.y() * d.y() < dragStartDistanceSquared
        || pressedIndex < 0 || pressedIndex >= competitors.size()) {
        event->ignore();
        return;
    }
    // Cleared before the drag, so that moves handled while it runs cannot start a second one.
    dragArmed = false;
    const QueueCompetitor dragged = competitors.at(pressedIndex);
    const QString draggedUuid = dragged.json.value(QStringLiteral("uuid")).toString();
    QJsonObject record = dragged.json;
    // A racer from a closed run comes out as a new entry: no car, not paid, marked as a history
    // item and without the old state.
    if (historyRun) {
        record.insert(QStringLiteral("carId"), -1);
        record.insert(QStringLiteral("carNum"), QString());
        record.insert(QStringLiteral("payState"), false);
        record.insert(QStringLiteral("historyItem"), true);
        record.remove(QStringLiteral("competitorState"));
    }
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.fillRect(QRect(0, 0, 63, 63), dragged.color);
        p.setPen(Qt::black);
        p.drawRect(QRect(0, 0, 63, 63));
        p.drawText(image.rect(), Qt::AlignHCenter | Qt::AlignTop | Qt::AlignVCenter | Qt::TextWordWrap, dragged.name);
    }
    auto *data = new QMimeData;
    // The payload is a list under "srcList", even for one racer; dragMoveEvent and dropEvent read
    // that key.
    data->setData(QLatin1String(jsonMime), QJsonDocument(QJsonObject{{"srcList", QJsonArray{record}}}).toJson(QJsonDocument::Compact));
    data->setData(QStringLiteral("source"), "waitingQueue");
    QDrag *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(QPixmap::fromImage(image));
    drag->setHotSpot(hotSpot);
    // Gray marks the tile as being dragged; the colour is put back below if the drag comes to
    // nothing.
    competitors[pressedIndex].color = Qt::gray;
    update();
    event->accept();

    // The widget can be destroyed while the drag runs. The guarded pointer turns null then, and no
    // member may be touched.
    QPointer<RunContainerWidget> self(this);
    QObject *target = nullptr;
    const Qt::DropAction result = execDrag(drag, historyRun ? Qt::CopyAction : Qt::MoveAction, &target);
    if (!self)
        return;
    // The list may have changed while the drag ran: act on the dragged racer or on nobody.
    const int now = indexOfUuid(draggedUuid);
    QWidget *targetWidget = qobject_cast<QWidget *>(target);
    const bool onRunWidget = target && QLatin1String(target->metaObject()->className()) == QLatin1String("RunContainerWidget");
    // Nobody took the racer, or it was let go over this widget or one of its children: it stays
    // and gets its colour back.
    if (result == Qt::IgnoreAction || !target || target == this
        || (targetWidget && (targetWidget == this || isAncestorOf(targetWidget)))) {
        if (now >= 0)
            competitors[now].color = dragged.color;
    } else if (onRunWidget) {
        if (selectedUuid == draggedUuid)
            selectedUuid.clear();
        // The target run has already added its own copy, so the racer leaves this list, but only
        // for a move.
        if (result == Qt::MoveAction && now >= 0)
            competitors.removeAt(now);
        if (!historyRun) {
            emitPreset();
            layoutCompetitors(size());
        }
    } else if (!historyRun) {
        // A target that is not a run widget took the racer, so it leaves this run too. For a
        // history run this branch is skipped and the card keeps its racers.
        if (now >= 0)
            competitors.removeAt(now);
        if (selectedUuid == draggedUuid)
            selectedUuid.clear();
        emitPreset();
        layoutCompetitors(size());
    }
    update();
}

Qt::DropAction RunContainerWidget::execDrag(QDrag *drag, Qt::DropAction action, QObject **target)
{
    // The target is known only once exec has returned, so the order matters.
    const Qt::DropAction result = drag->exec(action);
    *target = drag->target();
    return result;
}

// *ok is false for broken JSON and also for an array at the top level; the returned object is then
// empty.
QJsonObject RunContainerWidget::parseDragData(const QByteArray &data, bool *ok)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    *ok = doc.isObject();
    return doc.object();
}

void RunContainerWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (historyRun)
        return;
    // Only a move is taken, while history runs offer a copy.
    if (event->proposedAction() == Qt::MoveAction && event->mimeData()->hasFormat(QLatin1String(jsonMime)))
        event->acceptProposedAction();
}

void RunContainerWidget::dragMoveEvent(QDragMoveEvent *event)
{
    bool ok = false;
    const QJsonObject payload = parseDragData(event->mimeData()->data(QLatin1String(jsonMime)), &ok);
    if (ok) {
        for (const QJsonValue &v : payload.value(QStringLiteral("srcList")).toArray()) {
            // One racer who cannot join makes the whole drag refused while it hovers; dropEvent
            // tests the racers one by one.
            if (!v.isObject() || !canAddRacer(v.toObject())) {
                event->ignore();
                return;
            }
        }
    }
    event->acceptProposedAction();
}

void RunContainerWidget::dropEvent(QDropEvent *event)
{
    dragArmed = false;
    bool ok = false;
    const QJsonObject payload = parseDragData(event->mimeData()->data(QLatin1String(jsonMime)), &ok);
    // Ignoring a drop from this same widget makes mouseMoveEvent put the tile back instead of
    // removing it.
    if (!ok || event->source() == this) {
        event->ignore();
        return;
    }
    // Checked again here: the list may have changed since the move phase; non-objects are no racers.
    for (const QJsonValue &v : payload.value(QStringLiteral("srcList")).toArray()) {
        // Each check sees the racers added just before: with 9 of 10 places taken, the first of
        // two joins and the second does not. Passing false gives the racer a new id from this
        // run's own counter.
        if (v.isObject() && canAddRacer(v.toObject()))
            addCompetitor(v.toObject(), false);
    }
    event->acceptProposedAction();
}
