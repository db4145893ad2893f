#ifndef CARENTRY_H
#define CARENTRY_H

#include <QList>
#include <QString>

// One kart of the track's car list, as the statistics tab lists it.
struct CarEntry
{
    int id = 0;
    QString model;
    QString number;
};

using CarEntryList = QList<CarEntry>;

#endif // CARENTRY_H
