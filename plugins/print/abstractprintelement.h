#ifndef ABSTRACTPRINTELEMENT_H
#define ABSTRACTPRINTELEMENT_H

#include <QCursor>
#include <QGraphicsItem>
#include <QJsonObject>
#include <QObject>
#include <QRectF>
#include <QString>

class QSettings;

enum ElementHandle {
    None = 0,
    TopLeft = 1,
    TopRight = 2,
    BottomRight = 3,
    BottomLeft = 4,
    Move = 5,
    Top = 6,
    Bottom = 7,
    Left = 8,
    Right = 9
};

// One element of a print template page. Geometry is in 0.01 mm, in scene coordinates; the
// item itself stays at 0, 0. Elements whose content runs over several sheets keep their
// per-sheet start state indexed by sheetIndex and set hasMore while something is left.
class AbstractPrintElement : public QGraphicsItem, public QObject
{
public:
    explicit AbstractPrintElement(QGraphicsItem *parent = nullptr);
    ~AbstractPrintElement() override;

    QRectF boundingRect() const override { return itemRect; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget = nullptr) override;

    virtual void edit(QWidget *parent);
    virtual QJsonObject toJson(QSettings *settings, int index);
    virtual void fromJson(const QJsonObject &json);

    // Moves or resizes the element, telling the scene first.
    void setItemRect(const QRectF &rect)
    {
        if (rect == itemRect)
            return;
        prepareGeometryChange();
        itemRect = rect;
    }

    // Layout editing: the cursor and handle for a scene point, a drag by a delta, a key nudge.
    QCursor cursorAt(const QPointF &p) const;
    void pickHandle(const QPointF &p);
    void resizeBy(const QPointF &d);
    void nudge(int key, int modifiers);

    static QString formatTime(int ms);
    static QString formatGap(int gap);

    // The element's "fontSize", or its own default when the record has none or zero.
    static double usableFontSize(double fontSize, double fallback) { return fontSize > 0 ? fontSize : fallback; }

    // The highest sheet count any element may ask for on one template page.
    static constexpr int maxSheetsPerPage = 5000;

    int activeHandle = None;
    QJsonObject itemJson;
    QRectF itemRect = QRectF(0, 0, 10000, 7000);
    bool selected = false;
    bool empty = true;
    bool notRemovable = false;
    QJsonObject jobData;
    bool hasMore = false;
    bool designMode = true;
    int sheetIndex = 0;
    QString itemType = QStringLiteral("none");
};

#endif // ABSTRACTPRINTELEMENT_H
