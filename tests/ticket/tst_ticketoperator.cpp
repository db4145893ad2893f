// The cashier's actions on the run queue: seating, renumbering, the queue's menu with its car
// sub-menu, taking a racer out, clearing the history and reordering.
#include "lapvaneticketplugin.h"
#include "qeditabletreeview.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"
#include "ticketprompts.h"
#include "tickettestutil.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace TicketTest;

namespace {

// Takes the place of the dialogs, so a test runs on without a modal window waiting for a click. A
// test sets the answers before it triggers an action and reads the recorded questions afterwards.
// Left untouched it refuses yes/no and number questions, while the seat variant stands at 1.
class ScriptedPrompts : public TicketPrompts
{
public:
    // Answers are taken from the front, one per question, so {true} agrees once and a further
    // question gets no. The isEmpty() check in askYesNo comes first because takeFirst() must not
    // be called on an empty list.
    QList<bool> yesNo;
    int intAnswer = 0;
    bool intOk = false;
    int intOffered = -1;
    int seatVariant = 1;
    int seatQuestions = 0;
    bool askText(QWidget *, const QString &, const QString &, const QString &, QString *) override { return false; }
    bool askYesNo(QWidget *, const QString &, const QString &) override { return !yesNo.isEmpty() && yesNo.takeFirst(); }
    bool askColor(const QColor &, QColor *) override { return false; }
    void warning(QWidget *, const QString &, const QString &) override {}
    bool askInt(QWidget *, const QString &, const QString &, int value, int, int, int *result) override
    {
        // Recorded before the answer is looked at, so the offered number can be checked after a
        // cancelled question too. *result is written only on acceptance, which leaves the caller's
        // value alone on a cancel.
        intOffered = value;
        if (intOk)
            *result = intAnswer;
        return intOk;
    }
    int askSeatVariant(QWidget *) override
    {
        ++seatQuestions;
        return seatVariant;
    }
};

// Turns a menu into a list of labels, so that one comparison covers the texts, their order and the
// separators. A sub-menu counts as one entry with its title; its own entries are checked through
// carMenu().
QStringList texts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out.append(a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}

} // namespace

class TestTicketOperator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void renumber_onlyEmptyRunsTakeNumbers();
    void menu_entriesFollowSelection();
    void carMenu_releaseAndGiveFreeCar();
    void removeFromRun_onlyAfterYes();
    void moveToRuns_seatVariantStepAndOnlyPaidWithItem();
    void dropOnRun_seatsRemainingRunsAfterTarget();
    void clearHistory_asksAndClears();
    void rowsMoved_broadcastsWithForceReload();

private:
    void makePlugin();
    CheckInItem *registration(const QString &last, int runs, bool paid);
    void selectCompetitor(RunContainerWidget *run, int index);
    QList<QJsonObject> sent(const QString &event) const;
    TicketPluginForm *form() const { return plugin->form(); }
    QRunQueueListWidget *runs() const { return form()->runsList(); }

    std::unique_ptr<LapvaneTicketPlugin> plugin;
    std::unique_ptr<QSignalSpy> spy;
    ScriptedPrompts prompts;
};

// prompts gets a fresh value, so answers left over from one test do not reach the next. The plugin
// is not built here: the tests call makePlugin() themselves.
void TestTicketOperator::init()
{
    resetUserData();
    QVERIFY(makeMainDatabase());
    prompts = ScriptedPrompts();
}

void TestTicketOperator::cleanup()
{
    spy.reset();
    plugin.reset();
}

// Two free cars share the model Sodi and one is a Kid, so a car menu filtered by model has
// something to show and something to leave out. The cars arrive before the spy exists, so what the
// plugin sends at start and on that message is not in the record.
void TestTicketOperator::makePlugin()
{
    plugin.reset(new LapvaneTicketPlugin);
    form()->setPrompts(&prompts);
    plugin->pluginSlot("database_plugin", "cars_list_changed",
                       {{"cars", QJsonArray{QJsonObject{{"id", 1}, {"name", "Sodi"}, {"num", "7"}, {"available_for_runs", true}},
                                            QJsonObject{{"id", 2}, {"name", "Sodi"}, {"num", "8"}, {"available_for_runs", true}},
                                            QJsonObject{{"id", 3}, {"name", "Kid"}, {"num", "1"}, {"available_for_runs", true}}}}});
    spy.reset(new QSignalSpy(plugin.get(), &VexoPluginInterface::pluginSignal));
    // Shown, so that the run widgets have their places in the queue list and a click on a racer
    // reaches the list the way the operator's does.
    form()->resize(1400, 900);
    form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(form()));
}

