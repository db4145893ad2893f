/*
 * Keeps a print template as pages of elements and shows one page at a time by moving its elements
 * in and out of the graphics scene. Page 0 lives in firstPageElements and page n in extraPages[n -
 * 1]; currentPage picks the list that editing works on. Size and orientation changes recompute
 * pageRect first and then place the footer again, since its position depends on it. Mouse and key
 * handlers act on selectedElement while editable is set and report its rectangle through
 * updateItemGeometry. Typed pointers such as lapsElement may refer to elements in these lists and
 * must be cleared when those are deleted.
 */
#include "printrenderer.h"

#include "abstractprintelement.h"
#include "lapsprintelement.h"
#include "printtemplatestore.h"
#include "sportresultsprintelement.h"

#include <QFont>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QGraphicsTextItem>
#include <QPen>
#include <QSettings>

namespace {
const QString whiteWrap = QStringLiteral("<div style='background:rgba(255,255,255,255);'>%1</div>");
}

PrintRenderer::PrintRenderer(QObject *parent)
    : QGraphicsScene(parent)
{
    const QString address = webAddress();
    footerText = tr("Работает на ") + QStringLiteral("Lapvane");
    if (!address.isEmpty())
        footerText += QLatin1Char(' ') + address;
    footerShortText = address.isEmpty() ? QStringLiteral("Lapvane") : address;
    // Taken once here and kept by clearTemplate, so a template loaded later shows the same time
    // unless printTime is set anew.
    printTime = QDateTime::currentDateTime();
    buildPageDecor();
}

PrintRenderer::~PrintRenderer()
{
    // The page lists own the elements; those of hidden pages are outside the scene.
    for (AbstractPrintElement *e : firstPageElements) {
        if (e->scene() == this)
            removeItem(e);
        delete e;
    }
    for (const auto &page : extraPages)
        for (AbstractPrintElement *e : page) {
            if (e->scene() == this)
                removeItem(e);
            delete e;
        }
}

QString PrintRenderer::webAddress()
{
    const QSettings settings(QString::fromLatin1(PrintTemplateStore::organization()),
                             QString::fromLatin1(PrintTemplateStore::application()));
    return settings.value(QString::fromLatin1(PrintTemplateStore::keyFooterWebAddress)).toString().trimmed();
}

QList<AbstractPrintElement *> PrintRenderer::pageElements(int n) const
{
    if (n == 0)
        return firstPageElements;
    if (n - 1 < extraPages.size() && n > 0)
        return extraPages.at(n - 1);
    return {};
}

// The reference points into the page lists and holds only until extraPages changes. With two extra
// pages, currentPage 2 gives extraPages[1], while 3 falls back to the first page; pageElements(3)
// would give an empty list.
QList<AbstractPrintElement *> &PrintRenderer::shownPageElements()
{
    if (currentPage == 0 || currentPage - 1 >= extraPages.size())
        return firstPageElements;
    return extraPages[currentPage - 1];
}

void PrintRenderer::clearTemplate()
{
    for (AbstractPrintElement *e : firstPageElements) {
        if (e->scene() == this)
            removeItem(e);
        delete e;
    }
    for (const auto &page : extraPages)
        for (AbstractPrintElement *e : page) {
            if (e->scene() == this)
                removeItem(e);
            delete e;
        }
    extraPages.clear();
    firstPageElements.clear();
    currentPage = 0;
    // Deletes what is left in the scene, including the frame, footer and print time, so their
    // pointers must be reset before buildPageDecor makes new ones.
    clear();
    frameItem = nullptr;
    footerItem = nullptr;
    printTimeItem = nullptr;
    selectedElement = nullptr;
    rentalResultsElement = startingGridElement = nullptr;
    sportResultsElement = nullptr;
    lapsElement = nullptr;
    topTodayElement = topWeekElement = topMonthElement = nullptr;
    buildPageDecor();
}

void PrintRenderer::addPage()
{
    extraPages.append(QList<AbstractPrintElement *>());
    setPage(extraPages.size());
}

void PrintRenderer::removePage()
{
    if (currentPage == 0)
        return;
    const int removed = currentPage;
    // Switch away while the page is still in extraPages, so that setPage can take its elements out
    // of the scene. Removing page 2 shows page 1, then takes extraPages[1]; a former page 3
    // becomes page 2.
    setPage(currentPage - 1);
    const QList<AbstractPrintElement *> gone = extraPages.takeAt(removed - 1);
    for (AbstractPrintElement *e : gone) {
        clearReferencesTo(e);
        if (e->scene() == this)
            removeItem(e);
        delete e;
    }
}

