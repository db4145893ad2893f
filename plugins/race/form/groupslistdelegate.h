#ifndef GROUPSLISTDELEGATE_H
#define GROUPSLISTDELEGATE_H

#include "griddelegate.h"

#include <QPointer>

class GroupsListModel;

// The groups list's delegate: the group type is chosen from a combo that stores at once.
class GroupsListDelegate : public GridDelegate
{
    Q_OBJECT
public:
    explicit GroupsListDelegate(QObject *parent = nullptr);
    ~GroupsListDelegate() override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    GroupsListModel *model = nullptr;
};

#endif // GROUPSLISTDELEGATE_H