// payState is written straight into the record, without the desk's payment toggle. runs is the
// number of runs the racer is to be seated in. The returned pointer leads to the list's own
// record, so take the uuid from it before an action that may move the racer out.
CheckInItem *TestTicketOperator::registration(const QString &last, int runs, bool paid)
{
    ClientsCheckInList *list = form()->checkInList();
    CheckInItem *r = list->itemFromIndex(list->addRacer("Иван", last, QString(), {}, QString(), 0, -1, runs, -1));
    r->salesItem = QStringLiteral("Заезд");
    r->salesId = 1;
    r->payState = paid;
    return r;
}

// Pending events are handled and the racers laid out first, because the click goes to the middle
// of a rectangle that has to be in place by then. index is a position in run->competitors; the
// uuid read there before the click is what the run must then report as selected.
void TestTicketOperator::selectCompetitor(RunContainerWidget *run, int index)
{
    QCoreApplication::processEvents();
    run->layoutCompetitors(run->size());
    const QString uuid = run->competitors.at(index).json.value("uuid").toString();
    QTest::mouseClick(run, Qt::LeftButton, Qt::NoModifier, run->competitors.at(index).rect.center());
    QCOMPARE(run->selectedCompetitorUuid(), uuid);
}

// In pluginSignal's arguments, position 1 holds the event name and position 2 the payload.
// Payloads come back in the order they were sent; the list is empty if the event did not occur.
QList<QJsonObject> TestTicketOperator::sent(const QString &event) const
{
    QList<QJsonObject> payloads;
    for (const QList<QVariant> &args : *spy) {
        if (args.at(1).toString() == event)
            payloads.append(args.at(2).toJsonObject());
    }
    return payloads;
}

// Four runs, the second one current, the third holding a racer. With 7 accepted, the second run
// takes 7, the third keeps its name and uses up no number, and the fourth takes 8. The run before
// the current one is left alone. One broadcast covers the whole renumbering.
void TestTicketOperator::renumber_onlyEmptyRunsTakeNumbers()
{
    makePlugin();
    form()->addRuns(4, -1, 0);
    runs()->runAt(2)->addCompetitor({{"uuid", "{a}"}, {"name", "a"}}, false);
    runs()->runAt(1)->setRunNameForced(QString::fromUtf8("Заезд №5"));
    const QString keptName = runs()->runAt(2)->runName();
    const QString firstName = runs()->runAt(0)->runName();
    runs()->setCurrentRow(1);

    // Cancelled: nothing changes; the offered start is the number in the current run's name.
    form()->findChild<QAction *>("actionRenumberRuns")->trigger();
    QCOMPARE(prompts.intOffered, 5);
    QCOMPARE(runs()->runAt(1)->runName(), QString::fromUtf8("Заезд №5"));

    prompts.intOk = true;
    prompts.intAnswer = 7;
    spy->clear();
    form()->findChild<QAction *>("actionRenumberRuns")->trigger();
    QCOMPARE(runs()->runAt(0)->runName(), firstName);
    QCOMPARE(runs()->runAt(1)->runName(), QString::fromUtf8("Заезд №7"));
    QCOMPARE(runs()->runAt(2)->runName(), keptName);
    QCOMPARE(runs()->runAt(3)->runName(), QString::fromUtf8("Заезд №8"));
    QCOMPARE(sent("local_request_answer").size(), 1);
}

