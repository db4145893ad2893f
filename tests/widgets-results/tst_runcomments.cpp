/*
 * Checks RunCommentsModel, which holds the comments of one run as rows, with the time in column 0
 * and the text in column 1, and announces adds, edits and deletions through pluginSignal. The
 * tests load rows as JSON through setComments, act through addComment, setData or deleteComment,
 * and read the payload that a QSignalSpy caught as the signal's third argument. The last test
 * takes the same round through a QEditableTreeView with a real editor. Every test builds its own
 * model, so they do not depend on each other's order.
 */
#include <QTreeView>

#include "qeditabletreeview.h"
#include "runcommentsmodel.h"

#include <QLineEdit>

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

namespace {

// secs counts whole seconds since the epoch. Most tests pass small values such as 100 and 200,
// because only their order matters there.
QJsonObject comment(int id, const QString &text, qint64 secs)
{
    return QJsonObject{{"commentId", id}, {"commentText", text}, {"commentTime", secs}};
}

// raceRunId and fromArchive come with the list, but the edit and delete payloads that are compared
// in full carry neither of them.
QJsonObject commentsList(qint64 runId, const QJsonArray &comments)
{
    return QJsonObject{{"runId", runId}, {"raceRunId", 3}, {"fromArchive", false}, {"comments", comments}};
}

// 2026-12-13 10:15:30 local time, in seconds since the epoch.
qint64 localSecs(int h, int m, int s, int dayOffset = 0)
{
    // Built from local date and time because the time column shows the local clock, so the
    // expected text holds in whatever zone the test runs. dayOffset changes the date only: 1 gives
    // the same clock time on 14 December.
    return QDateTime(QDate(2026, 12, 13).addDays(dayOffset), QTime(h, m, s)).toSecsSinceEpoch();
}

} // namespace

class RunCommentsTest : public QObject
{
    Q_OBJECT
private slots:
    void addComment_withoutRunSendsNothing();
    void addComment_sendsAddAndOpensEmptyRow();
    void addComment_mainWindowVariant();
    void addComment_rowComesAfterReloadDuringSend();
    void editComment_sendsTextAndUnchangedTime();
    void editComment_newRowNamesNoComment();
    void editStarted_storesNothing();
    void edit_refusedOutsideTextColumn();
    void deleteComment_sendsAndKeepsRow();
    void setComments_sortsAndDefaults();
    void setComments_missingKeys();
    void timeColumn_showsClockTimeOnly();
    void clear_keepsRun();
    void itemModelContract();
    void editorIndexFollowsComment();
    void view_addTypeAndCommit();
};

void RunCommentsTest::addComment_withoutRunSendsNothing()
{
    RunCommentsModel model;
    QSignalSpy spy(&model, &RunCommentsModel::pluginSignal);
    // No run has been set on this fresh model, so addComment returns an invalid index, sends
    // nothing and opens no row.
    QVERIFY(!model.addComment(QModelIndex()).isValid());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(model.rowCount(), 0);
    // Delete and edit are not guarded: they go out with run -1.
    model.setComments(QJsonObject{{"comments", QJsonArray{comment(2, "a", 100)}}});
    // Without a runId key the run is -1, yet the comments still load, which gives the delete and
    // the edit below a row to act on.
    QCOMPARE(model.runId, qint64(-1));
    model.deleteComment(model.index(0, 1));
    QVERIFY(model.setData(model.index(0, 1), "b"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(2).toJsonObject().value("runId").toInt(), -1);
    QCOMPARE(spy.at(1).at(2).toJsonObject().value("runId").toInt(), -1);
}

void RunCommentsTest::addComment_sendsAddAndOpensEmptyRow()
{
    RunCommentsModel model;
    model.runId = 17;
    model.raceRunId = 4;
    QSignalSpy spy(&model, &RunCommentsModel::pluginSignal);
    const QModelIndex index = model.addComment(QModelIndex());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("comments_model"));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("update_comment"));
    // Comparing whole objects also fails on an extra key. The outer parentheses keep the commas
    // inside the braces from splitting the macro's arguments.
    QCOMPARE(spy.at(0).at(2).toJsonObject(), (QJsonObject{{"runId", 17}, {"raceRunId", 4}, {"command", "ADD"}}));
    QCOMPARE(model.rowCount(), 1);
    // The returned index lies in the text column, so a caller can hand it straight to a view's
    // edit().
    QCOMPARE(index, model.index(0, 1));
    QVERIFY(model.flags(index).testFlag(Qt::ItemIsEditable));
    QCOMPARE(model.data(index).toString(), QString());
    // A row that has not been answered has no time to show, so its time cell stays blank.
    QCOMPARE(model.data(model.index(0, 0)).toString(), QString());
}

