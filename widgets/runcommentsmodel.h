#ifndef RUNCOMMENTSMODEL_H
#define RUNCOMMENTSMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

// One operator comment of a run.
struct RunCommentItem
{
    int commentId = 0;
    QString commentText;
    QDateTime commentTime;   // local time; travels as whole seconds since the epoch
};

// Comments of one run: time and text per row. The run owns the comments; the model shows the
// list the run sends and turns add, delete and edit into "update_comment" events.
//
// The race plug-in and the main window use it slightly differently (Variant):
//  - RaceVariant: the add command also names the race's run ("raceRunId"); cells are centred
//    vertically.
//  - MainGuiVariant: the add command carries only "runId" and "command"; plain alignment.
// addComment's run id argument is only passed by the main window.
class RunCommentsModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    enum Variant { RaceVariant, MainGuiVariant };

    // Id of a row added here before the run has answered: names no comment of any run
    // (the run numbers its comments from 1), so an edit of it changes nothing.
    static constexpr int NewCommentId = -1;

    explicit RunCommentsModel(Variant variant = RaceVariant);
    ~RunCommentsModel() override;

    Variant variant() const { return modelVariant; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Loads a "run_comments_list" payload.
    void setComments(const QJsonObject &payload);
    // Asks the run for a new comment and appends an empty row for the operator to type in.
    // Returns the new row's text cell, or an invalid index when the model has no run.
    // runIdOverride, when not 0, is sent in place of the model's runId.
    QModelIndex addComment(const QModelIndex &index = QModelIndex(), qint64 runIdOverride = 0);
    void clear();

    QList<RunCommentItem> comments() const { return commentList; }
    // Id of the comment at a row; NewCommentId for a row out of range.
    int commentId(int row) const;

    qint64 runId = -1;
    int raceRunId = -1;

signals:
    void pluginSignal(const QString &module, const QString &event, const QJsonObject &jsonData);

public slots:
    void deleteComment(const QModelIndex &index);

private:
    void replaceRows(const QList<RunCommentItem> &rows);

    Variant modelVariant;
    QList<RunCommentItem> commentList;
};

#endif // RUNCOMMENTSMODEL_H
