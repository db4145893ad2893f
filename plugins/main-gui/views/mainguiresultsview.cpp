/*
 * Paints the cells of the results table and lets the operator edit one through a small button that
 * follows the mouse. Moving over an editable cell stores its column key and a persistent index and
 * puts the button there; a click then works from those two fields, so it acts on the cell of the
 * last such move. A name opens the in-place editor, while the other cells run a modal penalty
 * dialog. An accepted penalty goes to the results model by competitor id, and the view itself
 * changes no result.
 */
#include "mainguiresultsview.h"

#include "mainguiresultsmodel.h"
#include "qlapspenaltydialog.h"
#include "qtimepenaltydialog.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace MainGui {

RunResultsDelegate::RunResultsDelegate(QObject *parent)
    : GridDelegate(parent, true)
    , finishedPixmap(QStringLiteral(":/icons/stateFinished"))
{
}

RunResultsDelegate::~RunResultsDelegate() = default;

void RunResultsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The grid delegate's cell, its text laid out once.
    QStyleOptionViewItem opt(option);
    // Without this bit the current cell is painted like the others, with no focus frame.
    opt.state &= ~QStyle::State_HasFocus;
    initStyleOption(&opt, index);
    cells.paint(painter, opt);
    // The grid delegate's one-pixel outline, as four fills: the raster engine strokes a rectangle
    // outline far slower, and a results view repaints every cell at each passing.
    const QColor grid = option.palette.color(QPalette::Midlight);
    // The bottom and right lines lie one pixel outside the cell, on the first pixels of its
    // neighbours, so adjacent cells share a line. With left 0 and width 50, right() is 49 and the
    // line falls on x = 50; the extra pixel in the lengths closes the corner.
    const QRect r = option.rect;
    painter->setPen(grid);
    painter->fillRect(QRect(r.left(), r.top(), r.width() + 1, 1), grid);
    painter->fillRect(QRect(r.left(), r.bottom() + 1, r.width() + 1, 1), grid);
    painter->fillRect(QRect(r.left(), r.top(), 1, r.height() + 1), grid);
    painter->fillRect(QRect(r.right() + 1, r.top(), 1, r.height() + 1), grid);
    // The mark needs the results model itself: with a proxy model in between the cast gives null
    // and only the cell and its grid are painted.
    const auto *model = qobject_cast<const RaceRunResultsModel *>(index.model());
    if (!model || finishedPixmap.isNull() || model->columnKey(index.column()) != QLatin1String("POS"))
        return;
    if (model->getResult(index.row()).state != RaceRunResultsModel::FinishedState)
        return;
    const QRect cell = option.rect;
    const int h = finishedPixmap.height();
    // The pixmap's height also serves as its width, so the mark is placed as a square at the right
    // edge. In a cell 30 high a mark of 16 starts 7 pixels below the top.
    painter->drawPixmap(cell.right() - h, cell.top() + (cell.height() - h) / 2, finishedPixmap);
}

} // namespace MainGui

using MainGui::RaceRunResultsModel;
using MainGui::RunResultItem;

QResultsTreeView::QResultsTreeView(QWidget *parent)
    : QEditableTreeView(parent)
{
    setVariant(MainGuiVariant);
    // As a child of the viewport the button shares the coordinates of visualRect() and indexAt(),
    // so cell rectangles can be used as its geometry unchanged.
    editButton = new QPushButton(viewport());
    editButton->setObjectName(QStringLiteral("editButton"));
    editButton->setIcon(QIcon(QStringLiteral(":/icons/editIcon")));
    // A click must not take the keyboard focus away from the view.
    editButton->setFocusPolicy(Qt::NoFocus);
    editButton->hide();
    connect(editButton, &QPushButton::clicked, this, &QResultsTreeView::editButtonClicked);
}

QResultsTreeView::~QResultsTreeView() = default;

void QResultsTreeView::mouseMoveEvent(QMouseEvent *event)
{
    pressedModifiers = event->modifiers();
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && model()) {
        const QString key = model()->data(index, RaceRunResultsModel::ColumnKeyRole).toString();
        // Names can be edited only when the run info has no raceId or holds -1 there.
        const bool nameCounts = runInfo.value("raceId").toInt(-1) == -1;
        static const QStringList keys = {QStringLiteral("POS"), QStringLiteral("LAPS"), QStringLiteral("TOTAL_TIME"),
                                         QStringLiteral("BEST_LAP"), QStringLiteral("PITS_COUNT"),
                                         QStringLiteral("POINTS")};
        if (keys.contains(key) || (key == QLatin1String("NAME") && nameCounts)) {
            hoveredKey = key;
            hoveredIndex = index;
            QRect rect = visualRect(index);
            // The button is a square as high as the row, at the left edge of the cell. In the
            // place column it moves to the right but stays one square short of the edge: in a cell
            // spanning 0 to 79 with height 20 it covers 40 to 59 and leaves the finished mark
            // visible.
            rect.setWidth(rect.height());
            if (key == QLatin1String("POS")) {
                const QRect cell = visualRect(index);
                rect.moveRight(cell.right() - rect.width());
            }
            editButton->setGeometry(rect);
            editButton->setIconSize(QSize(rect.width() - 4, rect.height() - 4));
            if (editButton->isHidden())
                editButton->show();
            QEditableTreeView::mouseMoveEvent(event);
            return;
        }
    }
    if (editButton->isVisible())
        editButton->hide();
    QEditableTreeView::mouseMoveEvent(event);
}

