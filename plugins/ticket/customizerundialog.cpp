/*
 * Fills the run form from a JSON object and reads the operator's choices back under the same keys.
 * The one number runParam goes to the minutes box or the laps box depending on finishMode, and
 * just the box in use is enabled. The colour lives in the color field: clicking the colour frame
 * changes it, and showColor() repaints the frame after each change.
 */
#include "customizerundialog.h"
#include "ui_customizerundialog.h"

#include <QColorDialog>
#include <QMouseEvent>

CustomizeRunDialog::CustomizeRunDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::CustomizeRunDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->fRunColor->installEventFilter(this);
}

CustomizeRunDialog::~CustomizeRunDialog()
{
    delete ui;
}

void CustomizeRunDialog::setParams(const QJsonObject &params)
{
    ui->leRunName->setText(params.value(QStringLiteral("runName")).toString());
    const bool byLaps = params.value(QStringLiteral("finishMode")).toInt() == 2;
    if (byLaps) {
        ui->rbFinishByLaps->setChecked(true);
        ui->sbFinishLaps->setValue(params.value(QStringLiteral("runParam")).toInt(0));
    } else {
        ui->rbFinishByTime->setChecked(true);
        // Whole minutes by integer division: a missing value gives 600 / 60 = 10, and 90 gives 1.
        ui->sbFinishTime->setValue(params.value(QStringLiteral("runParam")).toInt(600) / 60);
    }
    // setChecked() does not emit clicked(), so the radio button slots do not run here and the
    // boxes are switched by hand.
    ui->sbFinishTime->setEnabled(!byLaps);
    ui->sbFinishLaps->setEnabled(byLaps);
    if (params.value(QStringLiteral("sortMode")).toInt() == 1)
        ui->rbSortByFinishPos->setChecked(true);
    else
        ui->rbSortByBestLap->setChecked(true);
    color = QColor(params.value(QStringLiteral("runColor")).toString());
    showColor();
}

QJsonObject CustomizeRunDialog::params() const
{
    const bool byLaps = ui->rbFinishByLaps->isChecked();
    return {{"runParam", byLaps ? ui->sbFinishLaps->value() : ui->sbFinishTime->value() * 60},
            {"finishMode", byLaps ? 2 : 1},
            {"sortMode", ui->rbSortByFinishPos->isChecked() ? 1 : 0},
            {"runName", ui->leRunName->text()},
            {"runColor", color.name()}};
}

void CustomizeRunDialog::on_rbFinishByTime_clicked()
{
    ui->sbFinishTime->setEnabled(true);
    ui->sbFinishLaps->setEnabled(false);
}

void CustomizeRunDialog::on_rbFinishByLaps_clicked()
{
    ui->sbFinishTime->setEnabled(false);
    ui->sbFinishLaps->setEnabled(true);
}

void CustomizeRunDialog::showColor()
{
    ui->fRunColor->setStyleSheet(QStringLiteral("background-color:%1;").arg(color.name()));
}

bool CustomizeRunDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->fRunColor && event->type() == QEvent::MouseButtonPress) {
        const QColor chosen = QColorDialog::getColor(color, this);
        // A cancelled colour dialog returns an invalid colour; the old one then stays.
        if (chosen.isValid()) {
            color = chosen;
            showColor();
        }
    }
    // The press is only observed: false lets the frame handle it as well.
    return false;
}

void CustomizeRunDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    ui->leRunName->setFocus();
}
