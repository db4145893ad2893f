// The status bar: the track devices and services as coloured labels, and the notices. The texts
// keep their translations under the main window's name ("MainWindow").
#include "mainwindowstatus.h"

#include "popup.h"

#include "damagedfile.h"
#include "safefile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QLabel>
#include <QStatusBar>

namespace {

// Texts from devices and servers are shown as they are, never as markup.
QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Red marks a lost device, a loop break or an error, green a working one, and yellow a
// retranslator that answers but is out of sync. Each string is a whole style sheet, so setting one
// replaces the colours of the one before.
const QString MainWindowStatus::redLabelStyle =
    QStringLiteral("background-color: rgb(255, 26, 29);color:rgb(255,255,255);padding:0 0.25em;");
const QString MainWindowStatus::greenLabelStyle = QStringLiteral("background-color: rgb(69,227,83);padding:0 0.25em;");
const QString MainWindowStatus::yellowLabelStyle = QStringLiteral("background-color: rgb(231, 246, 83);padding:0 0.25em;");

// The object gets no QObject parent, so its creator must delete it. The pop-up and the server
// label start without a parent as well; for the server label this also means that it is not in the
// bar, which serverStatus and the destructor test. The decoder label is there from the start,
// shown as disconnected until decoderPresent arrives.
MainWindowStatus::MainWindowStatus(QStatusBar *bar, QWidget *window)
    : bar(bar)
    , window(window)
{
    popUp = new PopUp(nullptr);
    serverLabel = new QLabel;
    serverLabel->setObjectName(QStringLiteral("serverLabel"));
    serverLabel->setTextFormat(Qt::PlainText);
    decoderStateLabel = new QLabel(window);
    decoderStateLabel->setObjectName(QStringLiteral("decoderStateLabel"));
    decoderStateLabel->setTextFormat(Qt::PlainText);
    bar->addWidget(decoderStateLabel);
    decoderStateLabel->setText(QCoreApplication::translate("MainWindow", "Декодер: отключен"));
    decoderStateLabel->setStyleSheet(redLabelStyle);
}

// Labels still in the status bar go with the window.
MainWindowStatus::~MainWindowStatus()
{
    // The bar is the Qt parent of these labels, so this must run while the bar still exists;
    // otherwise the pointers would refer to labels already deleted. Deleting a label also takes it
    // out of its parent. Scoreboard and SMS-Timing labels are left for their parent to delete.
    for (StatusIndicator *indicator : qAsConst(statusIndicators)) {
        delete indicator->label;
        delete indicator;
    }
    statusIndicators.clear();
    // Out of the bar, the server label has no parent that would delete it.
    if (!serverLabel->parent())
        delete serverLabel;
    delete popUp;
}

void MainWindowStatus::setLabel(QLabel *label, const QString &text, const QString &style)
{
    label->setText(text);
    label->setStyleSheet(style);
}

// A status label in the bar's order of arrival, with the indicator that owns it.
MainWindowStatus::StatusIndicator *MainWindowStatus::addIndicator(int id, const QString &objectName, const QString &text,
                                                                  const QString &style)
{
    // The label is made without a parent because addWidget gives it to the bar. It needs its own
    // show(), since a child added to an already visible widget stays hidden. seen and inSync start
    // false, and the caller sets them where they matter.
    auto *indicator = new StatusIndicator;
    indicator->id = id;
    indicator->label = plainLabel(nullptr);
    indicator->label->setObjectName(objectName);
    indicator->label->setText(text);
    bar->addWidget(indicator->label, 0);
    indicator->label->setStyleSheet(style);
    indicator->label->show();
    statusIndicators.append(indicator);
    return indicator;
}

// The timestamp is in seconds since the epoch and is shown as local time. It goes through
// QVariant, so a number and a numeric string are both accepted as 64-bit values.
void MainWindowStatus::decoderPresent(const QJsonObject &payload)
{
    const QDateTime clock = QDateTime::fromSecsSinceEpoch(payload.value("timestamp").toVariant().toLongLong());
    // The firmware text and the clock are filled in by one arg call, so a "%3" inside the device's
    // text is shown as it is and not replaced by the clock.
    setLabel(decoderStateLabel,
             QCoreApplication::translate("MainWindow", "Декодер: №%1, FW:%2, часы: %3")
                 .arg(payload.value("num").toInt(0))
                 .arg(payload.value("fwVersion").toString(), clock.toString(QStringLiteral("hh:mm:ss"))),
             greenLabelStyle);
}

void MainWindowStatus::decoderAbsent(const QJsonObject &)
{
    setLabel(decoderStateLabel, QCoreApplication::translate("MainWindow", "Декодер отключен"), redLabelStyle);
}

// The loop-break warning shares the list with the retranslators under the reserved id -1. A
// repeated break adds no second label, and a message without "loopBreak" counts as no break and
// removes the warning.
void MainWindowStatus::diagParams(const QJsonObject &payload)
{
    StatusIndicator *loopBreak = nullptr;
    for (StatusIndicator *i : qAsConst(statusIndicators)) {
        if (i->id == -1)
            loopBreak = i;
    }
    if (payload.value("loopBreak").toBool(false)) {
        if (loopBreak)
            return;
        addIndicator(-1, QStringLiteral("loopBreakLabel"), QCoreApplication::translate("MainWindow", "Обрыв петли"),
                     redLabelStyle);
        return;
    }
    if (!loopBreak)
        return;
    // removeWidget only hides the label and takes it off the bar, so it is deleted separately. The
    // entry leaves the list before its memory is freed, as the other handlers walk that list.
    bar->removeWidget(loopBreak->label);
    statusIndicators.removeAll(loopBreak);
    delete loopBreak->label;
    delete loopBreak;
}

// Works in three passes: mark the known retranslators unseen, update or add those in the message,
// then turn red the ones still unseen. A retranslator missing from the message keeps its label and
// last text, so the operator sees which one was lost. A message without a list turns all of them
// red.
void MainWindowStatus::retranslatorsState(const QJsonObject &payload)
{
    // The loop-break entry, id -1, is left out here; its seen flag is not used for tracking.
    for (StatusIndicator *i : qAsConst(statusIndicators)) {
        if (i->id >= 0)
            i->seen = false;
    }
    const QJsonArray list = payload.value("retranslators").toArray();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        const int id = o.value("id").toInt(0);
        const qint64 delta = o.value("syncDelta").toVariant().toLongLong();
        // The sign does not matter and the limit is exclusive: 31 and -31 count as in sync, 32 and
        // -32 do not.
        const bool inSync = qAbs(delta) < 32;
        const QString text = QCoreApplication::translate("MainWindow", "Ретранслятор %1:%2").arg(id).arg(delta);
        StatusIndicator *found = nullptr;
        for (StatusIndicator *i : qAsConst(statusIndicators)) {
            if (i->id == id) {
                found = i;
                break;
            }
        }
        if (found) {
            // The colour is set at the first mention of an id in a message, which also brings a
            // red label back to green or yellow. If the same id comes again in that message, only
            // its text and inSync change.
            if (!found->seen)
                found->label->setStyleSheet(inSync ? greenLabelStyle : yellowLabelStyle);
            found->label->setText(text);
            found->seen = true;
            found->inSync = inSync;
            continue;
        }
        StatusIndicator *indicator = addIndicator(id, QStringLiteral("retranslatorLabel%1").arg(id), text,
                                                  inSync ? greenLabelStyle : yellowLabelStyle);
        indicator->inSync = inSync;
        indicator->seen = true;
    }
    // The loop-break entry is never marked seen, so it is styled here too; it is red already, so
    // nothing changes.
    for (StatusIndicator *i : qAsConst(statusIndicators)) {
        if (!i->seen)
            i->label->setStyleSheet(redLabelStyle);
    }
}

