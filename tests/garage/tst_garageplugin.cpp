// The garage plug-in object with its tab, settings page and worker, driven through pluginSlot as
// the bus does, on a real main database; every modal dialog is answered by the test.
#include "garageform.h"
#include "garagesettingsform.h"
#include "garagetestutil.h"
#include "lapvanegarageplugin.h"
#include "maindbfixture.h"
#include "qgaragetreeview.h"
#include "dbread.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

using namespace GarageTest;

namespace {
// The id matches the row that init puts in the personal table, so a dialog choice of person 4 can
// be checked against both the stored person_id and the full name.
const QJsonArray staff{QJsonObject{{"id", 4}, {"lastName", "Петров"}, {"firstName", "Иван"}, {"midName", "Сергеевич"},
                                   {"accessCode", "7781"}}};

// Builds the car list that the database plug-in would send. Car 5 has number "12", so a test can
// tell an id from a number, and car 6 leaves out available_for_runs altogether. noStatsUpdate is
// passed through, and the tests use it to say whether the list may start a recount.
QJsonObject carsPayload(bool noStatsUpdate)
{
    QJsonArray cars;
    cars.append(QJsonObject{{"id", 3}, {"num", "3"}, {"name", "Sodi"}, {"available_for_runs", true}});
    cars.append(QJsonObject{{"id", 4}, {"num", "4"}, {"name", "Sodi"}, {"available_for_runs", false}});
    cars.append(QJsonObject{{"id", 5}, {"num", "12"}, {"name", "Birel"}, {"available_for_runs", false}});
    cars.append(QJsonObject{{"id", 6}, {"num", "6"}, {"name", "Birel"}});
    return QJsonObject{{"cars", cars}, {"noStatsUpdate", noStatsUpdate}};
}

// Chooses a combo box entry by its item data, as the user would.
void choose(QDialog *dialog, const char *combo, int data)
{
    // findData gives -1 when no entry carries the data, and setCurrentIndex(-1) then clears the
    // choice without any error. A missing entry therefore shows up only in the caller's later
    // checks.
    auto *box = dialog->findChild<QComboBox *>(QLatin1String(combo));
    box->setCurrentIndex(box->findData(data));
}

void ok(QDialog *dialog)
{
    // A click on the real button takes the dialog through its own accept path, which calling
    // accept() directly could bypass.
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
}
} // namespace

// Each test gets a fresh database and plug-in from init, feeds bus messages in through pluginSlot
// and reads back what the plug-in emitted from the shared events list. Work done in the calling
// thread is finished when bus returns, but work handed to the updater's thread is visible only
// after settle. Tests that touch the table call recount first, and tests that open a dialog arm
// whenModal before the action, because the action does not return until the dialog closes. Stored
// results are then read straight from the database file.
class TestGaragePlugin : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startAndTabHandOver();
    void carsListAndSavedRunsRecount();
    void serviceButton_storesDoneRecord_data();
    void serviceButton_storesDoneRecord();
    void attentionButton_editsOpenComplaintOrAddsOne();
    void logActions_confirmAndDeleteTheSelectedEntry();
    void availability_movesAndRemoteSwitch();
    void remoteServiceDone_storedAndArchived();
    void lockedDatabase_toldAndNothingSent();
    void scheduleReload_heldByAnotherProgram_oneBoundKeepsScheduleAndSaysSo();

private:
    // One pluginSignal emission, kept in order of arrival so that tests can check sequence as well
    // as content.
    struct Event
    {
        QString module;
        QString event;
        QJsonObject payload;
    };
    QList<Event> eventsNamed(const QString &name) const;
    // A plain synchronous call. The default sender is the main module; tests name another module
    // where the message comes from the database, the interface or a remote side.
    void bus(const QString &event, const QJsonObject &payload = {}, const QString &module = QStringLiteral("main_module"))
    {
        plugin->pluginSlot(module, event, payload);
    }
    // Waits until the worker has served everything asked so far and its answers have arrived.
    void settle();
    void recount();
    QGarageTreeView *table() { return plugin->garageForm()->findChild<QGarageTreeView *>("tvMaintainanceTable"); }
    QModelIndex cellOf(int carId, const QString &key);

    LapvaneGaragePlugin *plugin = nullptr;
    // Also holds whatever init's own messages caused, so a test clears it just before the step it
    // wants to measure.
    QList<Event> events;
};

