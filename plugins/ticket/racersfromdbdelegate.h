#ifndef RACERSFROMDBDELEGATE_H
#define RACERSFROMDBDELEGATE_H

#include "griddelegate.h"

// Draws the lookup results with the desk's grid.
class RacersFromDbDelegate : public GridDelegate
{
    Q_OBJECT
public:
    explicit RacersFromDbDelegate(QObject *parent = nullptr);
    ~RacersFromDbDelegate() override;
};

#endif // RACERSFROMDBDELEGATE_H
