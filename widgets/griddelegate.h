#ifndef GRIDDELEGATE_H
#define GRIDDELEGATE_H

#include <QStyledItemDelegate>

// Draws every cell with a one-pixel Midlight outline and no focus frame; editors cover the cell.
// showDecorationSelected: whether the selection highlight also covers the decoration (on by
// default; the main window passes it explicitly and builds its delegates without a parent).
class GridDelegate : public QStyledItemDelegate
{
public:
    explicit GridDelegate(QObject *parent = nullptr, bool showDecorationSelected = true);
    ~GridDelegate() override;

    bool showDecorationSelected() const { return decorationSelected; }
    void setShowDecorationSelected(bool on) { decorationSelected = on; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // In a tree that wraps its cells' text, as tall as the text wrapped at its column's width.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    bool decorationSelected;
};

#endif // GRIDDELEGATE_H
