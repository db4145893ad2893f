#ifndef RUNPREPARATIONTABLEMODEL_H
#define RUNPREPARATIONTABLEMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

// One car of the preparation list and the racer typed for it.
struct PreparationItem
{
    int carId = 0;
    QString racerGuid;
    QString num;
    QString model;
    QString racerName;
    QString pinCode;
    int transponderId = 0;
};

// Every car of the car list with the racer who drives it in the next run. Each name typed goes
// to the timing service at once as its default preparation; the named cars go with the start.
class RunPreparationTableModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    static const char *const jsonMimeType;

    RunPreparationTableModel();
    ~RunPreparationTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void setCars(const QJsonObject &carsList);
    void clearCar(int carId);
    void clearPreparation(const QModelIndexList &indexes);
    void resetPreparation();
    QJsonArray getPreparationList() const;

    const PreparationItem *rowAt(int row) const { return row >= 0 && row < rows.size() ? rows.at(row) : nullptr; }

    // One order for every list of the program: a new car list keeps the last header click.
    static int sortColumn;
    static Qt::SortOrder sortOrder;

signals:
    void pluginSignal(QString module, QString event, QJsonObject jsonData);

private:
    void sendDefaultPreparation();

    QVector<PreparationItem *> rows;
};

#endif // RUNPREPARATIONTABLEMODEL_H
