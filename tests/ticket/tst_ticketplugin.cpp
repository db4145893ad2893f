// The desk's plug-in object in-process: its declared names, its dispatcher and what it sends.
#include "lapvaneticketplugin.h"
#include "tickettestutil.h"

#include <QJsonArray>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace TicketTest;

// Drives a LapvaneTicketPlugin inside the test process: events go in by direct calls to its
// pluginSlot, and what it sends is recorded from its pluginSignal. init() gives every test a reset
// user store, a new main database and a new plug-in. A test then calls deliver() and compares
// sentNames() for the order of events and sent() for their payloads. The spy keeps accumulating
// until it is cleared, so a test with several steps either clears it between them or counts over
// the whole run. The model, form and settings page are reached through the plug-in where a test
// needs state that no event carries.
class TestTicketPlugin : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void declaredNames_inTheirOrder();
    void loadComplete_sendsTabPricesCarsAndArchiveRequest();
    void settingsDialogs_offersThePage();
    void runSavedToDb_fromAnyModule_reloadsArchive();
    void remoteControl_emptyAnswer_isLoggedOnly_data();
    void remoteControl_emptyAnswer_isLoggedOnly();
    void localRequest_isLogged_emptyAnswerNotSent();
    void clientData_relaysAndAnswersKnownClients();
    void onlineServiceStatus_enablesLookupButton();
    void carsList_offersItemsWithAvailableCars();
    void queueEmpty_requestQueueStartIsForwarded();
    void removedPriceItems_goToRemoteService();
    void unknownEvent_isIgnored();
    void serverStatus_okBroadcastsQueueOncePerReturn();

private:
    QList<QPair<QString, QJsonObject>> sent() const;
    QStringList sentNames() const;
    // Calls the slot directly, not through an event loop, so what the plug-in emits during the
    // call is already in the spy on return. The sender defaults to main_module; tests name another
    // module where the event comes from elsewhere.
    void deliver(const QString &event, const QJsonObject &payload = QJsonObject(), const QString &module = "main_module")
    {
        plugin->pluginSlot(module, event, payload);
    }

    // Declared before the spy, so that the spy, which watches this object, is destroyed first even
    // if cleanup() did not run.
    std::unique_ptr<LapvaneTicketPlugin> plugin;
    std::unique_ptr<QSignalSpy> spy;
};

// Qt Test runs this before each test function and each data row. The user store and the database
// have to be ready before the plug-in is constructed, because it works on them from then on.
void TestTicketPlugin::init()
{
    resetUserData();
    QVERIFY(makeMainDatabase());
    plugin.reset(new LapvaneTicketPlugin);
    // Attached after construction, so a signal emitted inside the constructor would not be counted
    // by any test.
    spy.reset(new QSignalSpy(plugin.get(), &VexoPluginInterface::pluginSignal));
}

void TestTicketPlugin::cleanup()
{
    spy.reset();
    plugin.reset();
}

// Rebuilds the list from the spy on every call, as pairs of event name and payload. The signal's
// arguments are sender, event and payload in that order; a signal whose sender is not
// ticket_plugin is dropped, so the indexes used in the tests count the desk's own events since the
// last clear.
QList<QPair<QString, QJsonObject>> TestTicketPlugin::sent() const
{
    QList<QPair<QString, QJsonObject>> events;
    for (const QList<QVariant> &args : *spy) {
        if (args.at(0).toString() == QLatin1String("ticket_plugin"))
            events.append({args.at(1).toString(), args.at(2).toJsonObject()});
    }
    return events;
}

QStringList TestTicketPlugin::sentNames() const
{
    QStringList names;
    for (const auto &e : sent())
        names.append(e.first);
    return names;
}

void TestTicketPlugin::declaredNames_inTheirOrder()
{
    QCOMPARE(plugin->buildNum, 122);
    QCOMPARE(plugin->moduleId(), QStringLiteral("ticket_plugin"));
    QCOMPARE(plugin->displayName(), QStringLiteral("Касса"));
    QCOMPARE(plugin->objectName(), QStringLiteral("Модуль кассы"));
    QCOMPARE(plugin->sentEvents().size(), 25);
    // With 25 names, indexes 23 and 24 checked below are the last two, so an event appended to or
    // removed from the list shows up here.
    QCOMPARE(plugin->receivedEvents().size(), 25);
    QCOMPARE(plugin->sentEvents().first(), QStringLiteral("current_run_finish_params"));
    QCOMPARE(plugin->sentEvents().last(), QStringLiteral("write_sys_log"));
    QCOMPARE(plugin->receivedEvents().first(), QStringLiteral("api_key_updated"));
    QCOMPARE(plugin->receivedEvents().at(23), QStringLiteral("local_client_data"));
    QCOMPARE(plugin->receivedEvents().at(24), QStringLiteral("local_link_closed"));
    // The plug-in hands out no widgets through these two calls. Its form and settings page travel
    // as pointers in the insert_tab and settings_dialog events instead.
    QVERIFY(!plugin->settingsWidget());
    QVERIFY(!plugin->mainWidget());
}

