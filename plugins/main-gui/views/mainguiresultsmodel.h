#ifndef MAINGUIRESULTSMODEL_H
#define MAINGUIRESULTSMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QBrush>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

// The main window's own run views; the race plug-in has classes of the same names in widgets/.
namespace MainGui {

// One penalty of a competitor as the run reports it.
struct PenaltyItem
{
    QString penaltyType;
    qint64 penaltyValue = 0;
    int penaltyOrder = 0;
};

// One competitor of a run's results; pos, diff and gap belong to the order of the list that
// holds the record.
struct RunResultItem
{
    int pos = 0;
    QString num;
    QString name;
    QString carModel;
    int carId = -1;
    int totalTime = 0;
    int laps = 0;
    int bestLapTime = 0;
    int bestLapNum = 0;
    int lastLapTime = 0;
    int currentLapTime = 0;
    int diff = 0;
    int gap = 0;
    int pitStops = 0;
    int competitorId = -1;
    int pilotId = -1;
    int transponderId = -1;
    int state = 0;
    int sessionTime = 0;
    int avgLapTime = 0;
    int sumTime = 0;
    double points = 0.0;
    QList<int> bestSectors;
    QList<PenaltyItem> penalties;
    bool deletedCompetitor = false;
};

// Results of one run in the main window, held in qualification order (best laps) and in race
// order at once; the sort mode picks the one shown. Name, points and penalty edits go out as
// bus events under "results_model"; only a new name is shown before the run answers.
class RaceRunResultsModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    static constexpr int ColumnKeyRole = Qt::UserRole + 1;
    static constexpr int FinishedState = 5;

    RaceRunResultsModel();
    ~RaceRunResultsModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void setResults(const QJsonObject &results);
    RunResultItem getResult(int row) const;
    QJsonArray getSelectedCompetitors(const QModelIndexList &indexes) const;
    static qint64 getPenaltyValue(const RunResultItem &item, const QString &penaltyType);
    void setPenalty(int competitorId, const QString &penaltyType, qint64 penaltyValue, const QString &comment);
    void markDeleted(int competitorId);
    void unmarkDeleted(int competitorId);
    void setRaceLimits(const QJsonObject &raceParams);
    void updateSessionTimes(const QJsonArray &sessionData);
    // The edit that "editStarted" remembered ends with its editor, committed or not.
    void forgetEdit() { editedCompetitorId = -1; }
    // Re-reads the rows in the order the sort mode names, persistent indexes following them.
    void applySortMode(int mode);

    const QList<RunResultItem> &currentList() const { return sortMode != 0 ? raceResults : qualResults; }

    QBrush highlightBrush;
    int minimalSessionTime = 0;
    int maximalSessionTime = 0;
    int minimalPitsCount = 0;
    int maximalPitsCount = 0;
    bool isRace = false;
    int sortMode = 0;
    QList<RunResultItem> raceResults;
    QList<RunResultItem> qualResults;
    int runId = -1;
    QString runGuid;
    // Competitor of the edit opened with "editStarted", -1 when none. Each model keeps its own.
    int editedCompetitorId = -1;

signals:
    void pluginSignal(QString module, QString event, QJsonObject jsonData);

private:
    void changeLayout(const std::function<void()> &change);
    QVariant displayText(const RunResultItem &item, const QString &key, int role) const;
    QBrush background(const RunResultItem &item, const QString &key) const;
};

} // namespace MainGui

#endif // MAINGUIRESULTSMODEL_H
