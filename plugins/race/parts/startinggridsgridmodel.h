#ifndef STARTINGGRIDSGRIDMODEL_H
#define STARTINGGRIDSGRIDMODEL_H

#include "racepartstablemodel.h"

#include <QBrush>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

struct GridPlace
{
    int id = -1; // competitorId, or teamId when isTeam; -1: empty place
    bool isPlaceHolder = false;
    bool isTeam = false;
    int pilotId = -1;
    QString num;
    QString name;
    QString model;
    int transponderId = -1;
    int carId = -1;
};

// The starting grid being built: places in order (row r is place r + 1), each with a
// competitor and optionally a kart. Places move by drag and drop inside the grid with a live
// placeholder preview; karts arrive by drops from the kart grid.
class StartingGridsGridModel : public RacePartsTableModel
{
    Q_OBJECT
public:
    StartingGridsGridModel();
    ~StartingGridsGridModel() override;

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

    void addPlaces(const QJsonArray &items, const QMap<int, QJsonObject> &cars, bool ignoreItemCars);
    QJsonArray getPrintList(const QMap<int, QJsonObject> &competitors, const QMap<int, QJsonObject> &groups) const;
    QJsonArray removePlaces(const QModelIndexList &indexes);
    void reversePlaces(const QModelIndexList &indexes);
    bool movePlaces(const QModelIndexList &indexes, int step);
    void insertEmptyPlaces(int row, int count);
    QJsonArray clearKarts(const QModelIndexList &indexes);
    void clearCompetitors(const QModelIndexList &indexes);
    void setKart(int row, const QJsonObject &car);
    void setTeamPilot(const QJsonObject &json);

    void takeDraggedPlaces(const QList<int> &rows);
    QModelIndexList getDroppedIndexes() const { return droppedIndexes; }
    void restoreDraggedPlaces();

    static QString emptyPlaceName();

    QList<GridPlace> places;
    QList<GridPlace> placeHolders;
    QList<GridPlace> draggedPlaces;
    QList<int> draggedRows;
    int plStart = -1;
    QModelIndexList droppedIndexes;
    QMap<int, QJsonObject> competitorsMap;
    QMap<int, QJsonObject> racersMap;

signals:
    void kartFreed(int carId, bool isBusy = false);
    void updatePlaceHolders(int newPlStart);

private slots:
    void doUpdatePlaceHolders(int newPlStart);

private:
    // Wraps a change of `places` in the notifications the item-model contract asks for.
    template <typename Change>
    void changePlaces(Change change);
    bool isInternal(const QMimeData *data) const;

    QBrush attentionBrush;
    QBrush placeHolderBrush;
};

#endif // STARTINGGRIDSGRIDMODEL_H
