#ifndef MAINGUIRESULTSVIEW_H
#define MAINGUIRESULTSVIEW_H

#include "griddelegate.h"
#include "mainguicellpainter.h"
#include "qeditabletreeview.h"

#include <QJsonObject>
#include <QPixmap>
#include <QPointer>

class QPushButton;

namespace MainGui {

// Paints a results cell with its grid line and the finished mark in the place column.
class RunResultsDelegate : public GridDelegate
{
public:
    explicit RunResultsDelegate(QObject *parent = nullptr);
    ~RunResultsDelegate() override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QPixmap finishedPixmap;
    CellPainter cells;
};

} // namespace MainGui

// The results view: a small edit button over the editable cell under the mouse, which opens
// the name editor or the penalty dialog of that cell.
class QResultsTreeView : public QEditableTreeView
{
    Q_OBJECT
public:
    explicit QResultsTreeView(QWidget *parent = nullptr);
    ~QResultsTreeView() override;

    QJsonObject runInfo;
    QString hoveredKey;
    QPersistentModelIndex hoveredIndex;
    QPushButton *editButton = nullptr;

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private slots:
    void editButtonClicked();
};

#endif // MAINGUIRESULTSVIEW_H