void TestGaragePlugin::init()
{
    QVERIFY(MainDb::create());
    QCOMPARE(MainDb::sqlite(QStringLiteral(
                 "INSERT INTO cars (id,num,name,available_for_runs) VALUES (3,'3','Sodi',1),(4,'4','Sodi',0),"
                 "(5,'12','Birel',0),(6,'6','Birel',1);"
                 "INSERT INTO personal (id,last_name,first_name,mid_name) VALUES (4,'Петров','Иван','Сергеевич');"
                 "INSERT INTO service_operations (id,operation_name) VALUES (1,'Масло'),(2,'Цепь');")),
             QString());
    events.clear();
    plugin = new LapvaneGaragePlugin;
    // The connection is made before the first messages so that nothing emitted goes unrecorded.
    // With this as context object, a signal raised in the worker's thread is queued to the test's
    // thread, so the list is appended to from one thread only; such events need processEvents to
    // arrive.
    connect(plugin, &VexoPluginInterface::pluginSignal, this,
            [this](const QString &m, const QString &e, const QJsonObject &p) { events.append({m, e, p}); });
    // Staff and cars reach the plug-in as messages, separately from the rows inserted above, so
    // the two sets must be kept in step by id.
    bus(QStringLiteral("personal_list"), QJsonObject{{"personalList", staff}}, QStringLiteral("database_plugin"));
    bus(QStringLiteral("cars_list_changed"), carsPayload(false), QStringLiteral("database_plugin"));
}

void TestGaragePlugin::cleanup()
{
    // The plug-in goes before its database file is removed, so that it is no longer using the
    // file.
    delete plugin;
    plugin = nullptr;
    QFile::remove(MainDb::file());
}

QList<TestGaragePlugin::Event> TestGaragePlugin::eventsNamed(const QString &name) const
{
    QList<Event> out;
    for (const Event &e : events) {
        if (e.event == name)
            out << e;
    }
    return out;
}

void TestGaragePlugin::settle()
{
    // The empty call is queued behind everything already posted to the updater's thread and blocks
    // until it has run, so earlier requests are done by then. It would deadlock if the updater
    // lived in the calling thread.
    QMetaObject::invokeMethod(plugin->garageForm()->updater(), [] {}, Qt::BlockingQueuedConnection);
    // Delivers the answers the worker queued back to this thread. This is one round only: if an
    // answer makes the plug-in ask the worker again, another settle is needed.
    QCoreApplication::processEvents();
}

void TestGaragePlugin::recount()
{
    // Raises the form's own request signal, so the recount takes the same route to the worker as
    // one started by the form, whether or not the form is shown.
    emit plugin->garageForm()->reloadGarageStats();
    settle();
}

QModelIndex TestGaragePlugin::cellOf(int carId, const QString &key)
{
    MaintainanceModel *model = plugin->garageForm()->maintainanceModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        // The search runs over the source model, and the result is mapped through the filter
        // because the table's signals expect indexes of the filtered view. The index is invalid
        // when the car is absent or filtered out, so callers that need a cell should check it.
        if (model->item(row)->carId == carId)
            return plugin->garageForm()->maintainanceFilter()->mapFromSource(model->index(row, model->columnOf(key)));
    }
    return QModelIndex();
}

