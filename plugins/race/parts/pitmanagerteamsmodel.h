#ifndef PITMANAGERTEAMSMODEL_H
#define PITMANAGERTEAMSMODEL_H

#include "racepartstablemodel.h"

#include <QJsonArray>
#include <QJsonObject>

struct PitManagerTeamItem
{
    int competitorId = -1;
    int transponderId = -1;
    QString name;
    QString num;
    int state = -1;     // competitor state of the run results: 6 in the pit lane, 7 left it
    int pitInState = 0; // 2 while the mouse button is down on the PIT-IN button
    int pitOutState = 0;
};

// The competitors (teams) of the current run with a PIT-IN and a PIT-OUT button each.
class PitManagerTeamsModel : public RacePartsTableModel
{
    Q_OBJECT
public:
    static constexpr int InPitState = 6;
    static constexpr int OutOfPitState = 7;
    static constexpr int PressedState = 2;

    explicit PitManagerTeamsModel(QObject *parent = nullptr);
    ~PitManagerTeamsModel() override;

    void setRunResults(const QJsonArray &results);
    void removeCompetitors(const QJsonArray &removedList);
    void clear();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    void pitButtonClicked(const QModelIndex &index);

    // True when the button of this cell matches the competitor's state (drawn green, inert).
    bool isActiveButton(const QModelIndex &index) const;

signals:
    void manualPitClicked(QJsonObject json);

private:
    QList<PitManagerTeamItem> rows;
};

#endif // PITMANAGERTEAMSMODEL_H
