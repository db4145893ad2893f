#ifndef QPITLANEWIDGET_H
#define QPITLANEWIDGET_H

#include <QPointer>
#include <QWidget>

class QAbstractItemModel;

// The pit-lane board: the cars standing in the pit lane.
class QPitlaneWidget : public QWidget
{
    Q_OBJECT
public:
    explicit QPitlaneWidget(QWidget *parent = nullptr);
    ~QPitlaneWidget() override;

    void setModel(QAbstractItemModel *model);
    QAbstractItemModel *model() const { return m_model; }

private:
    QPointer<QAbstractItemModel> m_model;
};

#endif // QPITLANEWIDGET_H
