#ifndef MONEYSTATSMODEL_H
#define MONEYSTATSMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QColor>
#include <QList>
#include <QString>

// One line of the money table: the period total, a group, or a single payment.
struct MoneyStatsRow
{
    QString dateText;
    QString secondText;
    double sum = 0.0;
    QString discount;
    int payState = -1;
    int ticketsCount = 1;
    QString name;
    int barValue = -1;  // group lines only
    QString carModel;
    QString salesItem;
    QString comment;
    QString cashierName;
};

// "10" is shown as "10 %", "=150" (a fixed amount) as it is, "0" or no number not at all.
QString discountDisplayText(const QString &discount);

class MoneyStatsModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    explicit MoneyStatsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void addRow(const MoneyStatsRow &row);
    void clear();
    void setMaxGroupSum(int value) { maxGroupSum = value; }
    void setSecondColumnTitle(const QString &title);

    const QList<MoneyStatsRow> &rows() const { return moneyRows; }
    QString secondColumnTitle() const { return columns.value(1).title; }

private:
    QList<MoneyStatsRow> moneyRows;
    QColor negativeColor{255, 211, 110, 255};
    QColor unpaidColor{255, 127, 127, 255};
    int maxGroupSum = 0;
};

#endif // MONEYSTATSMODEL_H