void RunCommentsTest::addComment_mainWindowVariant()
{
    RunCommentsModel model(RunCommentsModel::MainGuiVariant);
    model.runId = 17;
    QSignalSpy spy(&model, &RunCommentsModel::pluginSignal);
    model.addComment(QModelIndex(), -1);
    model.addComment(QModelIndex(), 0);
    // The second argument of addComment chooses the run in this variant: -1 is sent as it is,
    // while 0 falls back to the model's own run, 17. raceRunId is left out of both payloads.
    QCOMPARE(spy.at(0).at(2).toJsonObject(), (QJsonObject{{"runId", -1}, {"command", "ADD"}}));
    QCOMPARE(spy.at(1).at(2).toJsonObject(), (QJsonObject{{"runId", 17}, {"command", "ADD"}}));
    QCOMPARE(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft));
    // The guard stays on the model's own run.
    model.runId = -1;
    // Naming run 5 does not get past the guard while the model's run is -1, so the count stays at
    // the two sends above.
    QVERIFY(!model.addComment(QModelIndex(), 5).isValid());
    QCOMPARE(spy.count(), 2);
}

void RunCommentsTest::addComment_rowComesAfterReloadDuringSend()
{
    RunCommentsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setComments(commentsList(5, {comment(1, "first", 100)}));
    // The run answers while the event is still being delivered.
    connect(&model, &RunCommentsModel::pluginSignal, &model, [&model](const QString &, const QString &, const QJsonObject &) {
        model.setComments(commentsList(5, {comment(1, "first", 100), comment(2, "", 200)}));
    });
    // The connection is direct, so the reload runs inside addComment, before it returns. The new
    // row must be appended, and its index made, after the signal: the reload leaves two rows and
    // the new one gets row 2, where an index taken beforehand would say row 1.
    const QModelIndex index = model.addComment(QModelIndex());
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(index.row(), 2);
    QCOMPARE(model.commentId(1), 2);
    QCOMPARE(model.commentId(2), int(RunCommentsModel::NewCommentId));
}

void RunCommentsTest::editComment_sendsTextAndUnchangedTime()
{
    RunCommentsModel model;
    model.setComments(commentsList(5, {comment(1, "old", 1700000000)}));
    QSignalSpy spy(&model, &RunCommentsModel::pluginSignal);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(model.index(0, 1), "new text"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("new text"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("update_comment"));
    const QJsonObject payload = spy.at(0).at(2).toJsonObject();
    // The time goes back exactly as it was loaded, so editing the text does not change when the
    // comment was made.
    QCOMPARE(payload, (QJsonObject{{"runId", 5}, {"commentId", 1}, {"commentText", "new text"},
                                   {"commentTime", 1700000000}}));
    // An edit goes out under the same event name as an add and differs from it by having no
    // command.
    QVERIFY(!payload.contains("command"));
}

void RunCommentsTest::editComment_newRowNamesNoComment()
{
    RunCommentsModel model;
    // Id 0 is what a comment without commentId gets on loading, so 0 cannot also stand for a new
    // row. The new row needs a negative id that matches no loaded comment.
    model.setComments(commentsList(5, {comment(0, "id missing upstream", 100), comment(1, "x", 200)}));
    const QModelIndex index = model.addComment(QModelIndex());
    // Created after addComment, so the first recorded signal is the edit and not the ADD.
    QSignalSpy spy(&model, &RunCommentsModel::pluginSignal);
    QVERIFY(model.setData(index, "typed before the answer"));
    const QJsonObject payload = spy.at(0).at(2).toJsonObject();
    const int id = payload.value("commentId").toInt();
    QVERIFY(id != 0 && id != 1);
    QVERIFY(id < 0);
    QCOMPARE(payload.value("commentTime").toInt(), 0);
}

void RunCommentsTest::editStarted_storesNothing()
{
    RunCommentsModel model;
    model.setComments(commentsList(5, {comment(1, "old", 100)}));
    QSignalSpy spy(&model, &RunCommentsModel::pluginSignal);
    QVERIFY(!model.setData(model.index(0, 1), "editStarted", Qt::UserRole));
    // Under EditRole other text would be stored, but this word is refused there too: the old text
    // stays and nothing is sent.
    QVERIFY(!model.setData(model.index(0, 1), "editStarted", Qt::EditRole));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("old"));
    QCOMPARE(spy.count(), 0);
}

