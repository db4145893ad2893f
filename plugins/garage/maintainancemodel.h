#ifndef MAINTAINANCEMODEL_H
#define MAINTAINANCEMODEL_H

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

// The maintenance state of the karts: one row per car, one entry per service operation the car
// has records of. Filled by GarageUpdater on its thread and handed over as a copy.
class MaintainanceModel
{
public:
    // A car's latest record of one operation and what the car has driven since.
    struct OperationStatus
    {
        int opId = -1;
        QDateTime opTime;   // local time; invalid when the record has no time
        int totalTime = 0;  // seconds
        int runs = 0;
        int laps = 0;
        int state = 0;      // 0 open, 1 done
        QString comment;
        int localId = -1;
    };

    struct MaintainanceItem
    {
        int carId = -1;
        QString carNum;
        QString carModel;
        QMap<int, OperationStatus> opsStatus; // key -1: complaints and tasks for the mechanic
    };
};

Q_DECLARE_METATYPE(MaintainanceModel::MaintainanceItem)
Q_DECLARE_METATYPE(QList<MaintainanceModel::MaintainanceItem>)

#endif // MAINTAINANCEMODEL_H
