#include "qrunqueuelistwidget.h"

QRunQueueListWidget::QRunQueueListWidget(QWidget *parent)
    : QListWidget(parent)
{
}

QRunQueueListWidget::~QRunQueueListWidget() = default;