// Labels are found by scoreboard id, taken as text whether it comes as a number or a string. A
// board that disconnects keeps its label and last text and turns red; one that was never connected
// gets no label.
void MainWindowStatus::ledScoreboardState(const QJsonObject &payload)
{
    const QString key = payload.value("scoreboardId").toVariant().toString();
    if (!payload.value("connected").toBool(false)) {
        // value() returns null for an unknown key without inserting it, as operator[] would.
        if (QLabel *label = scoreboardLabels.value(key))
            label->setStyleSheet(redLabelStyle);
        return;
    }
    const int type = payload.value("scoreboardType").toInt(0);
    const int node = payload.value("scoreboardNodeId").toInt(0);
    const int serial = payload.value("scoreboardSerialNum").toInt(0);
    const QString address = payload.value("scoreboardIPAddress").toString();
    // Emitted on each message from a connected board, not only the first, so the receiver must
    // accept repeats. Type and serial number must both match for a start-light board.
    emit scoreboardConnected(type == 143 && serial == 15, payload.value("canPlayVideo").toBool(false));
    QString temperatures;
    if (payload.value("temperatures").isObject()) {
        const QJsonObject t = payload.value("temperatures").toObject();
        // Builds one bracketed group: a cpu value of 45 with receiving cards at 40 and 41 gives
        // "(45°,40°,41°)". Without a temperatures object the text stays empty and nothing is added
        // to the label.
        temperatures = QStringLiteral("(%1°").arg(t.value("cpu").toInt(0));
        for (const QJsonValue &card : t.value("receivingCards").toArray())
            temperatures += QStringLiteral(",%1°").arg(card.toInt());
        temperatures += QLatin1Char(')');
    }
    if (QLabel *label = scoreboardLabels.value(key)) {
        setLabel(label,
                 QCoreApplication::translate("MainWindow", "Табло: ") + QString::asprintf("%d:%d:%d,", type, node, serial)
                     + address + temperatures,
                 greenLabelStyle);
        return;
    }
    QLabel *label = plainLabel(window);
    label->setObjectName(QStringLiteral("scoreboardLabel_") + key);
    // The window is the parent only until this call, which hands the label to the bar. The map
    // keeps a plain pointer for later messages.
    bar->addWidget(label, 0);
    setLabel(label, QCoreApplication::translate("MainWindow", "Табло: ") + QString::asprintf("%d,", type) + address + temperatures,
             greenLabelStyle);
    label->show();
    scoreboardLabels.insert(key, label);
}

