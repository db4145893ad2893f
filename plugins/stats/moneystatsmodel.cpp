/*
 * Holds the rows of the money table in the order they were added and answers the view's questions
 * about them. Cells are looked up by column key, not by position, while the bar value and the
 * largest group come through two user roles for the delegate to paint from. A loader clears the
 * model, adds rows one by one and sets the largest group at the end.
 */
#include "moneystatsmodel.h"

#include <QBrush>
#include <QFont>
#include <QLocale>

QString discountDisplayText(const QString &discount)
{
    if (discount.isEmpty())
        return QString();
    // Must come before the number test: "=150" does not parse, would count as 0 and vanish.
    if (discount.startsWith(QLatin1Char('=')))
        return discount;
    if (discount.toDouble() == 0.0)
        return QString();
    return discount + QStringLiteral(" %");
}

MoneyStatsModel::MoneyStatsModel(QObject *parent)
    : ClearbackgroundTableModel(parent)
{
    // Two positions matter elsewhere: setSecondColumnTitle renames column 1 and the delegate
    // paints its bars in column 2.
    columns = {
        {tr("Дата"), 1, 140, QStringLiteral("PAYDATE"), -1},
        {tr("Способ оплаты"), 1, 140, QStringLiteral("PAYKIND"), -1},
        {tr("Клиент"), 1, 140, QStringLiteral("NAME"), -1},
        {tr("Вид услуги"), 1, 120, QStringLiteral("SALESITEM"), -1},
        {tr("Сумма"), 2, 100, QStringLiteral("PAYSUM"), -1},
        {tr("Кол-во"), 2, 70, QStringLiteral("TICKETSCOUNT"), -1},
        {tr("Скидка"), 2, 100, QStringLiteral("DISCOUNT"), -1},
        {tr("Кассир"), 1, 140, QStringLiteral("CASHIERNAME"), -1},
        {tr("Комментарий"), 1, 100, QStringLiteral("COMMENT"), -1},
    };
}

int MoneyStatsModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: no row has children.
    return parent.isValid() ? 0 : moneyRows.size();
}

QVariant MoneyStatsModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const MoneyStatsRow &row = moneyRows.at(index.row());
    switch (role) {
    case Qt::DisplayRole: {
        const QString key = columnKey(index.column());
        if (key == QLatin1String("PAYDATE"))
            return row.dateText;
        if (key == QLatin1String("PAYKIND"))
            return row.secondText;
        if (key == QLatin1String("PAYSUM"))
            return QLocale(QLocale::C).toCurrencyString(row.sum);
        if (key == QLatin1String("DISCOUNT"))
            return discountDisplayText(row.discount);
        if (key == QLatin1String("NAME"))
            return row.name;
        if (key == QLatin1String("SALESITEM"))
            return row.salesItem;
        if (key == QLatin1String("TICKETSCOUNT"))
            return row.ticketsCount;
        if (key == QLatin1String("COMMENT"))
            return row.comment;
        if (key == QLatin1String("CASHIERNAME"))
            return row.cashierName;
        return QVariant();
    }
    case Qt::FontRole: {
        QFont font;
        // Bold goes by position, not by the kind of row.
        if (index.row() == 0)
            font.setWeight(QFont::Bold);
        return font;
    }
    case Qt::BackgroundRole:
        // Only 0 means unpaid; the default -1 means no state is known and gets no colour here.
        if (row.payState == 0)
            return QBrush(unpaidColor, Qt::SolidPattern);
        if (row.sum < 0)
            return QBrush(negativeColor, Qt::SolidPattern);
        return ClearbackgroundTableModel::data(index, role);
    case Qt::UserRole:
        // Both user roles answer alike in every column, so the delegate can ask the cell it is
        // painting.
        return row.barValue;
    case Qt::UserRole + 1:
        return maxGroupSum;
    default:
        return ClearbackgroundTableModel::data(index, role);
    }
}

void MoneyStatsModel::addRow(const MoneyStatsRow &row)
{
    beginInsertRows(QModelIndex(), moneyRows.size(), moneyRows.size());
    moneyRows.append(row);
    endInsertRows();
}

void MoneyStatsModel::clear()
{
    // The largest group is kept here; the next load sets it anew.
    beginResetModel();
    moneyRows.clear();
    endResetModel();
}

void MoneyStatsModel::setSecondColumnTitle(const QString &title)
{
    // An unchanged title sends no signal to the header.
    if (columns.size() < 2 || columns.at(1).title == title)
        return;
    columns[1].title = title;
    emit headerDataChanged(Qt::Horizontal, 1, 1);
}
