/*
 * Floats a single edit button over the POS cell under the mouse and turns its click into a
 * position penalty. mouseMoveEvent remembers the cell and places the button, and editButtonClicked
 * later reads that row from the model and runs the dialog. An accepted penalty goes to
 * RaceResultsModel::setPosPenalty, which reorders the rows.
 */
#include "qraceresultstreeview.h"

#include "qlapspenaltydialog.h"
#include "racepartsresources.h"
#include "raceresultsmodel.h"

#include <QMouseEvent>
#include <QPushButton>

QRaceResultsTreeView::QRaceResultsTreeView(QWidget *parent)
    : QEditableTreeView(parent)
{
    initRacePartsResources();
    setVariant(RaceVariant);
    // As a child of the viewport the button shares the coordinates of visualRect, so no mapping is
    // needed.
    mEditButton = new QPushButton(viewport());
    mEditButton->setObjectName(QStringLiteral("editButton"));
    mEditButton->setIcon(QIcon(QStringLiteral(":/icons/editIcon")));
    mEditButton->hide();
    connect(mEditButton, &QPushButton::clicked, this, &QRaceResultsTreeView::editButtonClicked);
}

QRaceResultsTreeView::~QRaceResultsTreeView() = default;

void QRaceResultsTreeView::mouseMoveEvent(QMouseEvent *event)
{
    // With Ctrl or the left button held, the move belongs to selecting or dragging, so the edit
    // button stays as it is.
    if (event->modifiers().testFlag(Qt::ControlModifier) || event->buttons().testFlag(Qt::LeftButton)) {
        QTreeView::mouseMoveEvent(event);
        return;
    }
    const QModelIndex idx = indexAt(event->pos());
    if (idx.isValid() && idx.data(RaceResultsModel::ColumnKeyRole).toString() == QLatin1String("POS")) {
        mHoverColumnKey = QStringLiteral("POS");
        // The index is persistent because the rows may be sorted again between hovering and
        // clicking.
        mHoverIndex = idx;
        QRect square = visualRect(idx);
        square.setWidth(square.height());
        const QRect cell = visualRect(idx);
        // Leaves one button width free at the right: in a cell 50 wide and 20 high that starts at
        // 0, the button covers 10 to 29 and 30 to 49 stays visible, the end where
        // RaceResultsDelegate paints its icon.
        square.moveRight(cell.right() - square.width());
        mEditButton->setGeometry(square);
        mEditButton->setIconSize(QSize(square.width() - 4, square.height() - 4));
        if (mEditButton->isHidden())
            mEditButton->show();
    } else if (!mEditButton->isHidden()) {
        mEditButton->hide();
    }
}

void QRaceResultsTreeView::leaveEvent(QEvent *event)
{
    mEditButton->hide();
    QEditableTreeView::leaveEvent(event);
}

void QRaceResultsTreeView::editButtonClicked()
{
    auto *results = qobject_cast<RaceResultsModel *>(model());
    if (mHoverColumnKey != QLatin1String("POS") || !mHoverIndex.isValid() || !results)
        return;
    const int row = mHoverIndex.row();
    const RaceResultItem record = results->item(row);
    int lastPlace = record.pos;
    // Finds the last place of the row's group, the upper limit for the dialog; without separators
    // that is the last row of the list.
    for (int r = row; r < results->rowCount(); ++r) {
        const RaceResultItem next = results->item(r);
        if (next.isGroupSeparator)
            break;
        lastPlace = next.pos;
    }

    QLapsPenaltyDialog dialog(this);
    dialog.setRange(1, lastPlace);
    dialog.setInverted(true);
    dialog.setResultCaption(tr("Позиция"));
    dialog.setCompetitorName(record.num + QLatin1Char(' ') + record.name);
    // The dialog starts from the place without the penalty: place 5 with a penalty of 2 is passed
    // as 3.
    dialog.setResult(record.pos - record.posPenalty);
    dialog.setPenalty(record.posPenalty);
    dialog.disableComments();
    const QPoint centre = viewport()->mapToGlobal(mEditButton->pos());
    dialog.move(centre.x() - dialog.width() / 2, centre.y() - dialog.height() / 2);
    if (dialog.exec() != QDialog::Accepted)
        return;
    results->setPosPenalty(row, int(dialog.getPenalty()));
    viewport()->update();
}
