#ifndef PRICEITEM_H
#define PRICEITEM_H

#include <QColor>
#include <QMetaType>
#include <QString>

// One sales item in one price type. The rows of one item in every price type share commonId.
struct PriceItem
{
    int id = -1;
    int commonId = -1;
    QString salesItem;
    QString carModel;
    QString availRules;
    double price = 0.0;
    int showRemote = 1;
    QColor color = QColor(Qt::white);

    bool operator==(const PriceItem &other) const { return commonId == other.commonId; }
};

// kind 0: percent off; kind 1: a fixed sum off per run.
struct DiscountItem
{
    int kind = 0;
    double value = 0.0;
};

Q_DECLARE_METATYPE(PriceItem)

#endif // PRICEITEM_H