// The menu reflects the selection at the moment buildRunsMenu() is called, so it is rebuilt before
// each comparison. Two selected runs have no renaming entry, one run has it, and a selected racer
// adds the ticket, removal and car entries. The Kid car is missing from the car menu because the
// racer's model is Sodi.
void TestTicketOperator::menu_entriesFollowSelection()
{
    makePlugin();
    form()->addRuns(2, -1, 0);
    runs()->runAt(0)->addCompetitor({{"uuid", "{a}"}, {"name", "a"}, {"carModel", "Sodi"}}, false);

    runs()->clearSelection();
    form()->buildRunsMenu();
    QVERIFY(form()->runsMenu()->isEmpty());

    runs()->item(0)->setSelected(true);
    runs()->item(1)->setSelected(true);
    form()->buildRunsMenu();
    QCOMPARE(texts(form()->runsMenu()),
             QStringList({"Удалить заезд", "---", "Возврат билета", "Перенумеровать заезды"}));

    runs()->item(0)->setSelected(false);
    form()->buildRunsMenu();
    QCOMPARE(texts(form()->runsMenu()),
             QStringList({"Удалить заезд", "Переименовать заезд", "---", "Возврат билета", "Перенумеровать заезды"}));

    // A click on a racer selects that run alone.
    selectCompetitor(runs()->runAt(0), 0);
    QCOMPARE(runs()->selectedItems(), QList<QListWidgetItem *>{runs()->item(0)});
    form()->buildRunsMenu();
    QCOMPARE(texts(form()->runsMenu()), QStringList({"Печать билета", "Удалить из заезда", "Выбрать карт",
                                                     "Переименовать заезд", "---", "Возврат билета",
                                                     "Перенумеровать заезды"}));
    QCOMPARE(texts(form()->carMenu()), QStringList({"Освободить", "Sodi 7", "Sodi 8"}));

    // Deselecting the run makes it forget its selected racer.
    runs()->item(0)->setSelected(false);
    QVERIFY(!runs()->item(0)->isSelected());
    QCOMPARE(runs()->runAt(0)->selectedCompetitorUuid(), QString());
}

void TestTicketOperator::carMenu_releaseAndGiveFreeCar()
{
    makePlugin();
    form()->addRuns(1, -1, 0);
    RunContainerWidget *run = runs()->runAt(0);
    run->addCompetitor({{"uuid", "{a}"}, {"name", "a"}, {"carModel", "Sodi"}, {"carId", 1}}, false);
    run->addCompetitor({{"uuid", "{b}"}, {"name", "b"}, {"carModel", "Sodi"}}, false);
    selectCompetitor(run, 1);
    form()->buildRunsMenu();
    QCOMPARE(texts(form()->carMenu()), QStringList({"Освободить", "Sodi 8"}));
    spy->clear();
    // Entry 0 is the release, so entry 1 is the first free car of the model: car 1 is held by {a},
    // which leaves car 2.
    form()->carMenu()->actions().at(1)->trigger();
    QCOMPARE(run->competitorData("{b}").value("carId").toInt(), 2);
    QVERIFY(!sent("local_request_answer").isEmpty());

    selectCompetitor(run, 0);
    form()->buildRunsMenu();
    form()->carMenu()->actions().at(0)->trigger();
    QCOMPARE(run->competitorData("{a}").value("carId").toInt(), -1);

    // A car entry whose run has left the queue does nothing.
    selectCompetitor(run, 1);
    form()->buildRunsMenu();
    // Taken before the run is deleted, so the entry still refers to a run that is gone when it is
    // triggered.
    QAction *entry = form()->carMenu()->actions().at(0);
    prompts.yesNo = {true};
    form()->deleteRuns(runs()->selectedItems(), true);
    QCOMPARE(runs()->count(), 0);
    spy->clear();
    entry->trigger();
    QVERIFY(sent("local_request_answer").isEmpty());
}

void TestTicketOperator::removeFromRun_onlyAfterYes()
{
    makePlugin();
    form()->addRuns(1, -1, 0);
    RunContainerWidget *run = runs()->runAt(0);
    run->addCompetitor({{"uuid", "{a}"}, {"name", "a"}}, false);
    selectCompetitor(run, 0);
    prompts.yesNo = {false};
    form()->findChild<QAction *>("actionRemoveFromRun")->trigger();
    QVERIFY(run->hasRacer("{a}"));
    selectCompetitor(run, 0);
    prompts.yesNo = {true};
    form()->findChild<QAction *>("actionRemoveFromRun")->trigger();
    QVERIFY(!run->hasRacer("{a}"));
}

