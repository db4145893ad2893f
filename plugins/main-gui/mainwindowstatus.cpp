// The status bar: the track devices and services as coloured labels, and the update notice.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "popup.h"

#include "damagedfile.h"
#include "safefile.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLabel>

namespace {

// Texts from devices and servers are shown as they are, never as markup.
QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

void MainWindow::setLabel(QLabel *label, const QString &text, const QString &style)
{
    label->setText(text);
    label->setStyleSheet(style);
}

void MainWindow::decoderPresent(const QJsonObject &payload)
{
    const QDateTime clock = QDateTime::fromSecsSinceEpoch(payload.value("timestamp").toVariant().toLongLong());
    setLabel(decoderStateLabel,
             tr("Декодер: №%1, FW:%2, часы: %3")
                 .arg(payload.value("num").toInt(0))
                 .arg(payload.value("fwVersion").toString(), clock.toString(QStringLiteral("hh:mm:ss"))),
             greenLabelStyle);
}

void MainWindow::decoderAbsent(const QJsonObject &)
{
    setLabel(decoderStateLabel, tr("Декодер отключен"), redLabelStyle);
}

void MainWindow::diagParams(const QJsonObject &payload)
{
    StatusIndicator *loopBreak = nullptr;
    for (StatusIndicator *i : qAsConst(statusIndicators)) {
        if (i->id == -1)
            loopBreak = i;
    }
    if (payload.value("loopBreak").toBool(false)) {
        if (loopBreak)
            return;
        auto *indicator = new StatusIndicator;
        indicator->id = -1;
        indicator->label = plainLabel(nullptr);
        indicator->label->setObjectName(QStringLiteral("loopBreakLabel"));
        indicator->label->setText(tr("Обрыв петли"));
        ui->statusBar->addWidget(indicator->label, 0);
        indicator->label->setStyleSheet(redLabelStyle);
        indicator->label->show();
        statusIndicators.append(indicator);
        return;
    }
    if (!loopBreak)
        return;
    ui->statusBar->removeWidget(loopBreak->label);
    statusIndicators.removeAll(loopBreak);
    delete loopBreak->label;
    delete loopBreak;
}

void MainWindow::retranslatorsState(const QJsonObject &payload)
{
    for (StatusIndicator *i : qAsConst(statusIndicators)) {
        if (i->id >= 0)
            i->seen = false;
    }
    const QJsonArray list = payload.value("retranslators").toArray();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        const int id = o.value("id").toInt(0);
        const qint64 delta = o.value("syncDelta").toVariant().toLongLong();
        const bool inSync = qAbs(delta) < 32;
        const QString text = tr("Ретранслятор %1:%2").arg(id).arg(delta);
        StatusIndicator *found = nullptr;
        for (StatusIndicator *i : qAsConst(statusIndicators)) {
            if (i->id == id) {
                found = i;
                break;
            }
        }
        if (found) {
            if (!found->seen)
                found->label->setStyleSheet(inSync ? greenLabelStyle : yellowLabelStyle);
            found->label->setText(text);
            found->seen = true;
            found->inSync = inSync;
            continue;
        }
        auto *indicator = new StatusIndicator;
        indicator->id = id;
        indicator->inSync = inSync;
        indicator->seen = true;
        indicator->label = plainLabel(nullptr);
        indicator->label->setObjectName(QStringLiteral("retranslatorLabel%1").arg(id));
        indicator->label->setText(text);
        ui->statusBar->addWidget(indicator->label, 0);
        indicator->label->setStyleSheet(inSync ? greenLabelStyle : yellowLabelStyle);
        indicator->label->show();
        statusIndicators.append(indicator);
    }
    for (StatusIndicator *i : qAsConst(statusIndicators)) {
        if (!i->seen)
            i->label->setStyleSheet(redLabelStyle);
    }
}

