/*
 * Declares the scene that holds a print template's pages, their geometry and the current
 * selection. Elements enter the shown page through addElement and leave through removeElement,
 * removePage or clearTemplate, which delete them. Edits made in the scene go out through
 * updateItemGeometry, and geometry entered elsewhere comes in through setItemGeometry. The data
 * members are public, so code that writes them directly must keep the page lists, the typed
 * pointers and currentPage consistent.
 */
#ifndef PRINTRENDERER_H
#define PRINTRENDERER_H

#include <QDateTime>
#include <QGraphicsScene>
#include <QList>
#include <QPointF>
#include <QRectF>

class AbstractPrintElement;
class LapsPrintElement;
class SportResultsPrintElement;
class QGraphicsRectItem;
class QGraphicsTextItem;
class QGraphicsView;

// One loaded print template as a scene: only the shown template page's elements are in it,
// plus the page outline, the footer and the print time.
class PrintRenderer : public QGraphicsScene
{
    Q_OBJECT
public:
    explicit PrintRenderer(QObject *parent = nullptr);
    ~PrintRenderer() override;

    void clearTemplate();
    void addPage();
    void removePage();
    void setPage(int n);
    void addElement(AbstractPrintElement *element);
    void removeElement(AbstractPrintElement *element);
    void setOrientation(int value);
    // Takes the size of the upright sheet even when the orientation is landscape; the landscape
    // rectangle is the same size turned.
    void setPageSize(const QSizeF &portraitSize);
    void setPageWidth(double width);
    void setPageHeight(double height);
    void buildPageDecor();
    void updateFooter();
    void setSkipLaps(bool flag);
    void setSplitLapsToPages(bool flag);

    // Elements of template page n (0 the first page).
    QList<AbstractPrintElement *> pageElements(int n) const;
    QList<AbstractPrintElement *> &shownPageElements();
    // At least 1, since the first page exists even without elements.
    int pageCount() const { return extraPages.size() + 1; }

    QPointF lastMousePos;
    bool skipLaps = false;
    QString footerText;
    QString footerShortText;
    bool editable = true;
    QDateTime printTime;
    QString templateName = QStringLiteral("default");
    QGraphicsTextItem *footerItem = nullptr;
    QGraphicsTextItem *printTimeItem = nullptr;
    int orientation = 0;
    QRectF portraitRect = QRectF(0, 0, 21000, 29700);
    QRectF landscapeRect = QRectF(0, 0, 29700, 21000);
    // Initialised from portraitRect, so it has to stay declared after it; applyPageRect later
    // replaces it with one of the two rectangles above.
    QRectF pageRect = portraitRect;
    // May be null; cursor changes and wheel zoom are then skipped.
    QGraphicsView *view = nullptr;
    AbstractPrintElement *selectedElement = nullptr;
    QList<AbstractPrintElement *> firstPageElements;
    int currentPage = 0;
    QList<QList<AbstractPrintElement *>> extraPages;
    QGraphicsRectItem *frameItem = nullptr;
    // This and the element pointers below own nothing and may be null, so test them before use.
    AbstractPrintElement *rentalResultsElement = nullptr;
    SportResultsPrintElement *sportResultsElement = nullptr;
    AbstractPrintElement *startingGridElement = nullptr;
    LapsPrintElement *lapsElement = nullptr;
    AbstractPrintElement *topTodayElement = nullptr;
    AbstractPrintElement *topWeekElement = nullptr;
    AbstractPrintElement *topMonthElement = nullptr;

    static QString webAddress();

Q_SIGNALS:
    void updateItemGeometry(QRectF sz);
    void renderComplete();

public Q_SLOTS:
    void setItemGeometry(QRectF sz);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void wheelEvent(QGraphicsSceneWheelEvent *event) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private:
    void clearReferencesTo(AbstractPrintElement *element);
    void applyPageRect();
    void placeFooter();
};

#endif // PRINTRENDERER_H
