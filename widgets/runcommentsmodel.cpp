/*
 * Lists the comments of a run by time and turns operator actions into events. setComments() takes
 * the run's list, sorts it and lets replaceRows() merge it in. An edited text is stored at once
 * and sent as well. Adding sends a request and appends a temporary row to type in, while deleting
 * just sends a request and leaves the row until the next list arrives. Any of these events may be
 * answered by setComments() before the emit returns, so values are read beforehand and row numbers
 * afterwards.
 */
#include "runcommentsmodel.h"

#include <QJsonArray>

#include <algorithm>

namespace {

const char *const ModuleName = "comments_model";
const char *const UpdateCommentEvent = "update_comment";
const char *const EditStartedText = "editStarted";

} // namespace

RunCommentsModel::RunCommentsModel(Variant variant)
    : ClearbackgroundTableModel(nullptr, variant == RaceVariant ? VerticalCentre : NoOptions)
    , modelVariant(variant)
{
    // The text must stay the second column: addComment() returns an index in column 1 for typing.
    columns = {
        {tr("Время"), Qt::AlignLeft, 90, QStringLiteral("COMMENT_TIME"), -1},
        {tr("Комментарий"), Qt::AlignLeft, 220, QStringLiteral("COMMENT_TEXT"), -1},
    };
}

RunCommentsModel::~RunCommentsModel() = default;

int RunCommentsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : commentList.size();
}

int RunCommentsModel::commentId(int row) const
{
    // A row outside the list gives the same id as a row the run has not numbered yet, so callers
    // cannot tell the two apart.
    return row >= 0 && row < commentList.size() ? commentList.at(row).commentId : NewCommentId;
}

QVariant RunCommentsModel::data(const QModelIndex &index, int role) const
{
    if (isCellIndex(index) && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        const RunCommentItem &item = commentList.at(index.row());
        const QString key = columnKey(index.column());
        if (key == QLatin1String("COMMENT_TIME"))
            return item.commentTime.isValid() ? item.commentTime.toString(QStringLiteral("hh:mm:ss")) : QString();
        if (key == QLatin1String("COMMENT_TEXT"))
            return item.commentText;
        return QVariant();
    }
    return ClearbackgroundTableModel::data(index, role);
}

Qt::ItemFlags RunCommentsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    if (isCellIndex(index) && columnKey(index.column()) == QLatin1String("COMMENT_TEXT"))
        f |= Qt::ItemIsEditable;
    return f;
}

bool RunCommentsModel::setData(const QModelIndex &index, const QVariant &value, int)
{
    // The role is ignored, so the notice that an editor opens is known by its text alone. It has
    // to be caught before the write below, or it would replace the comment.
    const QString text = value.toString();
    if (text == QLatin1String(EditStartedText))
        return false;
    if (!isCellIndex(index) || columnKey(index.column()) != QLatin1String("COMMENT_TEXT"))
        return false;

    RunCommentItem &item = commentList[index.row()];
    item.commentText = text;
    // Everything the event needs is read before sending: the run may answer with a new list
    // (and reload this model) while the event is still being delivered.
    const int id = item.commentId;
    // A row without a valid time sends 0.
    const qint64 time = item.commentTime.isValid() ? item.commentTime.toSecsSinceEpoch() : 0;
    // Emitted while the index still points to the edited row; the event below may lead to rows
    // being moved.
    emit dataChanged(index, index);

    QJsonObject payload;
    payload.insert("runId", runId);
    payload.insert("commentId", id);
    payload.insert("commentText", text);
    payload.insert("commentTime", time);
    emit pluginSignal(ModuleName, UpdateCommentEvent, payload);
    return true;
}

