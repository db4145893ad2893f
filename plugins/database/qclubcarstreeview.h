#ifndef QCLUBCARSTREEVIEW_H
#define QCLUBCARSTREEVIEW_H

#include <QTreeView>

// The club cars table: Ctrl+Return or Insert adds a kart, Delete removes one, Return and
// F2 open the editor of the current cell.
class QClubCarsTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit QClubCarsTreeView(QWidget *parent = nullptr);
    ~QClubCarsTreeView() override;

Q_SIGNALS:
    void ctrlReturnClicked();
    void delClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

#endif // QCLUBCARSTREEVIEW_H
