/*
 * Keeps the settings and live state of a run in one RunItemData and turns them into card text, a
 * progress fill and outgoing JSON. Setters and incoming JSON change that state, and
 * updateDescription composes the text from it; seats wait in presetData until a queue entry is
 * built. Button clicks go the other way: some ask for confirmation first, then the state is packed
 * into an object and emitted. Drags are judged while they hover, so a drop just passes its payload
 * on. Painting tints the card by availability, progress and stored results.
 */
#include "racerunitemwidget.h"
#include "ui_racerunitemwidget.h"

#include "racepartsresources.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QUuid>

namespace {
const QString kJsonMime = QStringLiteral("application/json");
const QString kIconStart = QStringLiteral(":/racePluginIcons/start");
const QString kIconStop = QStringLiteral(":/racePluginIcons/stop");

// The Russian plural: 1 -> one, 11..20 -> many, x1 -> one ("multi"), x2..x4 -> few, else many.
enum class PluralForm { One, OneMulti, Few, Many };
PluralForm pluralForm(int n)
{
    if (n == 1)
        return PluralForm::One;
    // Must come before the last-digit tests, or 11 would end up as OneMulti and 12 to 14 as Few.
    // So 12 gives Many, while 21 gives OneMulti, 22 Few, and 0 or 25 Many.
    if (n >= 11 && n <= 20)
        return PluralForm::Many;
    const int last = n % 10;
    if (last == 1)
        return PluralForm::OneMulti;
    if (last >= 2 && last <= 4)
        return PluralForm::Few;
    return PluralForm::Many;
}
}

// Each new item gets its own guid, but a copy keeps the guid of its source.
RunItemData::RunItemData()
    : runQueueGuid(QUuid::createUuid().toString())
    , runName(RaceRunItemWidget::tr("Новый заезд"))
{
}

// Used by setRunInfo to decide whether an update is worth announcing. Identifiers, the guid and
// the active and availability flags do not count as a difference.
bool RunItemData::differsFrom(const RunItemData &o) const
{
    return runName != o.runName || waitFirstPassing != o.waitFirstPassing || finishType != o.finishType
        || finishParam != o.finishParam || sortType != o.sortType || extraLaps != o.extraLaps
        || runType != o.runType || runPriority != o.runPriority || pointsScheme != o.pointsScheme
        || pointsByGroups != o.pointsByGroups || runState != o.runState || flagStatus != o.flagStatus;
}

RaceRunItemWidget::RaceRunItemWidget(QWidget *parent)
    : QWidget(parent)
    , background(Qt::transparent, Qt::SolidPattern)
    , ui(new Ui::RaceRunItemWidget)
{
    initRacePartsResources();
    // Has to run before any access to a child widget. It also connects the on_<object>_<signal>
    // slots by name, so renaming a button in the form without its slot silently breaks the click.
    ui->setupUi(this);
    ui->pbOpenWarmup->setIcon(QIcon(QStringLiteral(":/racePluginIcons/warmup")));
    ui->pbRunControl->setIcon(QIcon(kIconStart));
    ui->pbSettings->setIcon(QIcon(QStringLiteral(":/racePluginIcons/settings")));
    ui->pbStartingGrid->setIcon(QIcon(QStringLiteral(":/racePluginIcons/startingGrid")));
    updateDescription();
}

RaceRunItemWidget::~RaceRunItemWidget()
{
    // The Ui object is no QObject and has no parent to delete it; the widgets it points to are
    // children of this card and go with it.
    delete ui;
}

// Like the setters below, this changes the state and refreshes the card without emitting
// runParamsUpdated; that signal comes from setRunInfo.
void RaceRunItemWidget::setCloseAfterFinish(bool on)
{
    data.closeAfterFinish = on;
    updateDescription();
}

void RaceRunItemWidget::setExtraLaps(int laps)
{
    data.extraLaps = laps;
    updateDescription();
}

// The unit follows finishType: minutes when it is 1, laps when it is 2. Changing the type does not
// convert the number.
void RaceRunItemWidget::setFinishParam(int param)
{
    data.finishParam = param;
    updateDescription();
}

void RaceRunItemWidget::setFinishType(int type)
{
    data.finishType = type;
    updateDescription();
}

