// The statistics plug-in object on its own: its dispatch, the tab it hands out and takes back,
// and the car lists it keeps for the tab.
#include "lapvanestatsplugin.h"
#include "statsform.h"
#include "statstestutil.h"

#include <QJsonArray>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The plug-in's id is expected in two places: as the sender of each signal and as "moduleName"
// inside the tab payloads.
const QString module = QStringLiteral("stats_plugin");

QJsonObject showStatistics()
{
    return {{"key", "show_statistics"}};
}

// Picks the recorded signals of one event, in the order they were sent. The sender is added to the
// payload as "__module", so a single comparison of the object checks both who sent it and what it
// holds.
QList<QJsonObject> sent(const QSignalSpy &spy, const QString &event)
{
    QList<QJsonObject> out;
    for (const QList<QVariant> &call : spy) {
        if (call.at(1).toString() == event) {
            QJsonObject record = call.at(2).toJsonObject();
            record.insert("__module", call.at(0).toString());
            out << record;
        }
    }
    return out;
}

QStringList texts(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The order and the gaps matter: number 10 comes before 9, so a list left in arrival order shows
// up, the model "Sodi" appears twice, and the last car has no id.
QJsonObject carsList()
{
    return {{"cars", QJsonArray{QJsonObject{{"id", 10}, {"name", "Sodi"}, {"num", "10"}},
                                QJsonObject{{"id", 11}, {"name", "Sodi"}, {"num", "9"}},
                                QJsonObject{{"name", "Mini"}, {"num", "1"}}}},
            {"noStatsUpdate", false}};
}

} // namespace

// Drives the plug-in through pluginSlot(), as the bus would, and watches pluginSignal for its
// answers. No host is running, so the test also stands in for the main window where a tab has to
// be deleted.
class TestStatsPlugin : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void describesItself();
    void loadComplete_asksForCarsList();
    void showStatistics_oneTabTwoInserts();
    void otherClicks_ignored();
    void closeButton_closesTab_nextClickMakesNewTab();
    void carsList_keptForLaterTab_andUpdatesOpenTab();
    void carsList_withoutCars_emptiesLists();
    void topResultsParams_onlyWithOpenTab();
};

void TestStatsPlugin::init()
{
    StatsTest::createMainDb();
    // QSettings outlives a test, so without this the minimal time stored by
    // topResultsParams_onlyWithOpenTab() would be read by forms in later tests and later runs.
    QSettings("ru.marvot42", "database_plugin").clear();
}

void TestStatsPlugin::describesItself()
{
    LapvaneStatsPlugin plugin;
    QCOMPARE(plugin.buildNum, 42);
    QCOMPARE(plugin.objectName(), QStringLiteral("Статистика заездов"));
    QCOMPARE(plugin.displayName(), QStringLiteral("Статистика"));
    QCOMPARE(plugin.moduleId(), module);
    QCOMPARE(plugin.sentEvents(), (QStringList{"insert_tab", "close_tab", "read_cars_list", "print_document"}));
    QCOMPARE(plugin.receivedEvents(), (QStringList{"clicked", "cars_list_changed", "top_results_params"}));
    QVERIFY(!plugin.settingsWidget());
    QVERIFY(!plugin.mainWidget());
}

void TestStatsPlugin::loadComplete_asksForCarsList()
{
    LapvaneStatsPlugin plugin;
    QSignalSpy spy(&plugin, &VexoPluginInterface::pluginSignal);
    plugin.pluginSlot("main_module", "load_complete", {});
    // Exactly one signal: the request for the cars is the plug-in's whole reaction to
    // "load_complete".
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), module);
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("read_cars_list"));
    QCOMPARE(spy.at(0).at(2).toJsonObject(), QJsonObject());
}

void TestStatsPlugin::showStatistics_oneTabTwoInserts()
{
    LapvaneStatsPlugin plugin;
    QSignalSpy spy(&plugin, &VexoPluginInterface::pluginSignal);
    plugin.pluginSlot("gui_interface", "clicked", showStatistics());
    StatsForm *form = plugin.form();
    QVERIFY(form);
    // A second click must not build a second form, but it does send "insert_tab" again with the
    // same widget.
    plugin.pluginSlot("gui_interface", "clicked", showStatistics());
    QCOMPARE(plugin.form(), form);
    const QList<QJsonObject> inserts = sent(spy, "insert_tab");
    QCOMPARE(inserts.size(), 2);
    // The widget travels as its address in a number, since a JSON object cannot hold a pointer.
    // Equal addresses in both events show that the same tab was handed out twice.
    const QJsonObject expected{{"tabWidget", qint64(reinterpret_cast<quintptr>(form))},
                               {"tabCaption", "Статистика"},
                               {"index", 0},
                               {"moduleName", module},
                               {"__module", module}};
    QCOMPARE(inserts.at(0), expected);
    QCOMPARE(inserts.at(1), expected);
}

