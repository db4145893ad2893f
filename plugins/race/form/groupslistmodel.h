#ifndef GROUPSLISTMODEL_H
#define GROUPSLISTMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QJsonArray>
#include <QList>

struct GroupsListItem
{
    int id = 0;
    QString name;
    QString groupType = QStringLiteral("base");
    QString comment;
    int racersCount = 0;
};

// The race tab's list of competitor groups. It is edited first and stored afterwards: after
// every change it sends groupsListChanged and the race tab stores getGroups() in the race.
class GroupsListModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    explicit GroupsListModel(QObject *parent = nullptr);
    ~GroupsListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // The type column also as wide as its longer type name.
    void setColumnsWidth(QTreeView *view) override;

    QModelIndex insertGroup(const QModelIndex &after);
    void removeGroups(const QModelIndexList &indexes);
    QJsonArray getGroups() const;
    void setGroups(const QJsonArray &groups);

    int nextGroupId = 0;

signals:
    void groupsListChanged();

private:
    QList<GroupsListItem *> mRows;
};

#endif // GROUPSLISTMODEL_H