void RaceRunItemWidget::setRunPriority(int priority)
{
    data.runPriority = priority;
    updateDescription();
}

void RaceRunItemWidget::setSortType(int type)
{
    data.sortType = type;
    updateDescription();
}

void RaceRunItemWidget::setStartLightsVariant(int variant)
{
    data.startLightsVariant = variant;
    updateDescription();
}

void RaceRunItemWidget::setWaitFirstPassing(bool on)
{
    data.waitFirstPassing = on;
    updateDescription();
}

void RaceRunItemWidget::setRunName(const QString &name)
{
    data.runName = name;
    ui->lRunName->setText(name);
}

// Replaces the whole state, including the ids, the guid and hasResults, not just the visible
// settings.
void RaceRunItemWidget::setRunData(const RunItemData &runData)
{
    data = runData;
    updateDescription();
    ui->lRunName->setText(data.runName);
}

// Splits the minutes into hours and a remainder and leaves out a zero part: 125 gives "2 часа 5
// минут", 60 gives "1 час", and 0 gives no time at all. The suffix comes from data.extraLaps, so
// the result depends on the card as well as on the argument.
QString RaceRunItemWidget::durationText(int minutes) const
{
    // The "multi" disambiguation gives 21 or 31 a translation entry separate from 1. Russian uses
    // the same word for both, but other languages may need a plural there.
    auto word = [](int n, const char *one, const char *few, const char *many) {
        switch (pluralForm(n)) {
        case PluralForm::One:
            return tr(one);
        case PluralForm::OneMulti:
            return tr(one, "multi");
        case PluralForm::Few:
            return tr(few);
        case PluralForm::Many:
            break;
        }
        return tr(many);
    };
    // The words reach tr() through variables, which the translation tools cannot extract, so
    // QT_TRANSLATE_NOOP marks the literals under this class's context.
    auto hoursWord = [&](int n) {
        return word(n, QT_TRANSLATE_NOOP("RaceRunItemWidget", "час"), QT_TRANSLATE_NOOP("RaceRunItemWidget", "часа"),
                    QT_TRANSLATE_NOOP("RaceRunItemWidget", "часов"));
    };
    auto minutesWord = [&](int n) {
        return word(n, QT_TRANSLATE_NOOP("RaceRunItemWidget", "минута"),
                    QT_TRANSLATE_NOOP("RaceRunItemWidget", "минуты"), QT_TRANSLATE_NOOP("RaceRunItemWidget", "минут"));
    };
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    QString text;
    if (hours == 0) {
        if (rest != 0)
            text = QStringLiteral("%1 %2").arg(rest).arg(minutesWord(rest));
    } else {
        text = QStringLiteral("%1 %2").arg(hours).arg(hoursWord(hours));
        if (rest != 0)
            text += QStringLiteral(" %1 %2").arg(rest).arg(minutesWord(rest));
    }
    if (data.extraLaps > 0)
        text += tr(" +%1 кр.").arg(data.extraLaps);
    return text;
}

QString RaceRunItemWidget::lapsText(int laps) const
{
    QString w;
    switch (pluralForm(laps)) {
    case PluralForm::One:
        w = tr("круг");
        break;
    case PluralForm::OneMulti:
        w = tr("круг", "multi");
        break;
    case PluralForm::Few:
        w = tr("круга");
        break;
    case PluralForm::Many:
        w = tr("кругов");
        break;
    }
    return QStringLiteral("%1 %2").arg(laps).arg(w);
}

QString RaceRunItemWidget::description() const
{
    return ui->lRunDescription->text();
}

