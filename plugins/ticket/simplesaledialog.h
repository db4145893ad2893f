#ifndef SIMPLESALEDIALOG_H
#define SIMPLESALEDIALOG_H

#include "priceitem.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace Ui {
class SimpleSaleDialog;
}

// The sale of one item of the current price list (a service or goods, no run seating).
class SimpleSaleDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SimpleSaleDialog(QWidget *parent = nullptr);
    ~SimpleSaleDialog() override;

    void setSalesItems(const QList<PriceItem> &items);
    void setDiscountList(const QList<DiscountItem> &list);
    void setPayMethods(const QStringList &methods);
    // Empty when no item is chosen or the quantity is below 1.
    QJsonObject saleData() const;

    // Discount of one unit for a discount text (negative or 0): a list entry of a fixed sum
    // takes its value, "=N" N off, any other number N percent of the unit price.
    double unitDiscount(const QString &text, double unitPrice) const;

    QList<PriceItem> salesItems;
    QList<DiscountItem> discounts;
    QStringList payMethods;

private slots:
    void on_cbSalesItem_activated(int index);
    void on_cbSalesItem_currentIndexChanged(int index);
    void on_sbSalesCount_valueChanged(int);
    void on_cbDiscountList_currentIndexChanged(const QString &);
    void on_pbReject_clicked();
    void on_pbAccept_clicked();
    void on_cbDiscountList_editTextChanged(const QString &);

private:
    const PriceItem *currentItem() const;
    double currentSum() const;
    void recalcSum();
    QString fixedEntryText(const DiscountItem &d) const;

    Ui::SimpleSaleDialog *ui;
};

#endif // SIMPLESALEDIALOG_H
