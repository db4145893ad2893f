#include "settingsdialog.h"
#include "ui_settingsdialog.h"

#include <QCloseEvent>
#include <QJsonObject>

SettingsDialog::SettingsDialog(QWidget *parent)
    : QDialog(parent, (Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                       | Qt::WindowMaximizeButtonHint) & ~Qt::WindowContextHelpButtonHint)
    , ui(new Ui::SettingsDialog)
{
    ui->setupUi(this);
}

SettingsDialog::~SettingsDialog()
{
    // Pages belong to their plug-ins: never deleted with the dialog.
    while (ui->settingsTabWidget->count() > 0) {
        QWidget *page = ui->settingsTabWidget->widget(0);
        ui->settingsTabWidget->removeTab(0);
        page->setParent(nullptr);
    }
    delete ui;
}

void SettingsDialog::addPage(QWidget *page, const QString &caption)
{
    ui->settingsTabWidget->addTab(page, caption);
}

int SettingsDialog::pageCount() const
{
    return ui->settingsTabWidget->count();
}

QWidget *SettingsDialog::page(int index) const
{
    return ui->settingsTabWidget->widget(index);
}

void SettingsDialog::tell(QWidget *page, const QString &event)
{
    // A page without the slot is simply not told.
    if (page->metaObject()->indexOfMethod("pluginSlot(QString,QString,QJsonObject)") >= 0)
        QMetaObject::invokeMethod(page, "pluginSlot", Qt::AutoConnection, Q_ARG(QString, QStringLiteral("settings_dialog")),
                                  Q_ARG(QString, event), Q_ARG(QJsonObject, QJsonObject()));
}

void SettingsDialog::releasePages(bool accepted)
{
    while (ui->settingsTabWidget->count() > 0) {
        QWidget *page = ui->settingsTabWidget->widget(0);
        if (accepted)
            tell(page, QStringLiteral("settings_accepted"));
        tell(page, QStringLiteral("settings_closed"));
        ui->settingsTabWidget->removeTab(0);
        page->setParent(nullptr);
    }
}

void SettingsDialog::on_pushButton_clicked()
{
    accept();
}

void SettingsDialog::on_pushButton_2_clicked()
{
    reject();
}

void SettingsDialog::on_SettingsDialog_finished(int result)
{
    releasePages(result == 1);
}

void SettingsDialog::closeEvent(QCloseEvent *event)
{
    releasePages(false);
    QDialog::closeEvent(event);
}