void MainWindow::ledScoreboardState(const QJsonObject &payload)
{
    const QString key = payload.value("scoreboardId").toVariant().toString();
    if (!payload.value("connected").toBool(false)) {
        if (QLabel *label = scoreboardLabels.value(key))
            label->setStyleSheet(redLabelStyle);
        return;
    }
    const int type = payload.value("scoreboardType").toInt(0);
    const int node = payload.value("scoreboardNodeId").toInt(0);
    const int serial = payload.value("scoreboardSerialNum").toInt(0);
    const QString address = payload.value("scoreboardIPAddress").toString();
    if (type == 143 && serial == 15)
        ui->cbStartLightsVariant->setVisible(true);
    ui->fScoreboardBrightness->setEnabled(true);
    if (payload.value("canPlayVideo").toBool(false))
        ui->pbPlayStopVideo->setEnabled(true);
    QString temperatures;
    if (payload.value("temperatures").isObject()) {
        const QJsonObject t = payload.value("temperatures").toObject();
        temperatures = QStringLiteral("(%1°").arg(t.value("cpu").toInt(0));
        for (const QJsonValue &card : t.value("receivingCards").toArray())
            temperatures += QStringLiteral(",%1°").arg(card.toInt());
        temperatures += QLatin1Char(')');
    }
    if (QLabel *label = scoreboardLabels.value(key)) {
        setLabel(label, tr("Табло: ") + QString::asprintf("%d:%d:%d,", type, node, serial) + address + temperatures,
                 greenLabelStyle);
        return;
    }
    QLabel *label = plainLabel(this);
    label->setObjectName(QStringLiteral("scoreboardLabel_") + key);
    ui->statusBar->addWidget(label, 0);
    setLabel(label, tr("Табло: ") + QString::asprintf("%d,", type) + address + temperatures, greenLabelStyle);
    label->show();
    scoreboardLabels.insert(key, label);
}

void MainWindow::smsTimingState(const QJsonObject &payload)
{
    if (!smsTimingLabel) {
        smsTimingLabel = plainLabel(this);
        smsTimingLabel->setObjectName(QStringLiteral("smsTimingLabel"));
        ui->statusBar->addWidget(smsTimingLabel, 0);
        smsTimingLabel->show();
    }
    if (payload.value("connected").toBool(false))
        setLabel(smsTimingLabel, tr("SMS-Timing: ok"), greenLabelStyle);
    else
        setLabel(smsTimingLabel, tr("SMS-Timing: отключен"), redLabelStyle);
}

void MainWindow::serverStatus(const QJsonObject &payload)
{
    const QString status = payload.value("status").toString();
    if (status == QLatin1String("remove")) {
        if (serverLabel->parent()) {
            ui->statusBar->removeWidget(serverLabel);
            serverLabel->setParent(nullptr);
        }
        return;
    }
    QString text;
    if (status == QLatin1String("disconnected")) {
        serverLabel->setStyleSheet(redLabelStyle);
        text = tr("Отключен");
    } else {
        serverLabel->setStyleSheet(greenLabelStyle);
        text = tr("Онлайн");
    }
    const QJsonObject msg = payload.value("msg").toObject();
    if (msg.contains("message")) {
        if (msg.value("status").toString() == QLatin1String("error"))
            serverLabel->setStyleSheet(redLabelStyle);
        text = msg.value("message").toVariant().toString();
    }
    serverLabel->setText(text);
    if (!serverLabel->parent()) {
        serverLabel->setParent(this);
        ui->statusBar->addWidget(serverLabel, 0);
        serverLabel->show();
    }
}

void MainWindow::updateReceived(const QJsonObject &payload)
{
    QString text = tr("Загружены обновления:\n\n");
    for (const QJsonValue &v : payload.value("updateList").toArray())
        text += v.toObject().value("name").toString() + QLatin1Char('\n');
    text += tr("\nОбновления будут установлены после перезапуска программы");
    popUp->setPopupText(text);
    popUp->show();
}

void MainWindow::fileTrouble(const QString &event, const QJsonObject &payload)
{
    const QString file = payload.value(QStringLiteral("file")).toString();
    QString text;
    if (event == DamagedFile::event) {
        const QString movedTo = payload.value(QStringLiteral("movedTo")).toString();
        text = movedTo.isEmpty()
            ? tr("Файл %1 повреждён и не может быть отложен:\n%2").arg(file, payload.value(QStringLiteral("moveError")).toString())
            : tr("Файл %1 повреждён и перемещён в\n%2").arg(file, movedTo);
        text += tr("\nПрочитано записей: %1").arg(payload.value(QStringLiteral("kept")).toInt());
    } else {
        text = tr("Не удалось записать файл %1:\n%2\nСтарый файл сохранён; запись повторится при следующем изменении.")
                   .arg(file, payload.value(QStringLiteral("error")).toString());
    }
    popUp->setPopupText(text);
    popUp->show();
}

void MainWindow::printFailed(const QJsonObject &payload)
{
    const QString why = payload.value("message").toString();
    qWarning("print failed: %s", qPrintable(why));
    popUp->setPopupText(tr("Печать не выполнена:\n%1").arg(why));
    popUp->show();
}
