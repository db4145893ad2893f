#ifndef QGARAGETREEVIEW_H
#define QGARAGETREEVIEW_H

#include <QTreeView>

class QPushButton;

// The maintenance table's view: a service button over the "#" and operation cells and an
// attention button over the model and number cells of the row under the mouse.
class QGarageTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit QGarageTreeView(QWidget *parent = nullptr);

    QPushButton *serviceButton() const { return service; }
    QPushButton *attentionButton() const { return attention; }

signals:
    void serviceButtonClicked(const QModelIndex &mi);
    void attentionButtonClicked(const QModelIndex &mi);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;

private slots:
    void serviceButtonClick();

private:
    void place(QPushButton *button, const QModelIndex &index);

    QPushButton *service;
    QPushButton *attention;
};

#endif // QGARAGETREEVIEW_H
