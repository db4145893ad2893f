#ifndef PRICESDELEGATE_H
#define PRICESDELEGATE_H

#include "griddelegate.h"

#include <QPersistentModelIndex>
#include <QPointer>

class PricesModel;
class QComboBox;

// Cells of the price tables; the car model is chosen from the models of the club's cars.
class PricesDelegate : public GridDelegate
{
    Q_OBJECT
public:
    explicit PricesDelegate(QObject *parent = nullptr);
    ~PricesDelegate() override;

    PricesModel *pricesModel = nullptr;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // The model-choice step of a combo box editor (also reached by tests).
    void modelChosen(QComboBox *editor, const QPersistentModelIndex &index, int entry) const;
};

#endif // PRICESDELEGATE_H