void TestTicketPlugin::loadComplete_sendsTabPricesCarsAndArchiveRequest()
{
    deliver("load_complete");
    // Compares the complete list, so an extra event, a missing one or a changed order fails. The
    // indexes 0 to 5 used below refer to this order.
    QCOMPARE(sentNames(), (QStringList{"insert_tab", "local_request_answer", "update_remote_prices", "local_link_known_devices",
                                       "read_cars_list", "reload_runs_archive"}));
    const QJsonObject tab = sent().at(0).second;
    QCOMPARE(tab.value("moduleName").toString(), QStringLiteral("ticket_plugin"));
    QCOMPARE(tab.value("index").toInt(), 0);
    QCOMPARE(tab.value("tabCaption").toString(), QStringLiteral("Касса"));
    // The widget's address crosses the JSON payload as a number. It is read as a 64-bit integer
    // because toInt() could not hold such an address, then compared with the address of the form.
    QCOMPARE(static_cast<quintptr>(tab.value("tabWidget").toVariant().toLongLong()),
             reinterpret_cast<quintptr>(plugin->form()));
    const QJsonObject prices = sent().at(1).second;
    QCOMPARE(prices.value("priceTypes").toObject().value("names").toArray(), QJsonArray{"Основные"});
    QCOMPARE(prices.value("priceTypes").toObject().value("currentIndex").toInt(), 0);
    QCOMPARE(sent().at(2).second.value("priceKind").toString(), QStringLiteral("Основные"));
    // No cashier's device is known yet.
    QCOMPARE(sent().at(3).second, (QJsonObject{{"addresses", QJsonArray()}}));
    QCOMPARE(sent().at(5).second, (QJsonObject{{"limitHours", 24}}));
}

void TestTicketPlugin::settingsDialogs_offersThePage()
{
    // The answer carries the page as a number, in the same way as the tab's widget.
    deliver("send_settings_dialogs", QJsonObject(), "gui_interface");
    QCOMPARE(sentNames(), QStringList{"settings_dialog"});
    const QJsonObject payload = sent().first().second;
    QCOMPARE(payload.value("moduleName").toString(), QStringLiteral("ticket_plugin"));
    QCOMPARE(payload.value("settingsCaption").toString(), QStringLiteral("Касса"));
    QCOMPARE(static_cast<quintptr>(payload.value("settingsPagePtr").toVariant().toLongLong()),
             reinterpret_cast<quintptr>(plugin->settingsPage()));
}

// The reload does not depend on who reports the saved run: a sender the desk has no other dealings
// with here works as well as timing_plugin. Two reports give two requests; they are not merged.
void TestTicketPlugin::runSavedToDb_fromAnyModule_reloadsArchive()
{
    deliver("run_saved_to_db", QJsonObject(), "timing_plugin");
    deliver("run_saved_to_db", QJsonObject(), "somebody_else");
    QCOMPARE(sentNames(), (QStringList{"reload_runs_archive", "reload_runs_archive"}));
    QCOMPARE(sent().last().second, (QJsonObject{{"limitHours", 24}}));
}

// Both rows expect the same result, since an empty answer is not sent whether or not the caller
// wanted one.
void TestTicketPlugin::remoteControl_emptyAnswer_isLoggedOnly_data()
{
    QTest::addColumn<bool>("skipAnswer");
    QTest::newRow("answer wanted") << false;
    QTest::newRow("answer skipped") << true;
}

void TestTicketPlugin::remoteControl_emptyAnswer_isLoggedOnly()
{
    QFETCH(bool, skipAnswer);
    const QJsonObject request{{"request", "no_such_request"}, {"sinkId", "s1"}, {"skipAnswer", skipAnswer}};
    deliver("remote_control_data", request, "online_server");
    QCOMPARE(sentNames(), QStringList{"write_sys_log"});
    // The log entry carries the whole request unchanged, sinkId and skipAnswer included, under the
    // name of the event that brought it.
    QCOMPARE(sent().first().second, (QJsonObject{{"logStr", "remote_control_data"}, {"logData", request}}));
}