void RunCommentsTest::edit_refusedOutsideTextColumn()
{
    RunCommentsModel model;
    model.setComments(commentsList(5, {comment(1, "old", 100)}));
    QSignalSpy spy(&model, &RunCommentsModel::pluginSignal);
    QVERIFY(!model.setData(model.index(0, 0), "12:00:00"));
    QVERIFY(!model.setData(QModelIndex(), "x"));
    // Flags keep a view from opening an editor on the time, while setData refuses callers that
    // write to it directly.
    QVERIFY(!model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
    QCOMPARE(spy.count(), 0);
}

void RunCommentsTest::deleteComment_sendsAndKeepsRow()
{
    RunCommentsModel model;
    model.setComments(commentsList(5, {comment(3, "a", 100), comment(8, "b", 200)}));
    QSignalSpy spy(&model, &RunCommentsModel::pluginSignal);
    model.deleteComment(model.index(1, 0));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(2).toJsonObject(), (QJsonObject{{"runId", 5}, {"commentId", 8}, {"command", "DELETE"}}));
    // Deleting only sends the request. The row stays until a later setComments brings a list
    // without it.
    QCOMPARE(model.rowCount(), 2);
    model.deleteComment(QModelIndex());
    QCOMPARE(spy.count(), 1);
}

void RunCommentsTest::setComments_sortsAndDefaults()
{
    RunCommentsModel model;
    model.setComments(commentsList(5, {comment(1, "late", 300), comment(2, "early", 100),
                                       QJsonObject{{"commentText", "undated, no id"}}}));
    QCOMPARE(model.rowCount(), 3);
    // A missing time counts as second 0, so the order is 0, 100, 300 and the undated comment comes
    // first.
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("undated, no id"));
    QCOMPARE(model.commentId(0), 0);
    QCOMPARE(model.comments().at(0).commentTime.toSecsSinceEpoch(), qint64(0));
    QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("early"));
    QCOMPARE(model.data(model.index(2, 1)).toString(), QStringLiteral("late"));
}

void RunCommentsTest::setComments_missingKeys()
{
    RunCommentsModel model;
    model.setComments(commentsList(5, {comment(1, "a", 100)}));
    // Each load replaces the run and the rows together: a payload without comments empties the
    // list, and one without runId sets the run back to -1.
    model.setComments(QJsonObject{{"runId", 6}});
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.runId, qint64(6));
    model.setComments(QJsonObject{});
    QCOMPARE(model.runId, qint64(-1));
}

void RunCommentsTest::timeColumn_showsClockTimeOnly()
{
    RunCommentsModel model;
    model.setComments(commentsList(5, {comment(1, "a", localSecs(10, 15, 30)), comment(2, "b", localSecs(10, 15, 30, 1))}));
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("10:15:30"));
    // This comment is a day later than the one above, yet both show the same text because the date
    // is left out.
    QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("10:15:30"));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Время"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Комментарий"));
}

