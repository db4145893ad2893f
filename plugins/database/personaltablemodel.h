#ifndef PERSONALTABLEMODEL_H
#define PERSONALTABLEMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTreeView>
#include <QStringList>

// The staff editor of the database settings page. It lives in the GUI thread and stores
// every edit through the database plug-in's slots, invoked by name (queued).
class PersonalTableModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    struct PersonalItem
    {
        qint32 id = -1;
        QString firstName;
        QString lastName;
        QString midName;
        QString title;
    };

    explicit PersonalTableModel(QObject *parent = nullptr);
    ~PersonalTableModel() override;

    void setPlugin(QObject *plugin) { m_plugin = plugin; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    void addItem(const PersonalItem &item);
    void removeItem(const QModelIndex &index);
    void clear();
    const PersonalItem *item(int row) const;

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData);

private:
    QList<PersonalItem *> m_items;
    QPointer<QObject> m_plugin;
};

Q_DECLARE_METATYPE(PersonalTableModel::PersonalItem)

#endif // PERSONALTABLEMODEL_H