// Composes the text in a fixed order: run type, start variant, finish rule, start trigger,
// closing, sorting, priority. An unknown run type adds nothing. With default data the result is
// "Финиш по флагу, старт по флагу,", a line break, then " сорт. по лучшему кругу, приоритет: 1".
void RaceRunItemWidget::updateDescription()
{
    QString text;
    if (data.runType == QLatin1String("practice"))
        text += tr("Тренировка. ");
    else if (data.runType == QLatin1String("qualify"))
        text += tr("Квалификация. ");
    else if (data.runType == QLatin1String("race"))
        text += tr("Гонка. ");

    if (data.startLightsVariant == 1)
        text += tr("Старт с места. ");
    else if (data.startLightsVariant == 2)
        text += tr("Старт с хода. ");

    if (data.finishType == 0)
        text += tr("Финиш по флагу");
    else if (data.finishType == 1)
        text += durationText(data.finishParam);
    else
        text += lapsText(data.finishParam);

    // waitFirstPassing matters to the text only when the variant is 0; with any other value the
    // start is described as given by lights.
    if (data.startLightsVariant == 0)
        text += data.waitFirstPassing ? tr(", старт по первому проходу,\n") : tr(", старт по флагу,\n");
    else
        text += tr(", старт по светофору,\n");

    if (data.closeAfterFinish)
        text += tr("закрытие после финиша,");
    text += data.sortType == 0 ? tr(" сорт. по лучшему кругу") : tr(" сорт. по позиции на финише");
    text += tr(", приоритет: ") + QString::number(data.runPriority);
    ui->lRunDescription->setText(text);
}

// Takes a live update, refreshes the clock and progress, and compares the state with a copy made
// at entry to see whether listeners must be told.
void RaceRunItemWidget::setRunInfo(const QJsonObject &info)
{
    const RunItemData before = data;
    ui->lRunName->setText(info.value(QStringLiteral("runName")).toString());

    const qint64 elapsedMs = info.value(QStringLiteral("timeElapsed")).toVariant().toLongLong();
    // Rounds to the nearest second: 1499 ms shows 1, 1500 ms shows 2. A run finished by time
    // replaces this with the time to go.
    qint64 shownSeconds = elapsedMs / 1000 + (elapsedMs % 1000 >= 500 ? 1 : 0);
    mProgressValue = 0;
    mProgressTotal = 0;

    const QString finishType = info.value(QStringLiteral("finishType")).toString();
    const int finishParam = info.value(QStringLiteral("finishParam")).toInt();
    // Here finishParam arrives in seconds but is stored in whole minutes, the reverse of
    // startData. With 600 and timeToGo 150, data.finishParam becomes 10, progress is 450 of 600
    // and the clock shows 00:02:30.
    if (finishType == QLatin1String("finishByTime")) {
        data.finishParam = finishParam / 60;
        data.finishType = 1;
        const int timeToGo = info.value(QStringLiteral("timeToGo")).toInt();
        mProgressTotal = finishParam;
        mProgressValue = mProgressTotal - timeToGo;
        shownSeconds = timeToGo;
    } else if (finishType == QLatin1String("finishByLaps")) {
        data.finishParam = finishParam;
        data.finishType = 2;
        // Clamped at zero so that progress cannot pass the total once the leader of the count has
        // gone below it. With 10 laps and 3 to go, progress is 7 of 10.
        const int lapsToGo = qMax(0, info.value(QStringLiteral("lapsToGo")).toInt());
        ui->lLapsLeft->setText(QString::number(lapsToGo));
        mProgressValue = finishParam - lapsToGo;
        mProgressTotal = finishParam;
    } else {
        // The stored finishParam is kept, and the total stays 0, which tells paintEvent to draw no
        // bar.
        data.finishType = 0;
    }

    // Absent keys do not keep the former values but fall back to defaults, such as -1 for runId
    // and flagStatus, so each update has to carry the full set.
    data.sortType = info.value(QStringLiteral("sortMode")).toInt(0);
    data.waitFirstPassing = info.value(QStringLiteral("waitFirstPassing")).toBool();
    data.runState = info.value(QStringLiteral("runState")).toString();
    data.closeAfterFinish = info.value(QStringLiteral("closeJustAfterFinish")).toBool();
    data.runId = info.value(QStringLiteral("runId")).toInt(-1);
    data.flagStatus = info.value(QStringLiteral("flagStatus")).toInt(-1);

    // A negative time to go shows as 00:00:00. For 3725 seconds the text is 01:02:05.
    const qint64 s = qMax<qint64>(0, shownSeconds);
    ui->lRunDuratuion->setText(QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60));

    // Clock and progress are not compared, so a plain tick repaints the card without emitting the
    // signal.
    if (data.differsFrom(before)) {
        emit runParamsUpdated(this);
        updateDescription();
    }
    update();
}

