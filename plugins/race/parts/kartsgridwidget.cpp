/*
 * Lays out the chosen karts in cells numbered row by row, draws them and starts a drag from a free
 * one. The selection and the pressed kart are indexes into the kart list, so code that reorders or
 * shrinks the list has to mend both. Sorting and removing leave the cell rectangles alone;
 * layoutKarts has to follow before drawing and hit test match the list. A press arms the drag, a
 * move of four pixels starts it, and a copy dropped on another target makes the kart busy.
 */
#include "kartsgridwidget.h"

#include "racepartsutil.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QJsonDocument>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <random>

namespace {
const QString kCarId = QStringLiteral("carId");
const QString kNum = QStringLiteral("num");
const QString kModel = QStringLiteral("model");
const QString kTransponderId = QStringLiteral("transponderId");

int sortKey(const QString &num)
{
    return RaceParts::leadingIntOr(num, -1);
}
}

KartsGridWidget::KartsGridWidget(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(CellWidth + 2 * Gap, CellHeight + 2 * Gap);
    setMouseTracking(true);
    mColumns = columnsFor(width());
}

KartsGridWidget::~KartsGridWidget() = default;

// One size serves the whole grid: the widest number or model plus 6 pixels, but at least
// CellWidth. A model 70 wide gives cells of 76; a font 20 high gives max(32, 42) = 42.
QSize KartsGridWidget::cellSize() const
{
    const QFontMetrics fm = fontMetrics();
    int width = qMax(CellWidth, fm.horizontalAdvance(QStringLiteral("888")) + 6);
    for (const KartItem &kart : mKarts)
        width = qMax(width, qMax(fm.horizontalAdvance(kart.num), fm.horizontalAdvance(kart.model)) + 6);
    return QSize(width, qMax(CellHeight, 2 * fm.height() + 2));
}

// A grid narrower than one cell (before its first layout) still has one column.
int KartsGridWidget::columnsFor(int width) const
{
    // With cells 48 wide, 200 pixels give 196 / 52 = 3 columns. The result is never below 1, as
    // layoutKarts and cellRect divide by it.
    return qMax(1, (width - Gap) / (cellSize().width() + Gap));
}

// Index 5 in 3 columns is column 2, row 1; with 48 by 32 cells its corner lies at x = 4 + 52 * 2 =
// 108, y = 4 + 36 = 40.
QRect KartsGridWidget::cellRect(int index, int columns) const
{
    const QSize cell = cellSize();
    const int c = index % columns;
    const int r = index / columns;
    return QRect(Gap + (cell.width() + Gap) * c, Gap + (cell.height() + Gap) * r, cell.width(), cell.height());
}

// addKart stores no kart with id -1, so looking up -1, the default for a bad JSON value, finds
// nothing.
int KartsGridWidget::indexOfCar(int carId) const
{
    for (int i = 0; i < mKarts.size(); ++i) {
        if (mKarts.at(i).carId == carId)
            return i;
    }
    return -1;
}

QSize KartsGridWidget::sizeHint() const
{
    return size();
}

// A car without an id or already in the grid only causes a repaint, so ids stay unique and
// indexOfCar has one answer.
void KartsGridWidget::addKart(const QJsonObject &car)
{
    KartItem kart;
    kart.carId = car.value(kCarId).toInt(-1);
    kart.num = car.value(kNum).toString();
    kart.model = car.value(kModel).toString();
    kart.transponderId = car.value(kTransponderId).toInt(-1);
    if (kart.carId == -1 || indexOfCar(kart.carId) != -1) {
        update();
        return;
    }
    // An entry in carsMap outranks the number, model and transponder passed in, and its model
    // stands under "name", not "model". The colour still comes from the argument.
    const auto known = carsMap.constFind(kart.carId);
    if (known != carsMap.constEnd()) {
        kart.num = known->value(kNum).toString();
        kart.model = known->value(QStringLiteral("name")).toString();
        kart.transponderId = known->value(kTransponderId).toInt(-1);
    }
    if (car.contains(QStringLiteral("color")))
        kart.color = QColor(car.value(QStringLiteral("color")).toString());
    // A longer number or model widens every cell.
    mKarts.append(kart);
    mColumns = columnsFor(width());
    layoutKarts();
    update();
}