void TestTicketPlugin::localRequest_isLogged_emptyAnswerNotSent()
{
    // An unknown request without a link id has no one to answer; nobody logged in on it, so it
    // is logged as refused.
    const QJsonObject request{{"request", "no_such_request"}};
    deliver("local_request", request, "online_server");
    QCOMPARE(sentNames(), QStringList{"write_sys_log"});
    QCOMPARE(sent().first().second.value("logStr").toString(), QStringLiteral("ticket_plugin_error"));
    // The refusal quotes the request's name, so the log shows what was asked.
    QVERIFY(sent().first().second.value("logData").toObject().value("msg").toString().contains("\"no_such_request\""));
    // A request carried out is logged as the request it is.
    spy->clear();
    // This request has no link id either, yet it is carried out: the log entry comes first and the
    // answer follows.
    deliver("local_request", QJsonObject{{"request", "run_queue"}}, "online_server");
    QCOMPARE(sentNames(), (QStringList{"write_sys_log", "local_request_answer"}));
    QCOMPARE(sent().first().second.value("logStr").toString(), QStringLiteral("local_request"));
}

void TestTicketPlugin::clientData_relaysAndAnswersKnownClients()
{
    const QJsonObject account{{"clientId", 17}, {"firstName", "Иван"}};
    deliver("client_account_data", account, "remoteservice_plugin");
    QCOMPARE(sentNames(), QStringList{"update_local_client"});
    QCOMPARE(sent().first().second, account);

    spy->clear();
    // A clientId of -1 and a missing clientId both mean no known client, so neither delivery
    // produces an answer.
    deliver("local_client_data", QJsonObject{{"clientId", -1}}, "database_plugin");
    deliver("local_client_data", QJsonObject{{"firstName", "x"}}, "database_plugin");
    QVERIFY(sent().isEmpty());
    deliver("local_client_data", account, "database_plugin");
    QCOMPARE(sentNames(), QStringList{"local_request_answer"});
    // The answer is the received account with two keys added, so clientId 17 and the name must
    // come through untouched. Key order does not matter when QJsonObjects are compared.
    QJsonObject expected = account;
    expected.insert("linkKind", "cashier");
    expected.insert("code", "update_local_client_data");
    QCOMPARE(sent().first().second, expected);
}

void TestTicketPlugin::onlineServiceStatus_enablesLookupButton()
{
    // Looked up by object name anywhere below the form; a renamed button gives null, which the
    // next check catches before it is used.
    auto *button = plugin->form()->findChild<QPushButton *>("bAddRacerFromDb");
    QVERIFY(button);
    deliver("online_service_status", QJsonObject{{"enabled", true}, {"apiKey", "k1"}}, "remoteservice_plugin");
    QVERIFY(button->isEnabled());
    QCOMPARE(plugin->form()->apiKey, QStringLiteral("k1"));
    // A payload without "enabled" counts as switched off. The key it brings is not kept: apiKey
    // becomes empty, not k2.
    deliver("online_service_status", QJsonObject{{"apiKey", "k2"}}, "remoteservice_plugin");
    QVERIFY(!button->isEnabled());
    QCOMPARE(plugin->form()->apiKey, QString());
}

