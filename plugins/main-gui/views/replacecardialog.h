#ifndef REPLACECARDIALOG_H
#define REPLACECARDIALOG_H

#include "replacecarslistmodel.h"

#include <QDialog>
#include <QModelIndex>

class QSortFilterProxyModel;

namespace Ui {
class ReplaceCarDialog;
}

// Picks the kart that replaces a competitor's kart and the reason. It sends nothing: the main
// window fills it, runs it and sends the choice.
class ReplaceCarDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ReplaceCarDialog(QWidget *parent = nullptr);
    ~ReplaceCarDialog() override;

    void clearCars();
    void addCar(int carId, const QString &num, const QString &model, int transponderId);
    void sortCars();
    // The kart under the list's current index; carId -1 when none is current.
    ReplaceCarItem getSelectedCar() const;
    QString getSwitchReason() const;

    ReplaceCarsListModel *carsModel() const { return cars; }

private slots:
    void on_leNumSearch_textChanged(const QString &text);
    void on_tvCarsList_doubleClicked(const QModelIndex &index);

private:
    Ui::ReplaceCarDialog *ui = nullptr;
    ReplaceCarsListModel *cars = nullptr;
    QSortFilterProxyModel *proxy = nullptr;
};

#endif // REPLACECARDIALOG_H
