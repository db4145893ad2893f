#ifndef TRACKCONFIGSMODEL_H
#define TRACKCONFIGSMODEL_H

#include <QTreeView>  // complete type for the base's view pointer

#include "clearbackgroundtablemodel.h"

#include <QJsonArray>
#include <QList>
#include <QMetaType>
#include <QModelIndexList>

// The track configurations (rows of "track_configs") as a table: number, name, sector string
// and minimal lap time. The model holds the rows only; the settings page writes the database.
class TrackConfigsModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    struct TrackConfigItem
    {
        int id = 0;
        QString name;
        QString config;
        int minimalTime = 0;   // seconds, 0: none

        bool operator==(const TrackConfigItem &o) const
        {
            return id == o.id && name == o.name && config == o.config && minimalTime == o.minimalTime;
        }
    };

    explicit TrackConfigsModel(QObject *parent = nullptr);
    ~TrackConfigsModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // What a configuration added by the operator starts with.
    static TrackConfigItem newItem(int id);

    // Appends a new configuration with the given id; returns the index of its name cell.
    QModelIndex addItem(int id);
    // Removes the rows of the indexes (each row once); returns the removed ids in row order.
    QList<int> removeItems(const QModelIndexList &indexes);

    QList<TrackConfigItem> items() const { return itemList; }
    void setItems(const QList<TrackConfigItem> &items);

    // One object per item: "id", "name", "config", "minimalLapTime", "isReversed".
    QJsonArray toJson() const;

    // Whether a sector string is driven backwards: a later sector line has a smaller number
    // than the first one. Signs and "SF" play no part.
    static bool isReversed(const QString &config);

signals:
    void itemUpdated(TrackConfigsModel::TrackConfigItem tci);

private:
    QList<TrackConfigItem> itemList;
};

Q_DECLARE_METATYPE(TrackConfigsModel::TrackConfigItem)

#endif // TRACKCONFIGSMODEL_H
