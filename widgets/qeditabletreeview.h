#ifndef QEDITABLETREEVIEW_H
#define QEDITABLETREEVIEW_H

#include <QJsonArray>
#include <QPoint>
#include <QTreeView>

// The tree view of the editable tables: keyboard commands for the forms' add, delete and
// clear actions, editing with Return/Enter/F2, the place of the last press and drop, and a
// drag that carries the dragged records as JSON ({"srcList": [...]}, "application/json").
//
// Plug-ins differ in a few points; a form picks its set with setVariant() (or setFeatures()).
// The default is the full set (the ticket desk's).
class QDrag;

class QEditableTreeView : public QTreeView
{
    Q_OBJECT
public:
    enum Feature {
        NoFeatures = 0x0,
        EditStartedNotice = 0x1, // Return/Enter/F2 first tell the model "editStarted" (Qt::UserRole)
        SkipNextEdit = 0x2,      // honour skipNextEdit
        JsonDrag = 0x4,          // own drag start with the JSON records and itemsDroppedOut
        MoveModifiers = 0x8      // mouse moves also update pressedModifiers
    };
    Q_DECLARE_FLAGS(Features, Feature)

    enum Variant {
        TicketVariant,   // EditStartedNotice | SkipNextEdit | JsonDrag
        GarageVariant,   // EditStartedNotice | JsonDrag
        TimingVariant,   // JsonDrag
        RaceVariant,     // EditStartedNotice
        MainGuiVariant,  // EditStartedNotice | MoveModifiers
        PrintVariant     // nothing of the above
    };

    static const char *const jsonMimeType;

    explicit QEditableTreeView(QWidget *parent = nullptr);
    ~QEditableTreeView() override;

    static Features featuresOf(Variant variant);
    void setVariant(Variant variant) { viewFeatures = featuresOf(variant); }
    Features features() const { return viewFeatures; }
    void setFeatures(Features features) { viewFeatures = features; }

    QPoint dropGlobalPos;
    QModelIndex pressedIndex;
    Qt::KeyboardModifiers pressedModifiers = Qt::NoModifier;
    bool skipNextEdit = false;

signals:
    // Forms that want no index simply connect a slot without arguments.
    void ctrlReturnClicked(QModelIndex index);
    void ctrlDelClicked(QModelIndex index);
    void updateSelection(QItemSelection selected, QItemSelection deselected);
    void delClicked(int row, int column);
    void itemsDroppedOut(QJsonArray jsonList, const QObject *target);

protected slots:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;

    // The drag picture: one box in the item's colour with its name, or three white boxes and "x N".
    static QPixmap dragPixmap(const QJsonArray &items);
    // Runs the drag; a seam for tests, where no platform drag exists.
    virtual Qt::DropAction execDrag(QDrag *drag);

private:
    Features viewFeatures;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(QEditableTreeView::Features)

#endif // QEDITABLETREEVIEW_H
