/*
 * Lets the user choose karts for a run from two tables. The caller fills both lists, the buttons
 * change only the run list, and the caller then reads that list back.
 */
#include "carssetdialog.h"
#include "ui_carssetdialog.h"

CarsSetDialog::CarsSetDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::CarsSetDialog)
{
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowMaximizeButtonHint);
    ui->setupUi(this);
    ui->tvCarsInPark->setItemDelegate(&delegate);
    ui->tvCarsInRun->setItemDelegate(&delegate);
    ui->tvCarsInPark->setModel(&parkModel);
    // Widths are set after the model is attached, since the view has no columns before that.
    parkModel.setColumnsWidth(ui->tvCarsInPark);
    ui->tvCarsInRun->setModel(&runModel);
    runModel.setColumnsWidth(ui->tvCarsInRun);
}

CarsSetDialog::~CarsSetDialog()
{
    // The views go before the models and the delegate they use.
    delete ui->splitter;
    delete ui;
}

void CarsSetDialog::setParkCars(const QList<QJsonObject> &cars)
{
    parkModel.setCarsList(cars);
}

void CarsSetDialog::setRunCars(const QList<QJsonObject> &cars)
{
    runModel.setCarsList(cars);
}

void CarsSetDialog::getRunCars(QList<QJsonObject> &result) const
{
    result = runModel.getCarsJsonList();
}

void CarsSetDialog::on_pbToRun_clicked()
{
    // The karts are copied, so the park list stays complete and removing a kart from the run needs
    // no return step.
    runModel.addCars(parkModel.getCars(ui->tvCarsInPark->selectionModel()->selectedRows(0)));
    ui->tvCarsInPark->clearSelection();
}

void CarsSetDialog::on_pbToPark_clicked()
{
    runModel.removeCars(ui->tvCarsInRun->selectionModel()->selectedRows(0));
    ui->tvCarsInRun->clearSelection();
}