void TestTicketPlugin::carsList_offersItemsWithAvailableCars()
{
    PricesModel *prices = plugin->form()->pricesModel();
    // One model for each case: Sodi has an available car, Mini is listed but not available, the
    // third item has no model, and Nova is missing from the car list.
    const QStringList models{"Sodi", "Mini", "", "Nova"};
    for (int i = 0; i < models.size(); ++i) {
        QVERIFY(prices->addNewPriceItem().isValid());
        QVERIFY(prices->setData(prices->index(i, prices->columnOf("SALES_ITEM")), QStringLiteral("item%1").arg(i)));
        QVERIFY(prices->setData(prices->index(i, prices->columnOf("PRICE")), 500 + i));
        if (!models.at(i).isEmpty())
            QVERIFY(prices->setRowCarModel(i, models.at(i)));
    }
    // Drops what the edits above sent, so the comparison below sees just the reaction to the car
    // list.
    spy->clear();
    const QJsonArray cars{QJsonObject{{"id", 1}, {"name", "Sodi"}, {"num", "1"}, {"transponderId", 11}, {"available_for_runs", true}},
                          QJsonObject{{"id", 2}, {"name", "Mini"}, {"num", "2"}, {"transponderId", 12}, {"available_for_runs", false}}};
    deliver("cars_list_changed", QJsonObject{{"cars", cars}}, "database_plugin");
    QCOMPARE(sentNames(), (QStringList{"local_request_answer", "update_remote_prices"}));
    QStringList offered;
    for (const QJsonValue &v : sent().first().second.value("priceList").toArray())
        offered.append(v.toObject().value("salesItem").toString());
    // Mini has no car available; an item without a model, or of a model not in the list, is offered.
    QCOMPARE(offered, (QStringList{"item0", "item2", "item3"}));

    // The pit lane object is keyed by transponder id written as text. Car 2 is found under "12"
    // although it is not available for runs, so availability filters the price offer and not this
    // list.
    const QJsonObject pit = plugin->form()->updatePitLaneCars();
    QCOMPARE(pit.value("11").toObject().value("color").toString(), QStringLiteral("#ffffff"));
    QCOMPARE(pit.value("12").toObject().value("carModel").toString(), QStringLiteral("Mini"));
}

void TestTicketPlugin::queueEmpty_requestQueueStartIsForwarded()
{
    // Nothing has been queued in this new desk, so the request goes out again as start_run with
    // its payload unchanged.
    const QJsonObject request{{"startType", "manualStart"}, {"preparation", QJsonArray()}};
    deliver("request_queue_start", request, "timing_plugin");
    QCOMPARE(sentNames(), QStringList{"start_run"});
    QCOMPARE(sent().first().second, request);
}

void TestTicketPlugin::removedPriceItems_goToRemoteService()
{
    PricesModel *prices = plugin->form()->pricesModel();
    QVERIFY(prices->addNewPriceItem().isValid());
    QVERIFY(prices->addNewPriceItem().isValid());
    // Read before the removal, because the row is gone afterwards. The model is told a row number,
    // 1, while the message carries the item's common id.
    const int commonId = prices->currentPriceList().at(1).commonId;
    spy->clear();
    QVERIFY(prices->removePriceItems({1}));
    QVERIFY(sentNames().contains("update_remote_prices"));
    bool found = false;
    for (const auto &e : sent()) {
        if (e.second.value("cmd").toString() == QLatin1String("removePriceItems")) {
            QCOMPARE(e.second.value("removeList").toArray(), QJsonArray{commonId});
            found = true;
        }
    }
    // Without this check the test would pass when no removal message was sent at all, as the loop
    // would then compare nothing.
    QVERIFY(found);
}

void TestTicketPlugin::unknownEvent_isIgnored()
{
    deliver("no_such_event", QJsonObject{{"a", 1}});
    // A known event name from this sender, with no payload, sends nothing either.
    deliver("settings_accepted", QJsonObject());
    QVERIFY(sent().isEmpty());
}

void TestTicketPlugin::serverStatus_okBroadcastsQueueOncePerReturn()
{
    // Counts over everything sent since the test began, so the expected totals below grow 1, 2, 3
    // instead of restarting.
    auto broadcasts = [this] {
        int n = 0;
        for (const auto &e : sent()) {
            if (e.first == QLatin1String("local_request_answer") && e.second.value("request").toString() == QLatin1String("runQueueUpdate"))
                ++n;
        }
        return n;
    };
    const QJsonObject ok{{"msg", QJsonObject{{"status", "ok"}}}};
    deliver("server_status", ok, "online_server");
    // A repeated ok is no new return of the server, so the queue is not broadcast again.
    deliver("server_status", ok, "online_server");
    QCOMPARE(broadcasts(), 1);
    deliver("server_status", QJsonObject{{"msg", QJsonObject{{"status", "error"}}}}, "online_server");
    deliver("server_status", ok, "online_server");
    QCOMPARE(broadcasts(), 2);
    // A status without "msg" counts as the server being gone, just like an error, and the next ok
    // broadcasts once more.
    deliver("server_status", QJsonObject(), "online_server");
    deliver("server_status", ok, "online_server");
    QCOMPARE(broadcasts(), 3);
    QCOMPARE(sentNames().count("remote_control_answer"), 3);
}

QTEST_MAIN(TestTicketPlugin)
#include "tst_ticketplugin.moc"
