#ifndef CARITEM_H
#define CARITEM_H

#include <QJsonObject>
#include <QMetaType>
#include <QString>

// One kart of the cars table, as the cars list and the club cars editor carry it.
struct CarItem
{
    int id = -1;
    QString num;
    QString name;
    int transponderId = -1;
    QString carGuid;
    bool availableForRuns = true;

    // The entry of "cars" in "cars_list_changed".
    QJsonObject toJson() const
    {
        return {{QStringLiteral("id"), id},
                {QStringLiteral("num"), num},
                {QStringLiteral("name"), name},
                {QStringLiteral("transponderId"), transponderId},
                {QStringLiteral("car_guid"), carGuid},
                {QStringLiteral("available_for_runs"), availableForRuns}};
    }
};

Q_DECLARE_METATYPE(CarItem)

#endif // CARITEM_H
