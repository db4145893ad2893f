/*
 * Defines the constructor and destructor of a delegate that adds no drawing to GridDelegate.
 */
#include "racersfromdbdelegate.h"

RacersFromDbDelegate::RacersFromDbDelegate(QObject *parent)
    : GridDelegate(parent)
{
}

RacersFromDbDelegate::~RacersFromDbDelegate() = default;
