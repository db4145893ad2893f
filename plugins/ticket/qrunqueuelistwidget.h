#ifndef QRUNQUEUELISTWIDGET_H
#define QRUNQUEUELISTWIDGET_H

#include <QListWidget>

// The list of queued (or finished) runs; each item holds a run widget.
class QRunQueueListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit QRunQueueListWidget(QWidget *parent = nullptr);
    ~QRunQueueListWidget() override;
};

#endif // QRUNQUEUELISTWIDGET_H
