#ifndef RUNLOGDELEGATE_H
#define RUNLOGDELEGATE_H

#include <QStyledItemDelegate>

// Extras of a lap log table: a rule above every leader's lap, across all columns, and the
// change of position drawn left of the position.
class RunLogDelegate : public QStyledItemDelegate
{
public:
    explicit RunLogDelegate(QObject *parent = nullptr);
    ~RunLogDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

#endif // RUNLOGDELEGATE_H
