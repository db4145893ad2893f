/*
 * Asks the user to confirm a change of WiFi network and sends the typed name and password out as a
 * plugin signal. The page does not talk to the decoder itself: the outcome comes back through
 * showWifiSwitchResult, which replaces the "sending" text.
 */
#include "preferencespage.h"
#include "ui_preferencespage.h"

#include <QMessageBox>

PreferencesPage::PreferencesPage(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PreferencesPage)
{
    // This also connects on_pushButton_clicked, by its name; renaming the slot or the button
    // breaks the link silently.
    ui->setupUi(this);
}

PreferencesPage::~PreferencesPage()
{
    delete ui;
}

void PreferencesPage::on_pushButton_clicked()
{
    const auto answer = QMessageBox::question(this, tr("Подтверждение"), tr("Точно переключить\nна другую сеть?"),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // Must be built before the password field is cleared below.
    const QJsonObject payload{{QStringLiteral("SSID"), ui->leSSID->text()},
                              {QStringLiteral("password"), ui->lePassword->text()}};
    // The password has left the page; it is not kept on screen or in memory here.
    ui->lePassword->clear();
    ui->lbStatus->setText(tr("Отправка..."));
    emit pluginSignal(QStringLiteral("settings"), QStringLiteral("switch_wifi"), payload);
}

void PreferencesPage::showWifiSwitchResult(bool sent, const QString &address)
{
    if (sent)
        ui->lbStatus->setText(tr("Параметры сети отправлены декодеру %1").arg(address));
    else
        ui->lbStatus->setText(tr("Декодер не найден: ничего не отправлено"));
}
