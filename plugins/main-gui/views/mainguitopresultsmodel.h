#ifndef MAINGUITOPRESULTSMODEL_H
#define MAINGUITOPRESULTSMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QBrush>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

namespace MainGui {

// One entry of a best-of list.
struct TopResultItem
{
    QString num;
    QString name;
    QString model;
    int bestLapTime = 0;
    QString resultText;
    bool active = false;
    int competitorId = 0;
    qint64 runId = -1;
    QDateTime timestamp;
};

// Best laps of one period (day, week or month); entries of the run now open are green.
class TopTodayResultsModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    TopTodayResultsModel();
    ~TopTodayResultsModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void setTopList(const QJsonArray &list);
    // The given widths; the kart (its model and number) and the name each on two lines.
    void setColumnsWidth(QTreeView *view) override;
    // The columns' given widths and ids as they are fitted.
    QList<QPair<int, QString>> fittedColumns() const;

    QBrush activeBrush;
    QJsonObject topResult;
    QList<TopResultItem> rows;
};

} // namespace MainGui

#endif // MAINGUITOPRESULTSMODEL_H