void PrintRenderer::setPage(int n)
{
    if (n == currentPage || n < 0 || n > extraPages.size())
        return;
    if (selectedElement) {
        selectedElement->selected = false;
        selectedElement = nullptr;
    }
    for (AbstractPrintElement *e : shownPageElements()) {
        e->hide();
        if (e->scene() == this)
            removeItem(e);
    }
    currentPage = n;
    const QList<AbstractPrintElement *> &shown = shownPageElements();
    for (AbstractPrintElement *e : shown) {
        addItem(e);
        e->show();
    }
    // Applies when the laps are on the shown page and the results element is on another; otherwise
    // standalone stays as it was.
    if (lapsElement && sportResultsElement && shown.contains(lapsElement) && !shown.contains(sportResultsElement))
        lapsElement->standalone = true;
    update();
}

void PrintRenderer::addElement(AbstractPrintElement *element)
{
    if (!element)
        return;
    QList<AbstractPrintElement *> &shown = shownPageElements();
    shown.append(element);
    addItem(element);
    element->show();
    // Puts the laps directly under the results without changing their size: results ending at
    // 12000 move laps 5000 high to 12000–17000. The caller must have assigned lapsElement before
    // adding the element.
    if (element == lapsElement && sportResultsElement && shown.contains(sportResultsElement)) {
        QRectF r = element->itemRect;
        r.moveTop(sportResultsElement->itemRect.bottom());
        element->setItemRect(r);
    }
}

// Deletes the element, so the caller's pointer is dead afterwards. An element marked notRemovable,
// or one on a page that is not shown, is kept.
void PrintRenderer::removeElement(AbstractPrintElement *element)
{
    if (!element || element->notRemovable)
        return;
    selectedElement = nullptr;
    QList<AbstractPrintElement *> &shown = shownPageElements();
    if (!shown.contains(element))
        return;
    shown.removeAll(element);
    clearReferencesTo(element);
    removeItem(element);
    delete element;
    update();
}

void PrintRenderer::clearReferencesTo(AbstractPrintElement *element)
{
    // The loop needs addresses of AbstractPrintElement pointers; the results and laps pointers
    // have derived types, so they are tested separately.
    for (AbstractPrintElement **ref : {&rentalResultsElement, &startingGridElement, &topTodayElement, &topWeekElement,
                                       &topMonthElement})
        if (*ref == element)
            *ref = nullptr;
    if (sportResultsElement == element)
        sportResultsElement = nullptr;
    if (lapsElement == element)
        lapsElement = nullptr;
    if (selectedElement == element)
        selectedElement = nullptr;
}

void PrintRenderer::applyPageRect()
{
    pageRect = orientation ? landscapeRect : portraitRect;
    setSceneRect(pageRect);
    if (frameItem)
        frameItem->setRect(pageRect);
}

void PrintRenderer::setOrientation(int value)
{
    orientation = value;
    applyPageRect();
    updateFooter();
}

void PrintRenderer::setPageSize(const QSizeF &portraitSize)
{
    portraitRect = QRectF(QPointF(0, 0), portraitSize);
    landscapeRect = QRectF(0, 0, portraitSize.height(), portraitSize.width());
    applyPageRect();
    updateFooter();
    update();
}

void PrintRenderer::setPageWidth(double width)
{
    // The stored size is the portrait one, so in landscape the visible width is the portrait
    // height: width 30000 on a 21000 by 29700 sheet is stored as 21000 by 30000.
    if (orientation)
        setPageSize(QSizeF(portraitRect.width(), width));
    else
        setPageSize(QSizeF(width, portraitRect.height()));
}

void PrintRenderer::setPageHeight(double height)
{
    if (orientation)
        setPageSize(QSizeF(height, portraitRect.height()));
    else
        setPageSize(QSizeF(portraitRect.width(), height));
}

// Overwrites the three item pointers without deleting old items, so it belongs at construction or
// after clear().
void PrintRenderer::buildPageDecor()
{
    frameItem = addRect(pageRect, QPen(Qt::black, 30, Qt::DashLine), Qt::NoBrush);
    frameItem->setZValue(100001);
    QFont font;
    font.setPixelSize(300);
    footerItem = addText(footerText, font);
    printTimeItem = addText(QString(), font);
    updateFooter();
    footerItem->setZValue(100000);
    printTimeItem->setZValue(100000);
}

void PrintRenderer::placeFooter()
{
    const QRectF b = footerItem->boundingRect();
    footerItem->setPos(pageRect.right() - 30 - b.width(), pageRect.bottom() - 30 - b.height());
}

