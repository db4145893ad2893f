#ifndef KIDSLISTMODEL_H
#define KIDSLISTMODEL_H

#include "checkinitem.h"
#include "clearbackgroundtablemodel.h"

#include <QList>
#include <QModelIndexList>

// The kids of one registration in the add-racer form: number, surname, first name, patronymic;
// the names are edited in place.
class KidsListModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    explicit KidsListModel(QObject *parent = nullptr);
    ~KidsListModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    using QObject::parent;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const QList<KidItem> &kids() const { return kidsList; }
    void setKids(const QList<KidItem> &kids);

    // Appends a kid with empty names and a new uuid; the index of its surname cell.
    QModelIndex addKid();
    // Removes the rows of the indexes (each row once, whatever the number of its cells given).
    void removeKids(const QModelIndexList &indexes);

private:
    QList<KidItem> kidsList;
    // The shown numbers: a removal is announced while the rows that stay keep theirs, and the
    // new numbers follow as a change of their own.
    QList<int> numbers;
    void renumber();
};

#endif // KIDSLISTMODEL_H