void RaceRunItemWidget::setResults(const QJsonObject &results)
{
    const QJsonArray rows = results.value(QStringLiteral("results")).toArray();
    ui->lInRunCount->setText(QString::number(rows.size()));
    // An empty list does not clear the flag; a confirmed reset or setRunData can.
    if (!rows.isEmpty())
        data.hasResults = true;
    if (results.contains(QStringLiteral("runInfo")))
        setRunInfo(results.value(QStringLiteral("runInfo")).toObject());
}

void RaceRunItemWidget::setPresetData(const QJsonObject &preset)
{
    // Once results exist, the count shown is theirs, so a later preset no longer overwrites it.
    // The preset itself is stored either way.
    if (!data.hasResults)
        ui->lInRunCount->setText(QString::number(preset.value(QStringLiteral("cars")).toArray().size()));
    presetData = preset;
}

void RaceRunItemWidget::setActive(bool active)
{
    data.isActive = active;
    ui->pbRunControl->setIcon(QIcon(active ? kIconStop : kIconStart));
    ui->pbOpenWarmup->setEnabled(!active);
}

void RaceRunItemWidget::setAvailForStart(bool avail)
{
    background = QBrush(avail ? QColor(Qt::transparent) : QColor(128, 128, 128, 128), Qt::SolidPattern);
    ui->pbRunControl->setEnabled(avail);
    // Warmup needs both an available card and an inactive run, whereas run control stays usable on
    // an active run so it can be closed.
    ui->pbOpenWarmup->setEnabled(avail && !data.isActive);
    data.availForStart = avail;
    update();
}

// Builds the request for a toggle. An inactive run sends its full settings; an active one sends
// just its id, its name and closeRun.
QJsonObject RaceRunItemWidget::startData() const
{
    QJsonObject o{{"raceRunId", data.raceRunId}, {"runName", data.runName}};
    if (!data.isActive) {
        if (data.finishType == 1) {
            o.insert("useAutoFinish", "TIME");
            // Minutes go out as seconds, so 10 becomes 600; laps below are sent unchanged.
            o.insert("autoFinishParam", data.finishParam * 60);
        } else if (data.finishType == 2) {
            o.insert("useAutoFinish", "LAPS");
            o.insert("autoFinishParam", data.finishParam);
        } else {
            o.insert("useAutoFinish", "NONE");
            o.insert("autoFinishParam", 0);
        }
        o.insert("startLightsVariant", data.startLightsVariant);
        o.insert("waitFirstPassing", data.waitFirstPassing);
        if (data.waitFirstPassing)
            o.insert("startType", "firstPassingStart");
        o.insert("closeJustAfterFinish", data.closeAfterFinish);
        o.insert("sortMode", data.sortType);
        o.insert("extraLaps", data.extraLaps);
    } else {
        o.insert("closeRun", true);
        ui->pbRunControl->setIcon(QIcon(kIconStart));
    }
    return o;
}

// Not const, because an empty runState is replaced in the stored data too.
QJsonObject RaceRunItemWidget::runQueueItem()
{
    if (data.runState.isEmpty())
        data.runState = QStringLiteral("unknown");
    QJsonObject o{{"runId", data.runId},
                  {"raceRunId", data.raceRunId},
                  {"isActive", data.isActive},
                  {"availForStart", data.availForStart},
                  {"runState", data.runState},
                  {"runName", data.runName},
                  {"runQueueGuid", data.runQueueGuid}};
    static const char *const flags[] = {"green", "yellow", "red", "finish", "warmup"};
    // The bounds must match the flags array; any other status, such as the initial -1, leaves the
    // key out.
    if (data.flagStatus >= 0 && data.flagStatus <= 4)
        o.insert("flagStatus", QLatin1String(flags[data.flagStatus]));
    QJsonArray competitors;
    const QJsonArray seats = presetData.value(QStringLiteral("cars")).toArray();
    for (const QJsonValue &value : seats) {
        QJsonObject seat = value.toObject();
        // Seats without a competitor are dropped and the rest numbered without gaps: if the second
        // of three seats is empty, the third gets pos 2.
        if (seat.value(QStringLiteral("competitorId")).toInt(-1) == -1)
            continue;
        seat.insert("carModel", seat.value(QStringLiteral("model")).toString());
        seat.insert("carNum", seat.value(QStringLiteral("num")).toString());
        seat.insert("pos", competitors.size() + 1);
        competitors.append(seat);
    }
    o.insert("runCompetitors", competitors);
    return o;
}

