/*
 * Lists the machine's serial ports once, at construction, and moves two settings between the form
 * and the public members tcpPort and comPort. fillFields() takes them from the members to the
 * form; an accepted dialog takes them back and announces them with settingsUpdated.
 */
#include "settingspage.h"

#include "ui_settingspage.h"

#include <QSerialPortInfo>

SettingsPage::SettingsPage(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SettingsPage)
{
    ui->setupUi(this);
    ui->cbComPort->setCurrentIndex(-1);
    // This blank entry comes first so that fillFields() has an index 0 to fall back on when
    // comPort is not among the ports found.
    ui->cbComPort->addItem(QString(), QString());
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        ui->cbComPort->addItem(port.portName(), port.description());
}

SettingsPage::~SettingsPage()
{
    delete ui;
}

void SettingsPage::fillFields()
{
    ui->leTCPPortNum->setText(QString::number(tcpPort));
    const int index = ui->cbComPort->findText(comPort);
    ui->cbComPort->setCurrentIndex(index >= 0 ? index : 0);
}

void SettingsPage::pluginSlot(QString moduleName, QString event, QJsonObject jsonData)
{
    Q_UNUSED(moduleName)
    Q_UNUSED(jsonData)
    // The next opening shows what is in effect: after OK what was just taken, after "Отмена"
    // not the typing dropped.
    if (event == QLatin1String("settings_closed")) {
        fillFields();
        return;
    }
    if (event != QLatin1String("settings_accepted"))
        return;
    bool ok = false;
    const qlonglong port = ui->leTCPPortNum->text().toLongLong(&ok, 10);
    // Text that is not a decimal number ends the whole acceptance: comPort is not taken either and
    // nothing is emitted.
    if (!ok)
        return;
    tcpPort = quint16(port & 0xFFFF);
    comPort = ui->cbComPort->currentText();
    emit settingsUpdated({{QStringLiteral("tcpPort"), int(tcpPort)}, {QStringLiteral("comPort"), ui->cbComPort->currentText()}});
}
