/*
 * Converts schedule limits between stored units and the text fields. The setters fill the fields
 * before the dialog is shown, and accept reads them back into the public members. A cancelled
 * dialog leaves those members at 0, so read them only after acceptance.
 */
#include "reglamentsettingsdialog.h"
#include "ui_reglamentsettingsdialog.h"

ReglamentSettingsDialog::ReglamentSettingsDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ReglamentSettingsDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

ReglamentSettingsDialog::~ReglamentSettingsDialog()
{
    delete ui;
}

void ReglamentSettingsDialog::setModelName(const QString &name)
{
    ui->lModelName->setText(name);
}

void ReglamentSettingsDialog::setOperationName(const QString &name)
{
    QString title = name;
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    ui->gbParameterName->setTitle(title);
}

void ReglamentSettingsDialog::setTimeLimit(int seconds)
{
    // Zero leaves the field untouched, so no limit is not shown as "0.0".
    if (seconds != 0)
        ui->leTime->setText(QString::asprintf("%.1f", seconds / 3600.0));
}

void ReglamentSettingsDialog::setRunsLimit(int runs)
{
    if (runs != 0)
        ui->leRunsCount->setText(QString::number(runs));
}

void ReglamentSettingsDialog::setLapsLimit(int laps)
{
    if (laps != 0)
        ui->leLapsCount->setText(QString::number(laps));
}

void ReglamentSettingsDialog::accept()
{
    QString time = ui->leTime->text();
    time.replace(QLatin1Char(','), QLatin1Char('.'));
    timeLimit = static_cast<int>(time.toDouble() * 3600.0);
    runsLimit = ui->leRunsCount->text().toInt();
    lapsLimit = ui->leLapsCount->text().toInt();
    QDialog::accept();
}
