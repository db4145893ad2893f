#ifndef CARSSETDIALOG_H
#define CARSSETDIALOG_H

#include "carslistmodel.h"
#include "griddelegate.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>

namespace Ui {
class CarsSetDialog;
}

// Which of the track's karts take part in the run: karts move from the park list (always
// every kart) to the run list and back; busy karts (on a place of the grid) stay in the run.
class CarsSetDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CarsSetDialog(QWidget *parent = nullptr);
    ~CarsSetDialog() override;

    void setParkCars(const QList<QJsonObject> &cars);
    void setRunCars(const QList<QJsonObject> &cars);
    void getRunCars(QList<QJsonObject> &result) const;

    CarsListModel parkModel;
    CarsListModel runModel;
    GridDelegate delegate;

private slots:
    void on_pbToPark_clicked();
    void on_pbToRun_clicked();

private:
    Ui::CarsSetDialog *ui;
};

#endif // CARSSETDIALOG_H