void QResultsTreeView::leaveEvent(QEvent *event)
{
    editButton->hide();
    QEditableTreeView::leaveEvent(event);
}

// An edit remembered by "editStarted" ends with its editor, so that a later edit opened with a
// double click on another row is not redirected to it.
void QResultsTreeView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    QEditableTreeView::closeEditor(editor, hint);
    if (auto *results = qobject_cast<RaceRunResultsModel *>(model()))
        results->forgetEdit();
}

void QResultsTreeView::editButtonClicked()
{
    // The name case comes first because it uses the view's own editor and needs neither a record
    // nor a dialog.
    if (hoveredKey == QLatin1String("NAME")) {
        if (hoveredIndex.isValid())
            edit(hoveredIndex);
        return;
    }
    auto *results = qobject_cast<RaceRunResultsModel *>(model());
    if (!hoveredIndex.isValid() || !results)
        return;
    // The record is a copy, because the modal dialog runs its own event loop and the results may
    // be updated while it is open. For the same reason the penalty is stored by competitor id, not
    // by row.
    const RunResultItem record = results->getResult(hoveredIndex.row());
    QString penaltyType;
    QDialog *dialog = nullptr;
    QLapsPenaltyDialog *laps = nullptr;
    QTimePenaltyDialog *time = nullptr;
    if (hoveredKey == QLatin1String("TOTAL_TIME") || hoveredKey == QLatin1String("BEST_LAP")) {
        const bool total = hoveredKey == QLatin1String("TOTAL_TIME");
        penaltyType = total ? QStringLiteral("totalTimePenalty") : QStringLiteral("bestLapTimePenalty");
        time = new QTimePenaltyDialog(this);
        time->setCompetitorNum(record.num);
        time->setCompetitorName(record.name);
        time->setResult(total ? record.totalTime : record.bestLapTime);
        time->setPenalty(RaceRunResultsModel::getPenaltyValue(record, penaltyType));
        dialog = time;
    } else {
        laps = new QLapsPenaltyDialog(this);
        laps->setCompetitorNum(record.num);
        laps->setCompetitorName(record.name);
        // For laps, place and pit stops the dialog gets the value with the current penalty taken
        // out: 10 laps with a penalty of -2 are passed as 12. Points are passed as they stand.
        qint64 result = 0;
        if (hoveredKey == QLatin1String("LAPS")) {
            penaltyType = QStringLiteral("lapsPenalty");
            laps->setInverted(false);
            result = record.laps - RaceRunResultsModel::getPenaltyValue(record, penaltyType);
        } else if (hoveredKey == QLatin1String("POS")) {
            penaltyType = QStringLiteral("posPenalty");
            laps->setResultCaption(tr("Позиция"));
            laps->setRange(1, results->raceResults.size());
            laps->setInverted(true);
            result = record.pos - RaceRunResultsModel::getPenaltyValue(record, penaltyType);
        } else if (hoveredKey == QLatin1String("PITS_COUNT")) {
            penaltyType = QStringLiteral("pitsPenalty");
            laps->setResultCaption(tr("Пит стопы"));
            laps->setInverted(false);
            result = record.pitStops - RaceRunResultsModel::getPenaltyValue(record, penaltyType);
        } else if (hoveredKey == QLatin1String("POINTS")) {
            penaltyType = QStringLiteral("pointsPenalty");
            laps->setResultCaption(tr("Очки"));
            laps->setPenaltyType(penaltyType);
            laps->setInverted(false);
            result = qint64(record.points);
        } else {
            delete laps;
            return;
        }
        laps->setResult(result);
        laps->setPenalty(RaceRunResultsModel::getPenaltyValue(record, penaltyType));
        dialog = laps;
    }
    // The middle of the dialog lands on the button's top left corner, reckoned from the size the
    // dialog has before it is shown.
    const QPoint corner = viewport()->mapToGlobal(editButton->pos());
    dialog->move(corner.x() - dialog->width() / 2, corner.y() - dialog->height() / 2);
    // 1 is QDialog::Accepted; any other result leaves the penalty as it was. Exactly one of time
    // and laps is set here, so testing time is enough to choose the dialog to read.
    if (dialog->exec() == 1) {
        const qint64 penalty = time ? time->getPenalty() : laps->getPenalty();
        const QString comment = time ? time->getComments() : laps->getComments();
        results->setPenalty(record.competitorId, penaltyType, penalty, comment);
    }
    // The view is the dialog's parent and would otherwise keep each one until its own end.
    delete dialog;
}