void PrintRenderer::updateFooter()
{
    if (!footerItem || !printTimeItem)
        return;
    const QString timeText =
        QObject::tr("Время печати: %1").arg(printTime.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    printTimeItem->setHtml(whiteWrap.arg(timeText));
    footerItem->setHtml(whiteWrap.arg(footerText));
    placeFooter();
    const QRectF fb = footerItem->sceneBoundingRect();
    const QRectF tb = printTimeItem->boundingRect();
    printTimeItem->setPos(0, fb.bottom() - tb.height());
    // On a page 21000 wide, a footer of 12000 and a time of 9000 already count as too wide. The
    // time is then blanked and the footer takes its short text in a smaller font; if that still
    // fills the width, it is blanked too.
    if (pageRect.width() <= fb.width() + tb.width()) {
        printTimeItem->setHtml(QString());
        QFont small = footerItem->font();
        small.setPixelSize(250);
        footerItem->setFont(small);
        footerItem->setHtml(whiteWrap.arg(footerShortText));
        // The shorter text has a new bounding rectangle, so the right-aligned position must be
        // worked out again.
        placeFooter();
        if (footerItem->boundingRect().width() >= pageRect.width())
            footerItem->setHtml(QString());
    }
}

void PrintRenderer::setSkipLaps(bool flag)
{
    skipLaps = flag;
    if (sportResultsElement)
        sportResultsElement->skipLaps = flag;
}

void PrintRenderer::setSplitLapsToPages(bool flag)
{
    // The renderer keeps no copy of this flag, unlike skipLaps, so a call made while lapsElement
    // is null has no effect.
    if (lapsElement)
        lapsElement->splitLapsToPages = flag;
}

void PrintRenderer::setItemGeometry(QRectF sz)
{
    if (!editable || !selectedElement)
        return;
    // One input unit is 100 scene units, and sides are at least 500: width 3 gives 300 and is
    // raised to 500, while 40 gives 4000.
    selectedElement->setItemRect(QRectF(sz.x() * 100, sz.y() * 100, qMax(500.0, sz.width() * 100),
                                        qMax(500.0, sz.height() * 100)));
    update();
}

void PrintRenderer::keyPressEvent(QKeyEvent *event)
{
    if (!editable || !selectedElement)
        return;
    selectedElement->nudge(event->key(), int(event->modifiers()));
    emit updateItemGeometry(selectedElement->itemRect);
    update();
}

void PrintRenderer::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (!editable)
        return;
    const QPointF p = event->scenePos();
    // A press on the selected element where its cursor is not the arrow keeps the selection, so an
    // overlapping element cannot take over the drag.
    if (selectedElement && selectedElement->itemRect.contains(p)
        && selectedElement->cursorAt(p).shape() != Qt::ArrowCursor) {
        selectedElement->pickHandle(p);
        return;
    }
    if (selectedElement) {
        selectedElement->selected = false;
        selectedElement = nullptr;
    }
    lastMousePos = p;
    // The loop runs to the end, so where elements overlap the last match in the list is selected.
    for (AbstractPrintElement *e : shownPageElements()) {
        if (!e->itemRect.contains(p))
            continue;
        if (selectedElement)
            selectedElement->selected = false;
        selectedElement = e;
        e->selected = true;
        e->pickHandle(p);
        if (view)
            view->setCursor(e->cursorAt(p));
    }
    if (selectedElement)
        emit updateItemGeometry(selectedElement->itemRect);
    update();
}

void PrintRenderer::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!editable)
        return;
    const QPointF p = event->scenePos();
    if (selectedElement) {
        if (view)
            view->setCursor(selectedElement->itemRect.contains(p) ? selectedElement->cursorAt(p) : QCursor(Qt::ArrowCursor));
        if (event->buttons() & Qt::LeftButton) {
            // resizeBy gets the step since the previous position, not since the press, which is
            // why lastMousePos is updated at the end of this handler.
            selectedElement->resizeBy(p - lastMousePos);
            const QList<AbstractPrintElement *> &shown = shownPageElements();
            // Results and laps on the same page share an edge. If dragging takes the results'
            // bottom from 12000 to 13000, the laps' top is set to 13000 while their bottom stays,
            // so they lose 1000 in height.
            if (selectedElement == sportResultsElement && lapsElement && shown.contains(lapsElement)) {
                QRectF r = lapsElement->itemRect;
                r.setTop(sportResultsElement->itemRect.bottom());
                lapsElement->setItemRect(r);
            } else if (selectedElement == lapsElement && sportResultsElement && shown.contains(sportResultsElement)) {
                QRectF r = sportResultsElement->itemRect;
                r.setBottom(lapsElement->itemRect.top());
                sportResultsElement->setItemRect(r);
            }
            emit updateItemGeometry(selectedElement->itemRect);
        }
        update();
    }
    lastMousePos = p;
}

void PrintRenderer::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    Q_UNUSED(event)
}

void PrintRenderer::wheelEvent(QGraphicsSceneWheelEvent *event)
{
    if (!editable || !(event->modifiers() & Qt::ControlModifier) || !view)
        return;
    const double f = event->delta() > 0 ? 1.1 : 0.9;
    view->scale(f, f);
}

void PrintRenderer::drawForeground(QPainter *painter, const QRectF &rect)
{
    QGraphicsScene::drawForeground(painter, rect);
    // The scene paints its items before the foreground, so the content is drawn by now. The signal
    // comes with each paint, not once per page.
    emit renderComplete();
}
