#ifndef RACERSDELEGATE_H
#define RACERSDELEGATE_H

#include "griddelegate.h"

#include <QPixmap>

class RacersListModel;
class VexoRace;

// The racers list's delegate: team and group combos and the pending mark in the name cell.
class RacersDelegate : public GridDelegate
{
    Q_OBJECT
public:
    explicit RacersDelegate(QObject *parent = nullptr);
    ~RacersDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    QPixmap pendingIcon;
    RacersListModel *racersModel = nullptr;
    VexoRace *race = nullptr;
};

#endif // RACERSDELEGATE_H