void TestGaragePlugin::startAndTabHandOver()
{
    events.clear();
    bus(QStringLiteral("load_complete"));
    // Exactly two requests, in this order, and both are already there when the call returns,
    // without a settle.
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).event, QStringLiteral("read_cars_list"));
    QCOMPARE(events.at(1).event, QStringLiteral("update_remote_service"));
    QCOMPARE(events.at(0).module, QStringLiteral("garage_plugin"));

    bus(QStringLiteral("clicked"), QJsonObject{{"key", "show_garage"}}, QStringLiteral("gui_interface"));
    bus(QStringLiteral("clicked"), QJsonObject{{"key", "show_garage"}}, QStringLiteral("gui_interface"));
    bus(QStringLiteral("clicked"), QJsonObject{{"key", "show_stats"}}, QStringLiteral("gui_interface"));
    const QList<Event> inserts = eventsNamed(QStringLiteral("insert_tab"));
    // Two clicks on show_garage give two insert requests, so a repeated click is passed on and not
    // swallowed. The show_stats click adds none, otherwise this would be 3.
    QCOMPARE(inserts.size(), 2);
    // Widgets cross the JSON bus as their address in a 64-bit integer. The checks read it with
    // toLongLong because toInt would fall back to its default for an address beyond the int range.
    const qint64 tab = qint64(quintptr(plugin->garageForm()));
    for (const Event &e : inserts) {
        QCOMPARE(e.payload.value("tabWidget").toVariant().toLongLong(), tab);
        QCOMPARE(e.payload.value("index").toInt(), 0);
        QCOMPARE(e.payload.value("tabCaption").toString(), QStringLiteral("Гараж"));
    }
    plugin->garageForm()->findChild<QPushButton *>("pbCloseGarage")->click();
    const QList<Event> closes = eventsNamed(QStringLiteral("close_tab"));
    QCOMPARE(closes.size(), 1);
    // The close button asks for the tab to be hidden only; the same form can be inserted again
    // later.
    QCOMPARE(closes.at(0).payload.value("onlyHide").toBool(), true);
    QCOMPARE(closes.at(0).payload.value("tabWidget").toVariant().toLongLong(), tab);

    events.clear();
    bus(QStringLiteral("send_settings_dialogs"), {}, QStringLiteral("gui_interface"));
    QCOMPARE(eventsNamed(QStringLiteral("settings_dialog")).size(), 1);
    QCOMPARE(eventsNamed(QStringLiteral("settings_dialog")).at(0).payload.value("settingsPagePtr").toVariant().toLongLong(),
             qint64(quintptr(plugin->settingsWidget())));
}

void TestGaragePlugin::carsListAndSavedRunsRecount()
{
    // Lets any recount started by init's car list finish first; otherwise its answer could arrive
    // after the clear and be counted here.
    settle();
    events.clear();
    // Not shown: no recount on a car list, whatever it says.
    bus(QStringLiteral("cars_list_changed"), carsPayload(false), QStringLiteral("database_plugin"));
    settle();
    // An absence proves something only after settle, since a recount's answer comes from the
    // worker.
    QVERIFY(eventsNamed(QStringLiteral("update_pending_service")).isEmpty());

    plugin->garageForm()->show();
    settle();
    QCOMPARE(eventsNamed(QStringLiteral("update_pending_service")).size(), 1); // the showing
    events.clear();
    // With noStatsUpdate set, the list must still update the availability models while starting no
    // recount, even with the form visible. Car 4 goes from unavailable to available to make that
    // visible.
    QJsonObject stored = carsPayload(true);
    QJsonArray cars = stored.value("cars").toArray();
    QJsonObject four = cars.at(1).toObject();
    four.insert("available_for_runs", true);
    // QJsonArray and QJsonObject hand out copies, so the changed car has to be written back into
    // the array, and the array into the payload. Index 1 is car 4.
    cars.replace(1, four);
    stored.insert("cars", cars);
    bus(QStringLiteral("cars_list_changed"), stored, QStringLiteral("database_plugin"));
    settle();
    QVERIFY(eventsNamed(QStringLiteral("update_pending_service")).isEmpty());
    QVERIFY(plugin->garageForm()->availableCarsModel()->containsCar(4));

    bus(QStringLiteral("run_saved_to_db"), {}, QStringLiteral("timing_plugin"));
    settle();
    QCOMPARE(eventsNamed(QStringLiteral("update_pending_service")).size(), 1);
    plugin->garageForm()->hide();
    bus(QStringLiteral("run_saved_to_db"), {}, QStringLiteral("timing_plugin"));
    settle();
    // Unlike a car list, a saved run starts a recount even when the form is hidden: the count goes
    // from 1 to 2.
    QCOMPARE(eventsNamed(QStringLiteral("update_pending_service")).size(), 2);
    QCOMPARE(eventsNamed(QStringLiteral("update_pending_service")).at(0).module, QStringLiteral("garage_stats_updater"));
}

