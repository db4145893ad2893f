/*
 * Declares the table model for service operations: callers fill it with addOperation, or start a
 * blank row with addEmptyOperation and hand in its id later through setNewOperationId.
 */
#ifndef SERVICEOPERATIONSMODEL_H
#define SERVICEOPERATIONSMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QList>
#include <QString>

// The list of service operations with an editable name column.
class ServiceOperationsModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    struct Operation
    {
        int id = -1; // -1 until stored
        QString name;
    };

    explicit ServiceOperationsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    void addOperation(const Operation &operation);
    QModelIndex addEmptyOperation();
    void removeOperation(int id);
    void setNewOperationId(int id);

    // Returns the live list by reference, so what the caller sees changes with later edits and
    // removals.
    const QList<Operation> &operations() const { return entries; }

signals:
    // Sent by setData after a name edit; opId is -1 while the row has no stored id.
    void operationNameChanged(int opId, const QString &newName);

private:
    QList<Operation> entries;
};

#endif // SERVICEOPERATIONSMODEL_H
