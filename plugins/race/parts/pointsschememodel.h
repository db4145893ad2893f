#ifndef POINTSSCHEMEMODEL_H
#define POINTSSCHEMEMODEL_H

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QMap>

struct PointsSchemeItem
{
    int id = -1; // -1: not stored yet
    QString name;
    QString script;
    bool modified = false;

    PointsSchemeItem();
};

// The editable list of the race's points schemes. Every change stays in memory per scheme,
// so the owner writes back only new (id -1), modified and removed schemes.
class PointsSchemeModel : public QAbstractListModel
{
    Q_OBJECT
public:
    PointsSchemeModel();
    ~PointsSchemeModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void setSchemes(const QMap<int, QJsonObject> &map);
    QModelIndex addScheme();
    void removeScheme(int row);
    void setScript(int row, const QString &script);

    QList<PointsSchemeItem> schemes;
    QList<PointsSchemeItem> removedSchemes;
    bool modified = false;

private:
    bool isRow(const QModelIndex &index) const;
};

#endif // POINTSSCHEMEMODEL_H
