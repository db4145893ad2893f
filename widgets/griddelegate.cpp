#include "griddelegate.h"

#include <QPainter>

GridDelegate::GridDelegate(QObject *parent, bool showDecorationSelected)
    : QStyledItemDelegate(parent)
    , decorationSelected(showDecorationSelected)
{
}

GridDelegate::~GridDelegate() = default;

void GridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    opt.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, opt, index);
    // The pen is left set: subclasses paint on after the grid with it.
    painter->setPen(option.palette.color(QPalette::Midlight));
    painter->drawRect(option.rect);
}

void GridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    if (editor)
        editor->setGeometry(option.rect);
}

void GridDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->showDecorationSelected = decorationSelected;
}