void RunCommentsModel::setComments(const QJsonObject &payload)
{
    runId = payload.value("runId").toVariant().toLongLong();
    // A payload without a run id marks the model as having no run, which makes addComment()
    // refuse. Without this the id would read as 0 and pass that check.
    if (!payload.contains("runId"))
        runId = -1;
    QList<RunCommentItem> rows;
    const QJsonArray comments = payload.value("comments").toArray();
    rows.reserve(comments.size());
    for (const QJsonValue &v : comments) {
        const QJsonObject o = v.toObject();
        RunCommentItem item;
        item.commentId = o.value("commentId").toInt();
        item.commentText = o.value("commentText").toString();
        item.commentTime = QDateTime::fromSecsSinceEpoch(o.value("commentTime").toVariant().toLongLong());
        rows.append(item);
    }
    // Comments with the same time may come out in any order, since std::sort is not stable.
    std::sort(rows.begin(), rows.end(), [](const RunCommentItem &a, const RunCommentItem &b) {
        return a.commentTime < b.commentTime;
    });
    replaceRows(rows);
}

// The list is announced as rows removed or added at the end, then a layout change that keeps
// persistent indexes (an open editor, the selection) on the comment with the same id.
void RunCommentsModel::replaceRows(const QList<RunCommentItem> &rows)
{
    const int oldCount = commentList.size();
    const int newCount = rows.size();
    // Going from 4 comments to 2 removes rows 2 to 3, from 2 to 4 inserts rows 2 to 3. Afterwards
    // the count is final and the rest is a matter of order and content.
    if (newCount < oldCount) {
        beginRemoveRows(QModelIndex(), newCount, oldCount - 1);
        commentList.erase(commentList.begin() + newCount, commentList.end());
        endRemoveRows();
    } else if (newCount > oldCount) {
        beginInsertRows(QModelIndex(), oldCount, newCount - 1);
        for (int i = oldCount; i < newCount; ++i)
            commentList.append(rows.at(i));
        endInsertRows();
    }
    if (newCount == 0)
        return;

    emit layoutAboutToBeChanged();
    // Keeps the old order for looking up ids, since the member is overwritten on the next line.
    const QList<RunCommentItem> oldRows = commentList;
    commentList = rows;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from) {
        // The fallback when no comment in the new list has the old id: the index stays at its row
        // number, capped at the last row. This can happen to a temporary row once the run has
        // given the comment an id of its own.
        int row = qMin(index.row(), newCount - 1);
        const int id = oldRows.value(index.row()).commentId;
        for (int i = 0; i < newCount; ++i) {
            if (commentList.at(i).commentId == id) {
                row = i;
                break;
            }
        }
        to.append(createIndex(row, index.column()));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged();
    emit dataChanged(index(0, 0), index(newCount - 1, columns.size() - 1));
}

QModelIndex RunCommentsModel::addComment(const QModelIndex &, qint64 runIdOverride)
{
    // A negative id means no run is loaded, so there is nothing to add to, and the caller gets an
    // invalid index.
    if (runId < 0)
        return QModelIndex();

    QJsonObject payload;
    // An override of 0 means the model's own run.
    payload.insert("runId", runIdOverride != 0 ? runIdOverride : runId);
    if (modelVariant == RaceVariant)
        payload.insert("raceRunId", raceRunId);
    payload.insert("command", QStringLiteral("ADD"));
    emit pluginSignal(ModuleName, UpdateCommentEvent, payload);

    // The run may already have answered with its new list while the event was delivered;
    // the row to type in comes after whatever is there now.
    const int row = commentList.size();
    // When the answer comes later, it takes the place of this row: 3 comments and the temporary
    // one make 4, and a new list of 4 needs no row inserted.
    beginInsertRows(QModelIndex(), row, row);
    RunCommentItem item;
    item.commentId = NewCommentId;
    commentList.append(item);
    endInsertRows();
    // Points to the text cell, so that the caller can open an editor there.
    return index(row, 1);
}

void RunCommentsModel::deleteComment(const QModelIndex &index)
{
    if (!isCellIndex(index))
        return;
    // The row is not removed here; it goes when the run sends a list without this comment.
    QJsonObject payload;
    payload.insert("runId", runId);
    payload.insert("commentId", commentList.at(index.row()).commentId);
    payload.insert("command", QStringLiteral("DELETE"));
    emit pluginSignal(ModuleName, UpdateCommentEvent, payload);
}

void RunCommentsModel::clear()
{
    // An empty list would announce rows 0 to -1, which is not a valid range. The run id is kept,
    // so comments can still be added after clearing.
    if (commentList.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, commentList.size() - 1);
    commentList.clear();
    endRemoveRows();
}
