#ifndef QINVERTIBLESPINBOX_H
#define QINVERTIBLESPINBOX_H

#include <QSpinBox>

// An integer spin box whose arrows can run the other way, for values where "up" means a
// smaller number (a finishing position). The owner sets `inverted` directly.
class QInvertibleSpinBox : public QSpinBox
{
public:
    explicit QInvertibleSpinBox(QWidget *parent = nullptr);
    ~QInvertibleSpinBox() override;

    void stepBy(int steps) override;

    bool inverted = false;

protected:
    StepEnabled stepEnabled() const override;
};

#endif // QINVERTIBLESPINBOX_H