// The offered column is the operation the dialog preselects. A click in cell OP_2 offers operation
// 2, while a click in a column that belongs to no operation offers -1, which is also what gets
// stored.
void TestGaragePlugin::serviceButton_storesDoneRecord_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("offered");
    QTest::newRow("operation cell") << "OP_2" << 2;
    QTest::newRow("row number") << "POS" << -1;
}

void TestGaragePlugin::serviceButton_storesDoneRecord()
{
    QFETCH(QString, column);
    QFETCH(int, offered);
    // The service table must hold its rows before a cell can be looked up.
    recount();
    const QModelIndex cell = cellOf(3, column);
    QVERIFY(cell.isValid());
    // Neither row of the data expects -99, so a dialog that never opened fails the comparison
    // below.
    int shownOperation = -99;
    QDateTime chosen;
    // Armed before the click because the click blocks inside the modal dialog; the lambda runs
    // while it is open and fills the locals by reference, ready once the emit returns.
    whenModal([&](QDialog *dialog) {
        auto *operation = dialog->findChild<QComboBox *>("cbOperation");
        shownOperation = operation->currentData().toInt();
        choose(dialog, "cbPersonal", 4);
        dialog->findChild<QPlainTextEdit *>("teComments")->setPlainText(QStringLiteral("новая цепь"));
        // The expected time is taken from the dialog itself, so the test does not depend on how
        // long the steps take.
        chosen = dialog->findChild<QDateTimeEdit *>("deOperationDateTime")->dateTime();
        ok(dialog);
    });
    events.clear();
    emit table()->serviceButtonClicked(cell);
    QCOMPARE(shownOperation, offered);
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT car_id||'|'||operation_id||'|'||person_id||'|'||person_name||'|'||"
                                           "operation_state||'|'||comment FROM maintainance;")),
             QStringLiteral("3|%1|4|Петров Иван Сергеевич|1|новая цепь").arg(offered));
    const QList<Event> sent = eventsNamed(QStringLiteral("add_remote_service"));
    QCOMPARE(sent.size(), 1);
    // The remote message carries UTC to the minute, while the stored row below keeps milliseconds.
    QCOMPARE(sent.at(0).payload.value("opTime").toString(), chosen.toUTC().toString("yyyy-MM-dd hh:mm"));
    QCOMPARE(sent.at(0).payload.value("opId").toInt(), offered);
    QCOMPARE(sent.at(0).payload.value("pId").toInt(), 4);
    // Stored in UTC.
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT operation_time FROM maintainance;")),
             chosen.toUTC().toString("yyyy-MM-ddThh:mm:ss.zzz"));
}

