#ifndef SERVICELOGMODEL_H
#define SERVICELOGMODEL_H

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// The service log: every maintenance record, newest first.
class ServiceLogModel
{
public:
    struct ServiceLogItem
    {
        int id = -1;
        int carId = -1;
        int remoteId = -1;  // id at the online service; -1 until it has seen the record
        int state = 0;
        int opId = -1;
        QString carNum;
        QString carModel;
        QDateTime opTime;   // local time
        QString opName;
        QString personName;
        QString comment;
    };
};

Q_DECLARE_METATYPE(ServiceLogModel::ServiceLogItem)
Q_DECLARE_METATYPE(QList<ServiceLogModel::ServiceLogItem>)

#endif // SERVICELOGMODEL_H
