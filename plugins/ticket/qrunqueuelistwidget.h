#ifndef QRUNQUEUELISTWIDGET_H
#define QRUNQUEUELISTWIDGET_H

#include <QListWidget>

class RunContainerWidget;

// The list of queued (or finished) runs; each item holds a run widget. A run is dragged alone,
// never the run on track, and never onto the head's place while the head is on track.
class QRunQueueListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit QRunQueueListWidget(QWidget *parent = nullptr);
    ~QRunQueueListWidget() override;

    RunContainerWidget *runAt(int row) const;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
};

#endif // QRUNQUEUELISTWIDGET_H
