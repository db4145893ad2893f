#ifndef CLIENTSCHECKINDELEGATE_H
#define CLIENTSCHECKINDELEGATE_H

#include "griddelegate.h"

#include <QPersistentModelIndex>
#include <QPoint>

class CheckInItem;
class ClientsCheckInList;
class PricesModel;
class QComboBox;
class QPushButton;

// Cells of the check-in view: combo-box editors for the sales item, discount and payment
// method, painted buttons (safety form, queue, NFC card) and the pay-state box.
class ClientsCheckInDelegate : public GridDelegate
{
    Q_OBJECT
public:
    explicit ClientsCheckInDelegate(QObject *parent = nullptr);
    ~ClientsCheckInDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Whether the cell of this column is live for the record (buttons and pay state of a record
    // placed in a run are not; the queue button needs a paid registration with an item).
    static bool cellEnabled(const QString &key, const CheckInItem *record);
    // The width the painted button or pay-state box of this column needs in view's font with
    // its longest text; 0 for a column of plain text.
    static int paintedWidth(const QWidget *view, const QString &key);

    ClientsCheckInList *checkInList = nullptr;
    PricesModel *pricesModel = nullptr;
    QString markedStyle = QStringLiteral("background-color:green");
    QPoint lastMousePos;

    // Steps connected to the editors (reached by tests too).
    void salesItemChosen(QComboBox *editor, const QPersistentModelIndex &index, int entry) const;
    void discountReturn(QComboBox *editor) const;
    void closeEditor(QComboBox *editor) const;

signals:
    void doubleClicked(QModelIndex mi);
    void itemClicked(QModelIndex mi, QString dataId);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    QPushButton *paintButton;
};

#endif // CLIENTSCHECKINDELEGATE_H
