/*
 * Shows the karts on offer in a filtered list and reports which one is current and why the kart is
 * changed. Karts go into the source model, the view sees them through the filter proxy, and a
 * selection is mapped back through the proxy before a row is read.
 */
#include "replacecardialog.h"
#include "ui_replacecardialog.h"

#include "griddelegate.h"

#include <QSortFilterProxyModel>

ReplaceCarDialog::ReplaceCarDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ReplaceCarDialog)
    , cars(new ReplaceCarsListModel)
    , proxy(new QSortFilterProxyModel(this))
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->tvCarsList->setItemDelegate(new GridDelegate(this, true));
    proxy->setSourceModel(cars);
    // Column -1 makes the filter test every column, so the search text also matches the kart
    // model.
    proxy->setFilterKeyColumn(-1);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    ui->tvCarsList->setModel(proxy);
    cars->setColumnsWidth(ui->tvCarsList);
}

// The list model is created without a parent, so it is deleted by hand, after the proxy that reads
// from it.
ReplaceCarDialog::~ReplaceCarDialog()
{
    // The view goes before the models it shows.
    delete ui->tvCarsList;
    delete ui;
    delete proxy;
    proxy = nullptr;
    delete cars;
}

void ReplaceCarDialog::clearCars()
{
    cars->clearCars();
}

void ReplaceCarDialog::addCar(int carId, const QString &num, const QString &model, int transponderId)
{
    cars->addCar(ReplaceCarItem{carId, transponderId, num, model});
}

void ReplaceCarDialog::sortCars()
{
    cars->sortCars();
}

ReplaceCarItem ReplaceCarDialog::getSelectedCar() const
{
    const QModelIndex current = ui->tvCarsList->currentIndex();
    if (!current.isValid())
        return ReplaceCarItem();
    // A proxy row differs from the source row once a filter hides karts.
    return cars->carAt(proxy->mapToSource(current).row());
}

QString ReplaceCarDialog::getSwitchReason() const
{
    return ui->rbMalfunction->isChecked() ? QStringLiteral("malfunction") : QStringLiteral("wrong_seat");
}

void ReplaceCarDialog::on_leNumSearch_textChanged(const QString &text)
{
    proxy->setFilterWildcard(QStringLiteral("*%1*").arg(text));
}

void ReplaceCarDialog::on_tvCarsList_doubleClicked(const QModelIndex &)
{
    accept();
}
