/*
 * Declares a table model that pairs each registration's shown name with its JSON record. It is
 * filled by addRecord or from a state file, trimmed by age and used as a drag source.
 */
#ifndef REGHISTORYMODEL_H
#define REGHISTORYMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

// The day's registrations (position and full name), a source for registering people again.
class RegHistoryModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    struct RegHistoryRecord
    {
        // Joined once in addRecord; it does not follow later changes to json.
        QString name;
        QJsonObject json;
    };

    explicit RegHistoryModel(QObject *parent = nullptr);
    ~RegHistoryModel() override;

    void addRecord(const QJsonObject &rec);
    void loadState();
    void removeOlderThan(const QDateTime &time);
    // The reference shows the live list, so adding, loading or trimming changes what the caller
    // sees.
    const QList<RegHistoryRecord> &records() const { return m_records; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

public slots:
    void itemsDropped(QJsonArray items);

private:
    // Newest first, one record per uuid.
    QList<RegHistoryRecord> m_records;
};

#endif // REGHISTORYMODEL_H