void TestTicketOperator::moveToRuns_seatVariantStepAndOnlyPaidWithItem()
{
    makePlugin();
    CheckInItem *three = registration("Трёхов", 3, true);
    CheckInItem *one = registration("Одинов", 1, true);
    CheckInItem *unpaid = registration("Должников", 1, false);
    // Copied now, because a seated registration leaves the check-in list and these pointers are
    // not to be used after that.
    const QString threeUuid = three->uuid, oneUuid = one->uuid, unpaidUuid = unpaid->uuid;
    QTreeView *view = form()->findChild<QEditableTreeView *>("tvCheckIn");
    ClientsCheckInList *list = form()->checkInList();
    for (CheckInItem *r : {three, one, unpaid})
        view->selectionModel()->select(list->indexOf(r), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // Cancelled seat-variant question: nothing seated.
    prompts.seatVariant = 0;
    form()->findChild<QAction *>("actionMoveToRuns")->trigger();
    QCOMPARE(prompts.seatQuestions, 1);
    QCOMPARE(runs()->count(), 0);

    prompts.seatVariant = 2;
    form()->findChild<QAction *>("actionMoveToRuns")->trigger();
    QList<int> rowsOfThree, rowsOfOne;
    bool unpaidSeated = false;
    for (int i = 0; i < runs()->count(); ++i) {
        if (runs()->runAt(i)->hasRacer(threeUuid))
            rowsOfThree.append(i);
        if (runs()->runAt(i)->hasRacer(oneUuid))
            rowsOfOne.append(i);
        unpaidSeated |= runs()->runAt(i)->hasRacer(unpaidUuid);
    }
    // Three seats with a free run between them give rows 0, 2 and 4, so the queue has grown from
    // empty as far as needed. The racer with one run sits in row 0, and the unpaid one is nowhere
    // although selected with the others.
    QCOMPARE(rowsOfThree, (QList<int>{0, 2, 4}));
    QCOMPARE(rowsOfOne, QList<int>{0});
    QVERIFY(!unpaidSeated);
}

// The racer has two runs to take. The target in row 3 already holds him, as the widget does after
// a drop, so one seat is left and goes to row 4, the next run after the target; rows 0 to 2 stay
// without him.
void TestTicketOperator::dropOnRun_seatsRemainingRunsAfterTarget()
{
    makePlugin();
    form()->addRuns(5, -1, 0);
    CheckInItem *r = registration("Дропов", 2, true);
    const QJsonObject json = r->toJson(form()->pricesModel());
    // The run widget has already taken the dropped record.
    runs()->runAt(3)->addCompetitor(json, false);
    spy->clear();
    form()->itemsDroppedToRun(QJsonArray{json}, runs()->runAt(3));
    QVERIFY(runs()->runAt(3)->hasRacer(json.value("uuid").toString()));
    QVERIFY(runs()->runAt(4)->hasRacer(json.value("uuid").toString()));
    for (int i = 0; i < 3; ++i)
        QVERIFY(!runs()->runAt(i)->hasRacer(json.value("uuid").toString()));
    QVERIFY(!sent("local_request_answer").isEmpty());
    // A drop on anything but a run seats nothing.
    const int count = runs()->count();
    form()->itemsDroppedToRun(QJsonArray{json}, form());
    QCOMPARE(runs()->count(), count);
}

void TestTicketOperator::clearHistory_asksAndClears()
{
    makePlugin();
    form()->addHistoryRun(QJsonObject{{"runQueueGuid", "{h}"}, {"runName", "old"},
                                      {"runCompetitors", QJsonObject{{"-1001", QJsonObject{{"uuid", "{a}"}, {"name", "a"}}}}}});
    QCOMPARE(form()->runsHistory()->count(), 1);
    prompts.yesNo = {false};
    QTest::mouseClick(form()->findChild<QPushButton *>("pbClearRunsHistory"), Qt::LeftButton);
    QCOMPARE(form()->runsHistory()->count(), 1);
    prompts.yesNo = {true};
    QTest::mouseClick(form()->findChild<QPushButton *>("pbClearRunsHistory"), Qt::LeftButton);
    QCOMPARE(form()->runsHistory()->count(), 0);
}

void TestTicketOperator::rowsMoved_broadcastsWithForceReload()
{
    makePlugin();
    form()->addRuns(3, -1, 0);
    const QString third = runs()->runAt(2)->runQueueGuid;
    spy->clear();
    // Source row 2 goes in front of row 1, so the third run ends up second. One move must give one
    // broadcast, with forceReload set.
    QVERIFY(runs()->model()->moveRow(QModelIndex(), 2, QModelIndex(), 1));
    QCOMPARE(runs()->runAt(1)->runQueueGuid, third);
    const QList<QJsonObject> answers = sent("remote_control_answer");
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().value("req_answ").toObject().value("forceReload").toBool(), true);
}

QTEST_MAIN(TestTicketOperator)
#include "tst_ticketoperator.moc"
