/*
 * Puts the run count, run duration and start time into form widgets and reads them back from
 * there; no copies are kept, so a getter returns what its widget holds at that moment.
 */
#include "addrunsdialog.h"
#include "ui_addrunsdialog.h"

#include <QDateTime>

AddRunsDialog::AddRunsDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::AddRunsDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

AddRunsDialog::~AddRunsDialog()
{
    delete ui;
}

int AddRunsDialog::runsCount() const
{
    return ui->sbRunsCount->value();
}

int AddRunsDialog::runsDuration() const
{
    return ui->sbRunsDuration->value();
}

void AddRunsDialog::setRunsDuration(int minutes)
{
    ui->sbRunsDuration->setValue(minutes);
}

void AddRunsDialog::setRunStart(qint64 seconds)
{
    // Epoch seconds go in and local time is shown; runStart() turns the shown time back into epoch
    // seconds.
    ui->teRunStart->setDateTime(QDateTime::fromSecsSinceEpoch(seconds).toLocalTime());
}

qint64 AddRunsDialog::runStart() const
{
    return ui->teRunStart->dateTime().toSecsSinceEpoch();
}

void AddRunsDialog::enableRunStart()
{
    ui->teRunStart->setEnabled(true);
}

void AddRunsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus and selection together let the first typed digit replace the count.
    ui->sbRunsCount->setFocus();
    ui->sbRunsCount->selectAll();
}