// Returns true when the caller may go on. Agreement clears hasResults at once, so the question is
// not repeated until setResults brings rows again.
bool RaceRunItemWidget::confirmResultsReset()
{
    if (!data.hasResults)
        return true;
    if (QMessageBox::question(this, tr("Подтверждение"),
                              tr("В этом заезде есть результаты, они будут обнулены, продолжить?"),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    data.hasResults = false;
    return true;
}

void RaceRunItemWidget::on_pbRunControl_clicked()
{
    // Starting asks only if results would be lost; closing asks only if the run is not yet
    // "finished".
    if (!data.isActive) {
        if (!confirmResultsReset())
            return;
    } else if (data.runState != QLatin1String("finished")) {
        if (QMessageBox::question(this, tr("Подтверждение"), tr("Этот заезд еще не завершен,\nточно закрыть его?"),
                                  QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return;
    }
    emit startStopClicked(startData());
}

void RaceRunItemWidget::on_pbOpenWarmup_clicked()
{
    if (!confirmResultsReset())
        return;
    // Same request as a start, with the modifier key telling the receiver to treat it differently.
    QJsonObject o = startData();
    o.insert("modifier", "control");
    emit startStopClicked(o);
}

void RaceRunItemWidget::on_pbSettings_clicked()
{
    emit settingsClicked();
}

void RaceRunItemWidget::on_pbStartingGrid_clicked()
{
    emit startGridClicked(runQueueItem());
}

template <typename Event>
void RaceRunItemWidget::handleDragOver(Event *event)
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasFormat(kJsonMime))
        return;
    // Sent for any JSON drag, even one refused below, so listeners can follow the cursor over
    // every card.
    emit dragOver(mapToGlobal(event->pos()));
    // Malformed JSON yields an empty object, whose content is not "preset", so it is refused. A
    // missing raceRunId reads as -1.
    const QJsonObject payload = QJsonDocument::fromJson(mime->data(kJsonMime)).object();
    // Seats of this card's own run cannot be dropped back on it.
    if (payload.value(QStringLiteral("content")).toString() == QLatin1String("preset")
        && payload.value(QStringLiteral("raceRunId")).toInt(-1) != data.raceRunId)
        event->acceptProposedAction();
}

void RaceRunItemWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData() || !event->mimeData()->hasFormat(kJsonMime)) {
        QWidget::dragEnterEvent(event);
        return;
    }
    handleDragOver(event);
}

void RaceRunItemWidget::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData() || !event->mimeData()->hasFormat(kJsonMime)) {
        QWidget::dragMoveEvent(event);
        return;
    }
    // A move event can arrive already accepted from the previous one, so acceptance is cleared
    // first and handleDragOver has to grant it anew.
    event->ignore();
    handleDragOver(event);
}

// The content is not examined again here: Qt delivers a drop only after the drag was accepted,
// which is where the payload and run id were compared.
void RaceRunItemWidget::dropEvent(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasFormat(kJsonMime))
        return;
    emit droppedIn(QJsonDocument::fromJson(mime->data(kJsonMime)).object(), data.raceRunId,
                   mapToGlobal(event->pos()));
}

void RaceRunItemWidget::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    const QRect rect = childrenRect();
    painter.fillRect(rect, background);
    if (mProgressTotal != 0) {
        QRect bar = rect;
        // Multiplied before dividing, since progress / total alone would truncate to 0; qint64
        // keeps the product from overflowing int. A width of 400 at 450 of 600 gives 300.
        bar.setWidth(int(qint64(rect.width()) * mProgressValue / mProgressTotal));
        painter.fillRect(bar, QColor(0, 255, 0, 64));
    }
    // Greys an idle run that already has results. The enabled check keeps this tint from stacking
    // on the one for an unavailable card.
    if (!data.isActive && ui->pbRunControl->isEnabled() && data.hasResults)
        painter.fillRect(rect, QColor(192, 192, 192, 128));
}