// Covers a different key, a key that differs only in case, a payload with no key, and the right
// key under another event name. None may create the form or send anything.
void TestStatsPlugin::otherClicks_ignored()
{
    LapvaneStatsPlugin plugin;
    QSignalSpy spy(&plugin, &VexoPluginInterface::pluginSignal);
    plugin.pluginSlot("gui_interface", "clicked", {{"key", "show_garage"}});
    plugin.pluginSlot("gui_interface", "clicked", {{"key", "Show_statistics"}});
    plugin.pluginSlot("gui_interface", "clicked", {});
    plugin.pluginSlot("gui_interface", "something_else", showStatistics());
    QCOMPARE(spy.count(), 0);
    QVERIFY(!plugin.form());
}

void TestStatsPlugin::closeButton_closesTab_nextClickMakesNewTab()
{
    LapvaneStatsPlugin plugin;
    QSignalSpy spy(&plugin, &VexoPluginInterface::pluginSignal);
    plugin.pluginSlot("gui_interface", "clicked", showStatistics());
    // A QPointer turns null when its object is deleted, which is how the check below can tell that
    // the form is still alive after the plug-in has let go of it.
    QPointer<StatsForm> form = plugin.form();
    // The address is noted before the click, so the "close_tab" payload can be compared with the
    // very tab that was open.
    const qint64 address = qint64(reinterpret_cast<quintptr>(form.data()));
    QTest::mouseClick(form->findChild<QPushButton *>("pbCloseRace_2"), Qt::LeftButton);
    const QList<QJsonObject> closes = sent(spy, "close_tab");
    QCOMPARE(closes.size(), 1);
    QCOMPARE(closes.first(), (QJsonObject{{"tabWidget", address}, {"moduleName", module}, {"__module", module}}));
    QVERIFY(!plugin.form());
    QVERIFY(form); // the main window deletes it, not the plug-in
    delete form.data();

    plugin.pluginSlot("gui_interface", "clicked", showStatistics());
    QVERIFY(plugin.form());
    // One insert for each opening; a plug-in that still held on to the closed form could not pass
    // the form check above.
    QCOMPARE(sent(spy, "insert_tab").size(), 2);
}

void TestStatsPlugin::carsList_keptForLaterTab_andUpdatesOpenTab()
{
    LapvaneStatsPlugin plugin;
    plugin.pluginSlot("database_plugin", "cars_list_changed", carsList());
    // Each model is listed once, in order of first appearance; sorting is left to the tab's own
    // list, which shows "Mini" first.
    QCOMPARE(plugin.models(), (QStringList{"Sodi", "Mini"}));
    QCOMPARE(plugin.cars().size(), 3);
    // A car without an id is kept and gets id 0.
    QCOMPARE(plugin.cars().at(2).id, 0);

    plugin.pluginSlot("gui_interface", "clicked", showStatistics());
    auto *cars = plugin.form()->findChild<QListWidget *>("lwCars");
    // Cars are ordered by name and then by number as a number: compared as text, "Sodi 10" would
    // come before "Sodi 9".
    QCOMPARE(texts(cars), (QStringList{"Mini 1", "Sodi 9", "Sodi 10"}));
    QCOMPARE(texts(plugin.form()->findChild<QListWidget *>("lwModels")), (QStringList{"Mini", "Sodi"}));

    plugin.pluginSlot("database_plugin", "cars_list_changed",
                      {{"cars", QJsonArray{QJsonObject{{"id", 5}, {"name", "Kid"}, {"num", "5"}}}}});
    // The new list replaces the old one completely and reaches the open tab through the same list
    // widget. This payload has no "noStatsUpdate", and its absence does not hold the update back.
    QCOMPARE(texts(cars), (QStringList{"Kid 5"}));
}

void TestStatsPlugin::carsList_withoutCars_emptiesLists()
{
    LapvaneStatsPlugin plugin;
    plugin.pluginSlot("database_plugin", "cars_list_changed", carsList());
    // A payload without "cars" counts as an empty list, and "noStatsUpdate" set to true does not
    // keep the earlier cars.
    plugin.pluginSlot("database_plugin", "cars_list_changed", {{"noStatsUpdate", true}});
    QVERIFY(plugin.models().isEmpty());
    QVERIFY(plugin.cars().isEmpty());
}

void TestStatsPlugin::topResultsParams_onlyWithOpenTab()
{
    // The stored 25 and the event's 40 differ, so the value read back tells which of the two the
    // tab took.
    QSettings("ru.marvot42", "database_plugin").setValue("trackRecordsMinimalTime", 25);
    LapvaneStatsPlugin plugin;
    plugin.pluginSlot("database_plugin", "top_results_params", {{"topResultMinimalTime", 40}});
    plugin.pluginSlot("gui_interface", "clicked", showStatistics());
    // The tab reads the stored value when it opens; the earlier event was dropped.
    QCOMPARE(plugin.form()->recordsMinimalTime(), 25);
    plugin.pluginSlot("database_plugin", "top_results_params", {{"topResultMinimalTime", 40}});
    QCOMPARE(plugin.form()->recordsMinimalTime(), 40);
}

QTEST_MAIN(TestStatsPlugin)
#include "tst_statsplugin.moc"