void TestGaragePlugin::attentionButton_editsOpenComplaintOrAddsOne()
{
    // Operation -1 marks a complaint, and operation_state tells open (0) from closed (1): car 3
    // has an open one, car 5 only a closed one.
    MainDb::sqlite(QStringLiteral("INSERT INTO maintainance (id,car_id,operation_id,operation_time,operation_state,comment) "
                                  "VALUES (7,3,-1,'2024-05-01T09:00:00.000',0,'Стучит'),"
                                  "(8,5,-1,'2024-05-01T09:00:00.000',1,'Было');"));
    recount();
    QString shown;
    whenModal([&](QDialog *dialog) {
        auto *comment = dialog->findChild<QPlainTextEdit *>("teComments");
        shown = comment->toPlainText();
        comment->setPlainText(QStringLiteral("Стучит сильнее"));
        ok(dialog);
    });
    emit table()->attentionButtonClicked(cellOf(3, QStringLiteral("NUM")));
    QCOMPARE(shown, QStringLiteral("Стучит"));
    // The count stays 1, so the open complaint was edited in place and no second one was added.
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT count(*)||'|'||max(comment)||'|'||max(operation_state) FROM maintainance WHERE car_id=3;")),
             QStringLiteral("1|Стучит сильнее|0"));

    whenModal([&](QDialog *dialog) {
        auto *comment = dialog->findChild<QPlainTextEdit *>("teComments");
        shown = comment->toPlainText();
        comment->setPlainText(QStringLiteral("Тянет влево"));
        ok(dialog);
    });
    // The closed complaint must not be reopened: the dialog starts blank, and saving adds a second
    // row with state 0 while the old row keeps its text and state 1.
    plugin->pluginSlot(QStringLiteral("gui_interface"), QStringLiteral("car_complain"), QJsonObject{{"carId", 5}});
    QCOMPARE(shown, QString());
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT comment||'|'||operation_state FROM maintainance WHERE car_id=5 ORDER BY id;")),
             QStringLiteral("Было|1\nТянет влево|0"));

    // A car the table does not hold, or no car: nothing opens.
    bool opened = false;
    // Rejecting the dialog keeps an unexpected one from blocking the test for good.
    QTimer *watch = whenModal([&](QDialog *dialog) {
        opened = true;
        dialog->reject();
    });
    plugin->pluginSlot(QStringLiteral("gui_interface"), QStringLiteral("car_complain"), QJsonObject{{"carId", 77}});
    plugin->pluginSlot(QStringLiteral("gui_interface"), QStringLiteral("car_complain"), QJsonObject{});
    QCoreApplication::processEvents();
    // Removes the armed watcher, which found no dialog, before it can act on a later one.
    delete watch;
    QVERIFY(!opened);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestGaragePlugin::logActions_confirmAndDeleteTheSelectedEntry()
{
    // Entry 20 is open with no remote id (-1), entry 21 is open with remote id 300, and entry 22
    // is already done. Each belongs to a different car, so a number filter can single one out.
    MainDb::sqlite(QStringLiteral("INSERT INTO maintainance (id,car_id,operation_id,operation_time,operation_state,comment,remote_id) "
                                  "VALUES (20,3,2,'2024-05-01T09:00:00.000',0,'цепь',-1),"
                                  "(21,5,2,'2024-05-02T09:00:00.000',0,'цепь 12',300),"
                                  "(22,6,1,'2024-05-03T09:00:00.000',1,'масло',-1);"));
    recount();
    GarageForm *form = plugin->garageForm();
    auto *log = form->findChild<QTreeView *>("tvServiceLog");
    auto *num = form->findChild<QLineEdit *>("leLogFilterNum");
    QTest::keyClicks(num, QStringLiteral("3"));
    QCOMPARE(log->model()->rowCount(), 1);
    // The index comes from the view's own filtered model. The action has to translate it to the
    // right entry, since row 0 here need not be row 0 of the unfiltered log.
    log->setCurrentIndex(log->model()->index(0, 1));

    QDateTime chosen;
    whenModal([&](QDialog *dialog) {
        chosen = dialog->findChild<QDateTimeEdit *>("deOperationDateTime")->dateTime();
        // Completing an entry may change its time and details but not which operation it was.
        QVERIFY(!dialog->findChild<QComboBox *>("cbOperation")->isEnabled());
        ok(dialog);
    });
    events.clear();
    form->findChild<QAction *>("actionDoneOperation")->trigger();
    settle();
    const QList<Event> sent = eventsNamed(QStringLiteral("add_remote_service"));
    QCOMPARE(sent.size(), 1);
    const QJsonObject p = sent.at(0).payload;
    QCOMPARE(p.value("id").toInt(), -2);
    QCOMPARE(p.value("localId").toInt(), 20);
    QCOMPARE(p.value("updateFromLocal").toBool(), true);
    // The same moment goes out twice: in UTC with a trailing Z, and as local time without a zone
    // in opDoneDateTimeWeb.
    QCOMPARE(p.value("opDoneDateTime").toString(), chosen.toUTC().toString("yyyy-MM-ddThh:mm") + "Z");
    QCOMPARE(p.value("opDoneDateTimeWeb").toString(), chosen.toString("yyyy-MM-ddThh:mm"));
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT operation_state||'|'||remote_id FROM maintainance WHERE id=20;")),
             QStringLiteral("1|-1"));
    // Entry 21 has the same operation and is also open, so it would reveal an update that matched
    // by operation instead of by id.
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT operation_state FROM maintainance WHERE id=21;")), QStringLiteral("0"));

    // Delete the entry selected under the number filter "12".
    num->clear();
    // The field was cleared first because keyClicks types after the existing text: without that
    // the filter would become "312" and match nothing.
    QTest::keyClicks(num, QStringLiteral("12"));
    QCOMPARE(log->model()->rowCount(), 1);
    log->setCurrentIndex(log->model()->index(0, 1));
    int asked = 0;
    // Stands in for the question box and answers no to the first request (1 == 2) and yes to the
    // second (2 == 2), so one hook covers both outcomes.
    form->confirmDeletion = [&](QWidget *) { return ++asked == 2; };
    form->findChild<QAction *>("actionDeleteMaintainanceItem")->trigger(); // "Нет"
    settle();
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT count(*) FROM maintainance;")), QStringLiteral("3"));
    events.clear();
    form->findChild<QAction *>("actionDeleteMaintainanceItem")->trigger(); // "Да"
    settle();
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT group_concat(id) FROM maintainance;")), QStringLiteral("20,22"));
    QCOMPARE(eventsNamed(QStringLiteral("remote_service_delete")).size(), 1);
    // Both ids are sent, since the row is already gone from the local table and its remote id
    // could no longer be looked up there.
    QCOMPARE(eventsNamed(QStringLiteral("remote_service_delete")).at(0).payload,
             (QJsonObject{{"remoteId", 300}, {"localId", 21}}));
}