void KartsGridWidget::setKartBusy(int carId)
{
    if (carId == -1)
        return;
    for (KartItem &kart : mKarts) {
        if (kart.carId == carId)
            kart.busy = true;
    }
}

void KartsGridWidget::freeKarts(const QJsonArray &carIds)
{
    for (const QJsonValue &value : carIds) {
        const int i = indexOfCar(value.toInt(-1));
        if (i >= 0)
            mKarts[i].busy = false;
    }
    update();
}

void KartsGridWidget::kartFreed(int carId, bool isBusy)
{
    const int i = indexOfCar(carId);
    if (i >= 0)
        mKarts[i].busy = isBusy;
    update();
}

void KartsGridWidget::removeFreeKarts()
{
    // The id is read before the erase shifts the indexes: with cars 7, 8, 9 and 9 selected,
    // dropping 7 moves the selection from 2 to 1.
    const int selectedCar = mSelected >= 0 && mSelected < mKarts.size() ? mKarts.at(mSelected).carId : -1;
    mKarts.erase(std::remove_if(mKarts.begin(), mKarts.end(), [](const KartItem &k) { return !k.busy; }), mKarts.end());
    // Never point at a removed kart: the selection follows its kart or is dropped, and a
    // drag cannot start from a press made before the removal.
    mSelected = selectedCar == -1 ? -1 : indexOfCar(selectedCar);
    pressedIndex = -1;
    dragArmed = false;
}

void KartsGridWidget::sortKarts()
{
    const int selectedCar = mSelected >= 0 && mSelected < mKarts.size() ? mKarts.at(mSelected).carId : -1;
    // Karts whose key is -1 come last and count as equal among themselves: 12, A, 7 become 7, 12,
    // A. std::sort promises no fixed order for equal keys.
    std::sort(mKarts.begin(), mKarts.end(), [](const KartItem &a, const KartItem &b) {
        const int ka = sortKey(a.num);
        const int kb = sortKey(b.num);
        return ka != -1 && (kb == -1 || ka < kb);
    });
    mSelected = selectedCar == -1 ? -1 : indexOfCar(selectedCar);
    pressedIndex = -1;
    dragArmed = false;
}

void KartsGridWidget::layoutKarts()
{
    // Rounds up, so a part-filled row counts: 7 karts in 3 columns give 9 / 3 = 3 rows.
    mRows = (mKarts.size() + mColumns - 1) / mColumns;
    for (int i = 0; i < mKarts.size(); ++i)
        mKarts[i].rect = cellRect(i, mColumns);
}

// Shuffles copies of the free karts and takes the first; none free gives an empty object. The kart
// is not marked busy, so a second call may return it again.
QJsonObject KartsGridWidget::randomFreeKart() const
{
    QList<KartItem> free;
    for (const KartItem &kart : mKarts) {
        if (!kart.busy)
            free.append(kart);
    }
    if (free.isEmpty())
        return QJsonObject();
    std::random_device source;
    std::mt19937 generator(source());
    // Each step swaps kart i with one from 0 to i, which makes every order equally likely: of
    // three karts the first keeps its place with 1/2 * 2/3 = 1/3.
    for (int i = 1; i < free.size(); ++i) {
        std::uniform_int_distribution<int> pick(0, i);
        const int j = pick(generator);
        if (j != i)
            free.swapItemsAt(i, j);
    }
    const KartItem &kart = free.first();
    return QJsonObject{{kCarId, kart.carId}, {kNum, kart.num}, {kTransponderId, kart.transponderId}, {kModel, kart.model}};
}

QMimeData *KartsGridWidget::kartMimeData(const KartItem &kart)
{
    auto *mime = new QMimeData;
    const QJsonObject payload{{kCarId, kart.carId}, {kNum, kart.num}, {kModel, kart.model}, {kTransponderId, kart.transponderId}};
    mime->setData(QStringLiteral("application/json"), QJsonDocument(payload).toJson(QJsonDocument::Compact));
    mime->setData(QStringLiteral("source"), QByteArrayLiteral("kartsList"));
    return mime;
}

