#ifndef QCUSTOMDOCKWIDGET_H
#define QCUSTOMDOCKWIDGET_H

#include <QDockWidget>

// A dock that tells when the operator closes it, so the "Вид" menu can follow.
class QCustomDockWidget : public QDockWidget
{
    Q_OBJECT
public:
    explicit QCustomDockWidget(QWidget *parent = nullptr)
        : QDockWidget(parent)
    {
    }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override
    {
        emit closed();
        QDockWidget::closeEvent(event);
    }
};

#endif // QCUSTOMDOCKWIDGET_H