void TestGaragePlugin::availability_movesAndRemoteSwitch()
{
    GarageForm *form = plugin->garageForm();
    auto *all = form->findChild<QTreeView *>("tvAllCars");
    all->selectAll();
    events.clear();
    form->findChild<QPushButton *>("pbSetAvailable")->click();
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).event, QStringLiteral("update_cars"));
    QJsonArray ids = events.at(0).payload.value("carsIdsList").toArray();
    // All four selected cars are sent, including those already available; the list is not narrowed
    // to the ones that change.
    QCOMPARE(ids.size(), 4);
    QCOMPARE(events.at(0).payload.value("available").toInt(), 1);
    QCOMPARE(events.at(0).payload.value("requestSrc").toString(), QStringLiteral("ui"));
    QCOMPARE(events.at(1).event, QStringLiteral("remote_control_answer"));
    QCOMPARE(events.at(1).payload.value("req_answ").toObject(),
             (QJsonObject{{"carAvailable", true}, {"carsIdsList", ids}, {"status", "ok"}}));
    QCOMPARE(events.at(1).payload.value("sinkId").toInt(), -1);
    // The selection is dropped after the move, so a second click does not repeat it for the same
    // cars.
    QVERIFY(all->selectionModel()->selectedRows().isEmpty());

    events.clear();
    bus(QStringLiteral("remote_control_data"),
        QJsonObject{{"msg", "switchCarAvailability"}, {"data", QJsonObject{{"carId", "12"}}}, {"skipAnswer", true}},
        QStringLiteral("online_server"));
    bus(QStringLiteral("remote_control_data"),
        QJsonObject{{"msg", "switchCarAvailability"}, {"data", QJsonObject{{"carId", 5}}}, {"sinkId", 9}},
        QStringLiteral("online_server"));
    // Text "12" is car 5's number, while 5 is its id. The two requests together yield one update
    // and one answer: the car was unavailable, so the switch sends available 1.
    QCOMPARE(eventsNamed(QStringLiteral("update_cars")).size(), 1);
    QCOMPARE(eventsNamed(QStringLiteral("update_cars")).at(0).payload,
             (QJsonObject{{"carsIdsList", QJsonArray{5}}, {"command", "set_availability"}, {"available", 1}}));
    QCOMPARE(eventsNamed(QStringLiteral("remote_control_answer")).size(), 1);

    events.clear();
    bus(QStringLiteral("remote_control_data"),
        QJsonObject{{"msg", "switchCarAvailability"}, {"data", QJsonObject{{"carId", 99}}}, {"sinkId", 9}},
        QStringLiteral("online_server"));
    bus(QStringLiteral("remote_control_data"), QJsonObject{{"msg", "switchCarAvailability"}, {"data", QJsonObject{}}},
        QStringLiteral("online_server"));
    QVERIFY(eventsNamed(QStringLiteral("update_cars")).isEmpty());
    // An unknown car is still answered but changes nothing, and a request without a carId gets no
    // answer at all, which leaves one event for the two messages.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.at(0).payload,
             (QJsonObject{{"req_answ", QJsonObject{{"status", "ok"}, {"carId", 99}, {"carAvailable", false}, {"sinkId", -1}}},
                          {"sinkId", -1}}));
}

