#include "qinvertiblespinbox.h"

QInvertibleSpinBox::QInvertibleSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
}

QInvertibleSpinBox::~QInvertibleSpinBox() = default;

void QInvertibleSpinBox::stepBy(int steps)
{
    QSpinBox::stepBy(inverted ? -steps : steps);
}

// Both arrows stay live at the ends of the range: with the direction reversed the base class
// would otherwise grey out the wrong arrow. A step past an end keeps the value.
QAbstractSpinBox::StepEnabled QInvertibleSpinBox::stepEnabled() const
{
    return StepUpEnabled | StepDownEnabled;
}
