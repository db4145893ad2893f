#ifndef PRESETMODEL_H
#define PRESETMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QBrush>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

// One seat of a run's seating as the seating view shows it.
struct PresetSeat
{
    int transponderId = -1;
    int competitorId = -1;
    int teamId = -1;
    int pilotId = -1;
    int carId = -1;
    int clientId = -1;
    QString num;
    QString name;
    QString model;

    bool isEmpty() const { return carId == -1 && transponderId == -1; }
};

// The seating of one run in the race tab. It holds display rows only: drops and header clicks
// leave it as signals, the race tab changes the race and refills the model.
//
// The drag format of the race tab is one "application/json" document whose "content" says what
// it carries: "preset" (seats, written here), "racers" (racers list, race results) or "cars"
// (karts from the main window's run preparation list).
class PresetModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    static const QString mimeType;

    explicit PresetModel(QObject *parent = nullptr);
    ~PresetModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void setPreset(const QJsonObject &preset);
    QJsonArray getSeats(bool markAll) const;
    bool checkPreset() const { return true; }
    const QList<PresetSeat> &seats() const { return mSeats; }

    int raceRunId = -1;

signals:
    void mimeDataDropped(const QJsonObject &jsonData, int dropRow, PresetModel *src);
    void sortRequested(const QString &dataId, PresetModel *src, Qt::SortOrder order);

private:
    QBrush mEmptyBrush;
    QList<PresetSeat> mSeats;
};

#endif // PRESETMODEL_H