void TestGaragePlugin::remoteServiceDone_storedAndArchived()
{
    // The records travel as a JSON array serialized into a string, not as a nested array, so the
    // plug-in has to parse the text.
    const QJsonArray data{QJsonObject{{"id", 91}, {"carId", 3}, {"opId", 2}, {"opDoneDateTime", "2024-05-03T10:00:00Z"},
                                      {"comment", "remote"}, {"operatorName", "Механик"}}};
    events.clear();
    bus(QStringLiteral("remote_control_data"),
        QJsonObject{{"msg", "service_operation_done"},
                    {"data", QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))}},
        QStringLiteral("online_server"));
    settle();
    // The Z time is stored as UTC with milliseconds and without the Z, the same form as locally
    // entered records.
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT remote_id||'|'||operation_time||'|'||operation_state FROM maintainance;")),
             QStringLiteral("91|2024-05-03T10:00:00.000|1"));
    QCOMPARE(eventsNamed(QStringLiteral("remote_service_move_to_archive")).size(), 1);
    // The archive request lists the remote ids of the records, here 91, not the local row ids.
    QCOMPARE(eventsNamed(QStringLiteral("remote_service_move_to_archive")).at(0).payload, (QJsonObject{{"idList", QJsonArray{91}}}));
    QVERIFY(eventsNamed(QStringLiteral("remote_control_answer")).isEmpty());

    // Unusable data does nothing.
    events.clear();
    bus(QStringLiteral("remote_service_data"), QJsonObject{{"data", "not json"}}, QStringLiteral("remoteservice_plugin"));
    // A number where text is expected is ignored in the same way as text that does not parse.
    bus(QStringLiteral("remote_service_data"), QJsonObject{{"data", 5}}, QStringLiteral("remoteservice_plugin"));
    settle();
    QVERIFY(events.isEmpty());
}

