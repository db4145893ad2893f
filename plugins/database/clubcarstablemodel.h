#ifndef CLUBCARSTABLEMODEL_H
#define CLUBCARSTABLEMODEL_H

#include "caritem.h"

#include <clearbackgroundtablemodel.h>

#include <QBrush>
#include <QList>
#include <QPointer>
#include <QVector>

// The club's karts in the settings page's editor. The model keeps its own copy of the
// rows in the GUI thread and passes every change by name to the database plug-in object,
// which stores it in its own thread.
class ClubCarsTableModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    ClubCarsTableModel();
    ~ClubCarsTableModel() override;

    void setDbPlugin(QObject *plugin) { dbPlugin = plugin; }
    QObject *plugin() const { return dbPlugin.data(); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    int addCarRow(int row);
    void removeCarRow(int row);
    void setCars(const QList<CarItem> &cars);
    void resendAllCars();

    const QList<CarItem> &cars() const { return carsList; }
    CarItem car(int row) const { return carsList.value(row); }
    QString newModelName() const { return newCarModel; }

    // Order key of a kart number: numbers read like scanf("%d") sort by value among
    // themselves, everything else by text; texts below "0" come before the numbers and
    // the rest after them, so "", "2b", "9", "10", "A1" is ascending order. Unlike a
    // comparator that mixes value and text comparisons, this is a strict weak ordering.
    struct NumKey
    {
        int tier = 0;          // 0 text before the numbers, 1 number, 2 text after them
        qint64 value = 0;
        QString text;
    };
    static NumKey numKey(const QString &num);
    // The leading integer of a scanf "%d" conversion; false when there is none.
    static bool leadingNumber(const QString &num, qint64 *value);
    // Negative, zero or positive like a three-way comparison. withTextTieBreak: numbers
    // with equal values ("7", "07") are ordered by their text rather than equal.
    static int compareNum(const QString &a, const QString &b, bool withTextTieBreak);

public Q_SLOTS:
    void newCarId(int id);

private:
    void requestUpdate(const CarItem &car);
    void replaceRows(const QList<CarItem> &rows, const QVector<int> &oldToNew);

    QString newCarModel;
    QBrush duplicateBrush;
    QList<CarItem> carsList;
    QPointer<QObject> dbPlugin;
};

#endif // CLUBCARSTABLEMODEL_H
