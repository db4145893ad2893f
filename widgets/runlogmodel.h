#ifndef RUNLOGMODEL_H
#define RUNLOGMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QColor>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <array>
#include <memory>
#include <vector>

// One lap (passing) of a run's log. Flag laps (lapCommand below 0) are pseudo-passings that
// carry a flag.
struct RunLogItem
{
    enum Flag {
        Green = 0x1,
        Warmup = 0x2,
        Yellow = 0x4,
        Red = 0x8,
        Finish = 0x10,
        Invalid = 0x20,
        PitIn = 0x40,
        PitOut = 0x80,
        Incomplete = 0x100,
        Deleted = 0x200,
        BestLap = 0x400,
        Rejected = 0x800
    };
    static constexpr int SectorCount = 8;

    int lapNum = 0;
    int flags = 0;
    int lapId = 0;
    qint64 timestamp = 0;
    int lapTime = 0;
    int lapPosition = 0;
    int posChange = 0;
    std::array<int, SectorCount> sectors {};
    int transponderId = 0;
    int currentLapNum = 0;
    int lapCommand = 0;
    int batteryVoltage = 0;
    int competitorId = -1;
    int clientId = -1;
    int pilotId = -1;
    int changingPilotId = -1;
    int carId = -1;
    QString name;
    QString num;
    std::array<int, SectorCount> bestSectorMarks {};

    bool has(Flag flag) const { return (flags & flag) != 0; }
};

// The lap log of one run, one row per lap in time order, optionally only one competitor's
// laps (plus every flag lap). Loads a whole log once, then merges updates whose cost does not
// grow with the log: laps are found by id through bisection and only the stretch of the
// time order that the update touched is re-sorted.
class RunLogModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    RunLogModel();
    ~RunLogModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Replaces everything with a run-log object ("run_log_loaded" payload).
    void setRunLog(const QJsonObject &payload);
    // Merges a run-log object: new and changed laps in "laps", removed ones in "deletedLaps".
    void updateRunLog(const QJsonObject &payload);
    // -1: every lap; otherwise that competitor's laps and the flag laps.
    void setCompetitorFilter(int competitorId);
    int competitorFilter() const { return filterCompetitorId; }

    // The laps that are not deleted, in time order. The records live until the next
    // setRunLog or the model's destruction.
    const QVector<RunLogItem *> &allLaps() const { return allLapList; }
    const QVector<RunLogItem *> &filteredLaps() const { return filteredLapList; }
    // Every record the model holds, deleted laps included, in lap id order.
    const QVector<RunLogItem *> &lapsById() const { return lapsByIdList; }
    // The record shown at a row, nullptr for a row out of range.
    const RunLogItem *lapAt(int row) const;

    qint64 runId = -1;
    QString runName;

    const QColor greenFlagColor = QColor(69, 227, 83);
    const QColor warmupColor = QColor(Qt::darkMagenta);
    const QColor yellowFlagColor = QColor(Qt::yellow);
    const QColor redFlagColor = QColor(Qt::red);
    const QColor finishColor = QColor(Qt::black);
    const QColor bestLapColor = QColor(Qt::blue);
    const QColor bestSectorColor = QColor(131, 68, 173);
    const QColor rejectedColor = QColor(255, 112, 112);

private:
    void merge(const QJsonObject &payload, bool announce);
    void removeLap(int lapId, qint64 timestamp, bool announce);
    const QVector<RunLogItem *> &shownList() const;
    bool belongsToFilter(const RunLogItem *item) const;
    RunLogItem *newRecord();
    QColor backgroundColor(const RunLogItem &item, const QString &key) const;
    QColor foregroundColor(const RunLogItem &item, const QString &key) const;
    QString text(const RunLogItem &item, const QString &key) const;

    int filterCompetitorId = -1;
    static constexpr int RecordBlockSize = 1024;
    std::vector<std::unique_ptr<RunLogItem[]>> recordBlocks;   // owns every record
    int usedInLastBlock = 0;
    QVector<RunLogItem *> lapsByIdList;
    QVector<RunLogItem *> allLapList;
    QVector<RunLogItem *> filteredLapList;
};

#endif // RUNLOGMODEL_H
