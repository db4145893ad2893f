#ifndef STARTINGGRIDVIEW_H
#define STARTINGGRIDVIEW_H

#include <QTreeView>

class QDrag;

// The builder's grid: places move by drag and drop with a picture of the dragged rows;
// the grid model alone decides and performs every drop.
class StartingGridView : public QTreeView
{
public:
    explicit StartingGridView(QWidget *parent = nullptr);
    ~StartingGridView() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;

    // Runs the drag; a seam for tests, where no platform drag exists.
    virtual Qt::DropAction execDrag(QDrag *drag);

    QPoint pressPos;
};

#endif // STARTINGGRIDVIEW_H