void MainWindowStatus::smsTimingState(const QJsonObject &payload)
{
    // The label appears with the first event, connected or not, and stays from then on; later
    // events change only its text and colour.
    if (!smsTimingLabel) {
        smsTimingLabel = plainLabel(window);
        smsTimingLabel->setObjectName(QStringLiteral("smsTimingLabel"));
        bar->addWidget(smsTimingLabel, 0);
        smsTimingLabel->show();
    }
    if (payload.value("connected").toBool(false))
        setLabel(smsTimingLabel, QCoreApplication::translate("MainWindow", "SMS-Timing: ok"), greenLabelStyle);
    else
        setLabel(smsTimingLabel, QCoreApplication::translate("MainWindow", "SMS-Timing: отключен"), redLabelStyle);
}

// A status other than "remove" and "disconnected", even a missing one, counts as online. The label
// is filled in before it is put back into the bar, so it does not appear with an old text.
void MainWindowStatus::serverStatus(const QJsonObject &payload)
{
    const QString status = payload.value("status").toString();
    if (status == QLatin1String("remove")) {
        // The parent check makes a repeated "remove" harmless. Clearing the parent marks the label
        // as out of the bar and leaves its deletion to the destructor.
        if (serverLabel->parent()) {
            bar->removeWidget(serverLabel);
            serverLabel->setParent(nullptr);
        }
        return;
    }
    QString text;
    if (status == QLatin1String("disconnected")) {
        serverLabel->setStyleSheet(redLabelStyle);
        text = QCoreApplication::translate("MainWindow", "Отключен");
    } else {
        serverLabel->setStyleSheet(greenLabelStyle);
        text = QCoreApplication::translate("MainWindow", "Онлайн");
    }
    const QJsonObject msg = payload.value("msg").toObject();
    // A server message replaces the standard text, and its own "error" status overrides the green
    // set above: online with an error message "Timeout" shows "Timeout" on red. Without a
    // "message" key, that inner status is ignored.
    if (msg.contains("message")) {
        if (msg.value("status").toString() == QLatin1String("error"))
            serverLabel->setStyleSheet(redLabelStyle);
        text = msg.value("message").toVariant().toString();
    }
    serverLabel->setText(text);
    if (!serverLabel->parent()) {
        serverLabel->setParent(window);
        bar->addWidget(serverLabel, 0);
        // Needed because setParent hides the widget, even one that was visible before.
        serverLabel->show();
    }
}