void TestGaragePlugin::lockedDatabase_toldAndNothingSent()
{
    recount();
    QStringList told;
    // Collects the failure text instead of showing a message box, which would block the test.
    plugin->garageForm()->reportFailure = [&](QWidget *, const QString &text) { told << text; };
    whenModal([](QDialog *dialog) { ok(dialog); });
    events.clear();
    {
        // The lock lives only for this block, so it is released before the database is read again
        // below. The table was filled beforehand, so the click needs no recount under the lock.
        MainDb::WriteLockHolder lock;
        QVERIFY(lock.locked());
        emit table()->serviceButtonClicked(cellOf(3, QStringLiteral("OP_1")));
    }
    QCOMPARE(told.size(), 1);
    // Nothing may be announced remotely for a record that was not stored.
    QVERIFY(eventsNamed(QStringLiteral("add_remote_service")).isEmpty());
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT count(*) FROM maintainance;")), QStringLiteral("0"));
}

// Another program holds the file as while it commits (no reader gets in): the schedule's reload
// on a change of the cars list reads twice and waits at most one bound for both in the window's
// thread, SQLite's own wait included; the schedule shown stays and the pop-up says why.
void TestGaragePlugin::scheduleReload_heldByAnotherProgram_oneBoundKeepsScheduleAndSaysSo()
{
    QCOMPARE(MainDb::sqlite(QStringLiteral("INSERT INTO service_reglament (model,operation_id,time_limit,runs_limit,laps_limit) "
                                           "VALUES ('Sodi',2,5400,0,30);")),
             QString());
    // The limits row was inserted behind the plug-in's back, so a car list message is what makes
    // the schedule read it. noStatsUpdate keeps a recount out of the test.
    bus(QStringLiteral("cars_list_changed"), carsPayload(true), QStringLiteral("database_plugin"));
    ServiceReglamentModel *schedule = qobject_cast<GarageSettingsForm *>(plugin->settingsWidget())->reglamentModel();
    // Renders each row as its car model followed by operation:time/runs/laps, so a whole schedule
    // can be compared as plain text.
    auto shown = [schedule] {
        QStringList rows;
        for (const ServiceReglamentModel::ReglamentItem &row : schedule->items()) {
            QStringList cells{row.carModel};
            for (const ServiceReglamentModel::OperationLimits &l : row.limits)
                cells << QStringLiteral("%1:%2/%3/%4").arg(l.opId).arg(l.timeLimit).arg(l.runsLimit).arg(l.lapsLimit);
            rows << cells.join(' ');
        }
        return rows;
    };
    const QStringList before = shown();
    // Four cars of two models give one row per model, and each row lists both operations. Limits
    // with no stored row show as 0/0/0.
    QCOMPARE(before, (QStringList{"Sodi 1:0/0/0 2:5400/0/30", "Birel 1:0/0/0 2:0/0/0"}));
    events.clear();
    qint64 reloadMs = 0;
    {
        // Exclusive keeps readers out too, and the reload only reads, so the lock has to be of
        // this kind.
        MainDb::WriteLockHolder lock(MainDb::WriteLockHolder::Exclusive);
        QVERIFY(lock.locked());
        QElapsedTimer waited;
        waited.start();
        bus(QStringLiteral("cars_list_changed"), carsPayload(true), QStringLiteral("database_plugin"));
        reloadMs = waited.elapsed();
    }
    // The bus call returns only after the reload, so the elapsed time is what the window's thread
    // was held for. The extra 2000 ms is slack for a slow machine.
    QVERIFY2(reloadMs < DbRead::boundedMs + 2000, qPrintable(QString::number(reloadMs)));
    // A failed read must leave the rows as they were, not empty or half loaded.
    QCOMPARE(shown(), before);
    const QList<Event> notices = eventsNamed(QStringLiteral("operator_notice"));
    // The reload reads twice, but the operator is told once.
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().payload.value("message").toString().contains(QStringLiteral("занята другой программой")),
             qPrintable(notices.first().payload.value("message").toString()));
}

QTEST_MAIN(TestGaragePlugin)
#include "tst_garageplugin.moc"
