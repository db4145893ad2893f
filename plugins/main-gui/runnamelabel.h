#ifndef RUNNAMELABEL_H
#define RUNNAMELABEL_H

#include <QLabel>

// The current run's name; a double click asks for a new one.
class RunNameLabel : public QLabel
{
    Q_OBJECT
public:
    explicit RunNameLabel(QWidget *parent = nullptr)
        : QLabel(parent)
    {
    }

signals:
    void dblClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *) override { emit dblClicked(); }
};

#endif // RUNNAMELABEL_H