void MainWindowStatus::updateReceived(const QJsonObject &payload)
{
    QString text = QCoreApplication::translate("MainWindow", "Загружены обновления:\n\n");
    for (const QJsonValue &v : payload.value("updateList").toArray())
        text += v.toObject().value("name").toString() + QLatin1Char('\n');
    text += QCoreApplication::translate("MainWindow", "\nОбновления будут установлены после перезапуска программы");
    popUp->setPopupText(text);
    popUp->show();
}

// An event that is neither the damaged nor the torn one is reported as a failed write, so a new
// kind of file event needs its own branch here.
void MainWindowStatus::fileTrouble(const QString &event, const QJsonObject &payload)
{
    const QString file = payload.value(QStringLiteral("file")).toString();
    QString text;
    if (event == DamagedFile::event) {
        const QString movedTo = payload.value(QStringLiteral("movedTo")).toString();
        // An empty movedTo means that the file could not be set aside, and moveError then gives
        // the reason. File name and path go into one arg call, so a "%2" in a file name is not
        // taken for a placeholder.
        if (movedTo.isEmpty())
            text = QCoreApplication::translate("MainWindow", "Файл %1 повреждён и не может быть отложен:\n%2")
                       .arg(file, payload.value(QStringLiteral("moveError")).toString());
        else if (payload.value(QStringLiteral("copy")).toBool())
            text = QCoreApplication::translate("MainWindow", "Файл %1 повреждён; его копия сохранена как\n%2").arg(file, movedTo);
        else
            text = QCoreApplication::translate("MainWindow", "Файл %1 повреждён и перемещён в\n%2").arg(file, movedTo);
        // Each addition is filled in on its own and then appended, so percent signs in the paths
        // already in the text are not replaced.
        text += QCoreApplication::translate("MainWindow", "\nПрочитано записей: %1")
                    .arg(payload.value(QStringLiteral("kept")).toInt());
        // Files read line by line say how many lines were lost.
        if (payload.contains(QStringLiteral("unreadable")))
            text += QCoreApplication::translate("MainWindow", "\nНе прочитано строк: %1")
                        .arg(payload.value(QStringLiteral("unreadable")).toInt());
    } else if (event == DamagedFile::tornEvent) {
        const QString movedTo = payload.value(QStringLiteral("movedTo")).toString();
        text = QCoreApplication::translate("MainWindow", "Последняя запись в файл %1 была прервана сбоем и не была "
                                                         "завершена; она не была подтверждена.")
                   .arg(file);
        text += movedTo.isEmpty()
            ? QCoreApplication::translate("MainWindow", "\nКопию файла сохранить не удалось:\n%1")
                  .arg(payload.value(QStringLiteral("moveError")).toString())
            : QCoreApplication::translate("MainWindow", "\nКопия файла сохранена как\n%1").arg(movedTo);
    } else {
        text = QCoreApplication::translate("MainWindow", "Не удалось записать файл %1:\n%2\nСтарый файл сохранён; "
                                                         "запись повторится при следующем изменении.")
                   .arg(file, payload.value(QStringLiteral("error")).toString());
    }
    // Set aside by a start that ended before it could say so.
    if (payload.value(QStringLiteral("earlierStart")).toBool())
        text += QCoreApplication::translate("MainWindow", "\nОбнаружено при прошлом запуске программы, который "
                                                          "завершился, не успев сообщить об этом.");
    popUp->setPopupText(text);
    popUp->show();
}

void MainWindowStatus::operatorNotice(const QJsonObject &payload)
{
    popUp->setPopupText(payload.value(QStringLiteral("message")).toString());
    popUp->show();
}

// The reason goes to the log as well as to the operator. It is passed as an argument of the
// format, so a percent sign in it is printed as it is.
void MainWindowStatus::printFailed(const QJsonObject &payload)
{
    const QString why = payload.value("message").toString();
    qWarning("print failed: %s", qPrintable(why));
    popUp->setPopupText(QCoreApplication::translate("MainWindow", "Печать не выполнена:\n%1").arg(why));
    popUp->show();
}
