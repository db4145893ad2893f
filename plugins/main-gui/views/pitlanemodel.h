#ifndef PITLANEMODEL_H
#define PITLANEMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

// One competitor in the pit lane.
struct PitlaneItem
{
    int competitorId = -1;
    int pilotId = -1;
    QString num;
    QString teamName;
    QString pilotName;
    qint64 pitInTs = 0;
    int pitTime = 0;
    int transponderId = -1;
};

// The competitors now in the pit lane of the live run, the latest arrival first; stops still
// shorter than the race's minimal pit time are marked.
class PitlaneModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    PitlaneModel();
    ~PitlaneModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void updatePitlane(const QJsonArray &pitlane, const QJsonObject &raceRecord);
    void clear();
    void setMinimalPitTime(int ms);
    int minimalPitTime() const { return minimalPit; }
    static QString formatPitTime(int ms);

    QList<PitlaneItem> rows;
    const QColor highlight = QColor(255, 127, 127);

private:
    void replaceRows(const QList<PitlaneItem> &fresh);
    int minimalPit = 0;
};

#endif // PITLANEMODEL_H