void KartsGridWidget::mousePressEvent(QMouseEvent *event)
{
    pressPos = event->pos();
    dragArmed = false;
    int hit = -1;
    for (int i = 0; i < mKarts.size(); ++i) {
        const QRect &r = mKarts.at(i).rect;
        // Edges included.
        if (pressPos.x() >= r.left() && pressPos.x() <= r.left() + r.width() && pressPos.y() >= r.top()
            && pressPos.y() <= r.top() + r.height()) {
            hit = i;
            break;
        }
    }
    if (hit >= 0) {
        mSelected = hit;
        update();
        dragArmed = true;
        hotSpot = pressPos - mKarts.at(hit).rect.topLeft();
        pressedIndex = hit;
    } else if (mSelected != -1) {
        mSelected = -1;
        update();
    }
    event->ignore();
}

void KartsGridWidget::mouseReleaseEvent(QMouseEvent *event)
{
    dragArmed = false;
    event->ignore();
}

void KartsGridWidget::mouseMoveEvent(QMouseEvent *event)
{
    event->ignore();
    if (!(event->buttons() & Qt::LeftButton) || !dragArmed)
        return;
    const QPoint d = event->pos() - pressPos;
    // Compares squares, so no root is needed: a move of (3, 2) gives 13 and waits, (4, 0) gives 16
    // and starts the drag.
    if (d.x() * d.x() + d.y() * d.y() < 16)
        return;
    if (pressedIndex < 0 || pressedIndex >= mKarts.size() || mKarts.at(pressedIndex).busy)
        return;
    // The drag runs its own event loop, in which the list can change. So it is disarmed first, the
    // kart is copied, and its index is looked up again by id afterwards.
    dragArmed = false;
    const int index = pressedIndex;
    const KartItem kart = mKarts.at(index);

    QPixmap image(kart.rect.size());
    image.fill(kart.color.isValid() ? kart.color : QColor(Qt::white));
    {
        QPainter painter(&image);
        painter.setPen(Qt::black);
        painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
        painter.drawText(image.rect(), Qt::AlignCenter, kart.num + QLatin1Char('\n') + kart.model);
    }
    auto *drag = new QDrag(this);
    drag->setMimeData(kartMimeData(kart));
    drag->setPixmap(image);
    drag->setHotSpot(hotSpot);

    mKarts[index].color = Qt::gray;
    update();
    const Qt::DropAction action = execDrag(drag);
    const QObject *target = drag->target();
    drag->deleteLater();
    const int now = indexOfCar(kart.carId);
    if (now < 0)
        return;
    mKarts[now].color = kart.color;
    // A drop outside the application has no target, and one on the grid itself is not a placing,
    // so neither makes the kart busy.
    if (action == Qt::CopyAction && target && target != this)
        mKarts[now].busy = true;
    update();
    event->accept();
}

Qt::DropAction KartsGridWidget::execDrag(QDrag *drag)
{
    return drag->exec(Qt::CopyAction);
}

void KartsGridWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QColor(0xa0, 0xa0, 0xa4));
    painter.setBrush(Qt::white);
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
    const QColor light(0xc0, 0xc0, 0xc0);
    for (const KartItem &kart : mKarts) {
        painter.setPen(QPen(kart.busy ? light : QColor(Qt::black), 1));
        painter.setBrush(kart.color);
        painter.drawRect(kart.rect);
        painter.drawText(QRect(kart.rect.left(), kart.rect.top(), kart.rect.width(), kart.rect.height()),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, kart.num);
        painter.drawText(kart.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignBottom | Qt::TextDontClip, kart.model);
    }
    if (mSelected >= 0 && mSelected < mKarts.size()) {
        const KartItem &kart = mKarts.at(mSelected);
        painter.setPen(QPen(kart.busy ? light : QColor(Qt::black), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(kart.rect);
    }
}

void KartsGridWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    mColumns = columnsFor(width());
    layoutKarts();
}

void KartsGridWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The operator's font size reaches the widget when it is polished: cells follow it.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // A font change need not resize the widget, so the columns and cells are worked out here
        // too and not left to resizeEvent.
        const QSize cell = cellSize();
        setMinimumSize(cell.width() + 2 * Gap, cell.height() + 2 * Gap);
        mColumns = columnsFor(width());
        layoutKarts();
    }
}

void KartsGridWidget::dragEnterEvent(QDragEnterEvent *event)
{
    event->ignore();
}

void KartsGridWidget::dragMoveEvent(QDragMoveEvent *event)
{
    event->ignore();
}
