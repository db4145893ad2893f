#include "qpitlanewidget.h"

#include <QAbstractItemModel>

QPitlaneWidget::QPitlaneWidget(QWidget *parent)
    : QWidget(parent)
{
}

QPitlaneWidget::~QPitlaneWidget() = default;

void QPitlaneWidget::setModel(QAbstractItemModel *model)
{
    m_model = model;
    update();
}
