#ifndef RACERSFROMDBMODEL_H
#define RACERSFROMDBMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

// One racer found on the online service.
struct RacerFromDbItem
{
    qint32 id = -1;
    QString name;
    QJsonObject record;
};

// The racers of the last lookup reply: number and name.
class RacersFromDbModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    explicit RacersFromDbModel(QObject *parent = nullptr);
    ~RacersFromDbModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Replaces the rows; results without an "id", or with -1, are left out.
    void setSearchResults(const QJsonArray &results);
    const QList<RacerFromDbItem> &items() const { return m_items; }

private:
    QList<RacerFromDbItem> m_items;
};

#endif // RACERSFROMDBMODEL_H
