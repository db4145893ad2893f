#ifndef RACEARCHIVEMODEL_H
#define RACEARCHIVEMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

struct RaceArchiveItem
{
    qint64 id = -1;
    QDateTime date;
    QString name;
    QString guid;
};

// The stored races as the archive dialog lists them: date and name.
class RaceArchiveModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    RaceArchiveModel();
    ~RaceArchiveModel() override;

    void addRace(qint64 id, const QDateTime &date, const QString &name, const QString &guid);
    // Replaces every row at once (one reset, so views never see a half-filled list).
    void setRaces(const QList<RaceArchiveItem> &races);
    void clearRaces();
    // The newest 100 stored races, only the listed columns (race_data can be large); the race
    // exceptId is left out. Empty, with a warning naming who asked, when the query fails.
    static QList<RaceArchiveItem> readRaces(QSqlDatabase db, qint64 exceptId, const char *who);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const RaceArchiveItem *itemAt(int row) const { return row >= 0 && row < mItems.size() ? mItems.at(row) : nullptr; }

private:
    QList<RaceArchiveItem *> mItems;
};

#endif // RACEARCHIVEMODEL_H
