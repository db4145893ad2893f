#include "griddelegate.h"

#include "wordbreak.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QTreeView>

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

QSize GridDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!(option.features & QStyleOptionViewItem::WrapText) || option.rect.isValid())
        return QStyledItemDelegate::sizeHint(option, index);
    // The style wraps at the rect's width only where the rect is valid, and the tree view asks for
    // a row's height without its columns' widths.
    QStyleOptionViewItem inColumn(option);
    if (auto *tree = qobject_cast<const QTreeView *>(option.widget))
        inColumn.rect = QRect(0, 0, tree->columnWidth(index.column()), 1);
    return QStyledItemDelegate::sizeHint(inColumn, index);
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
    // The style wraps at spaces only: a word wider than the cell would be cut, so it is broken
    // where the cell ends.
    if ((option->features & QStyleOptionViewItem::WrapText) && option->rect.isValid() && !option->text.isEmpty()) {
        const QStyle *style = option->widget ? option->widget->style() : QApplication::style();
        const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
        const int room = style->subElementRect(QStyle::SE_ItemViewItemText, option, option->widget).width() - 2 * textMargin;
        // Most cells fit on one line: only a longer text is laid out.
        if (QFontMetrics(option->font).horizontalAdvance(option->text) > room)
            option->text = WordBreak::breakLongWords(option->text, option->font, room);
    }
}
