#ifndef TOPTODAYRESULTSMODEL_H
#define TOPTODAYRESULTSMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QBrush>
#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>

// One best lap of a top list; also the record of the best-lap lists handed to printing.
struct TopResultItem
{
    TopResultItem();

    QString num;
    QString name;
    QString model;
    int bestLapTime = 0;
    QString result;          // bestLapTime with three decimals
    bool active = false;     // highlighted (from the run just merged)
    int competitorId = -1;
    qint64 runId = -1;
    QDateTime timestamp;     // when the lap was driven, local time

    static TopResultItem fromJson(const QJsonObject &o);
};

// The best laps of a period, at most 100, fastest first; entries of the run just merged are
// highlighted until they are committed.
class TopTodayResultsModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    static constexpr int MaxEntries = 100;
    static constexpr qint64 ExpirySecs = 86400;

    TopTodayResultsModel();
    ~TopTodayResultsModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setTopList(const QJsonArray &list);
    // Merges one run's best laps; they are highlighted unless committed is true. Entries older
    // than one day drop out.
    void mergeTopResults(const QJsonArray &list, bool committed);
    void commitActiveResults();

    static QString formatTimeDigits(int msecs, int digits);

    const QList<TopResultItem> &shownResults() const { return shownList; }
    const QList<TopResultItem> &storedResults() const { return storedList; }

private:
    void showList(const QList<TopResultItem> &list);

    QBrush activeBrush;
    QList<TopResultItem> storedList;
    QList<TopResultItem> pendingList;
    QList<TopResultItem> shownList;
};

#endif // TOPTODAYRESULTSMODEL_H