void RunCommentsTest::clear_keepsRun()
{
    RunCommentsModel model;
    model.raceRunId = 2;
    model.setComments(commentsList(5, {comment(1, "a", 100)}));
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.runId, qint64(5));
    QSignalSpy spy(&model, &RunCommentsModel::pluginSignal);
    // Works only because clear() leaves runId at 5; with -1 the guard in addComment would refuse.
    QVERIFY(model.addComment(QModelIndex()).isValid());
    QCOMPARE(spy.at(0).at(2).toJsonObject().value("runId").toInt(), 5);
}

void RunCommentsTest::itemModelContract()
{
    RunCommentsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.setComments(commentsList(5, {comment(1, "a", 100), comment(2, "b", 50)}));
    model.setComments(commentsList(5, {comment(1, "a", 100), comment(2, "b", 50), comment(3, "c", 10)}));
    model.addComment(QModelIndex());
    model.setData(model.index(3, 1), "typed");
    model.setComments(commentsList(5, {comment(1, "a", 100)}));
    model.clear();
    model.clear();
    // Rows go 0 to 2, 2 to 3, 3 to 4 with the added one, then 4 to 1 and 1 to 0. That makes three
    // insertions and two removals, and the second clear() on an empty model announces nothing.
    QCOMPARE(inserted.count(), 3);
    QCOMPARE(removed.count(), 2);
    QVERIFY(!model.data(model.index(0, 0)).isValid());
}

void RunCommentsTest::editorIndexFollowsComment()
{
    RunCommentsModel model;
    model.setComments(commentsList(5, {comment(1, "a", 100), comment(2, "b", 200)}));
    // A view tracks the cell of its open editor by a persistent index. The reload puts a comment
    // with time 50 in front, so comment 2 moves from row 1 to row 2 and the index has to move with
    // it, or the typed text would go to another comment.
    const QPersistentModelIndex editing = model.index(1, 1);
    model.setComments(commentsList(5, {comment(3, "c", 50), comment(1, "a", 100), comment(2, "b", 200)}));
    QCOMPARE(editing.row(), 2);
    QCOMPARE(editing.data().toString(), QStringLiteral("b"));
}

// The race form's round: add a comment, the run answers at once, the operator types into the
// new row and commits.
void RunCommentsTest::view_addTypeAndCommit()
{
    RunCommentsModel model;
    model.setComments(commentsList(5, {comment(1, "first", 100)}));
    QEditableTreeView view;
    view.setVariant(QEditableTreeView::RaceVariant);
    view.setModel(&model);
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy spy(&model, &RunCommentsModel::pluginSignal);

    const QModelIndex index = model.addComment(view.currentIndex());
    view.setCurrentIndex(index);
    view.edit(index);
    // The editor is created by edit() as a descendant of the view, so a recursive search by type
    // finds it.
    QLineEdit *editor = view.findChild<QLineEdit *>();
    QVERIFY(editor);
    // The run's answer (queued from its thread) arrives while the operator types: the edited
    // row becomes the comment the run created, so the text lands there.
    model.setComments(commentsList(5, {comment(1, "first", 100), comment(2, "", 200)}));
    editor->setText("Kart 7 spun in turn 3");
    QTest::keyClick(editor, Qt::Key_Return);
    // The commit may arrive only once the event loop runs, so this waits for it. The two signals
    // are the ADD and the edit.
    QTRY_COMPARE(spy.count(), 2);
    const QJsonObject edit = spy.at(1).at(2).toJsonObject();
    QCOMPARE(edit.value("commentText").toString(), QStringLiteral("Kart 7 spun in turn 3"));
    QCOMPARE(edit.value("runId").toInt(), 5);
    // The id is the one from the run's answer and not the negative id that the row had when the
    // editor opened.
    QCOMPARE(edit.value("commentId").toInt(), 2);
}

// The test class is declared in a .cpp file, so its moc output has to be included below it. The
// main function made here also creates the application object that the view needs.
QTEST_MAIN(RunCommentsTest)
#include "tst_runcomments.moc"
