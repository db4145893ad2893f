// The race tab's form offscreen and its two print requests (race results, a run's seating
// list), with the race plug-in object on a real main database in a temporary HOME.
#include "lapvaneraceplugin.h"
#include "presetmodel.h"
#include "racemanagerform.h"
#include "raceresultsmodel.h"
#include "../race-model/racetestutil.h"
#include "textfit.h"

#include <QAbstractButton>
#include <QAction>
#include <QContextMenuEvent>
#include <QDateTimeEdit>
#include <QDir>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

namespace {

// Goes in through the plug-in's bus slot, as a click in the main window does, so a test runs the
// plug-in's own handler for the key and not a form method directly.
void click(LapvaneRacePlugin &plugin, const QString &key)
{
    plugin.pluginSlot("main_module", "clicked", {{"key", key}});
}

// The "print_document" payloads the plug-in put on the bus, with their module names.
struct PrintLog
{
    // The lambda holds a pointer to this log, so the log must stay where it was made for as long
    // as it is connected. The plug-in is also the context object, so the connection ends by itself
    // if the plug-in is deleted first.
    explicit PrintLog(LapvaneRacePlugin *plugin)
    {
        connection = QObject::connect(plugin, &VexoPluginInterface::pluginSignal, plugin,
                                      [this](const QString &m, const QString &e, const QJsonObject &p) {
                                          // Other events leave the plug-in through the same
                                          // signal. With them filtered out, the size of payloads
                                          // is exactly the number of print requests, which the
                                          // tests count.
                                          if (e == QLatin1String("print_document")) {
                                              modules << m;
                                              payloads << p;
                                          }
                                      });
    }
    // Without this, a later signal of the longer-lived plug-in would write into a log that has
    // already left its scope.
    ~PrintLog() { QObject::disconnect(connection); }
    QStringList modules;
    // Grows together with modules, one entry each per request. A test that clears only payloads
    // can no longer match the two by index.
    QList<QJsonObject> payloads;
    QMetaObject::Connection connection;
};

// An index past the end gives an undefined value and so an empty object: a row that is too short
// shows up as a failed comparison, not as a crash.
QJsonObject cell(const QJsonArray &row, int i) { return row.at(i).toObject(); }

// Makes the smallest racer the results tests use; they insert points, group or penalty keys as
// needed. The lap is in milliseconds: 61234 prints as 01:01.234.
QJsonObject racer(const QString &num, const QString &name, int bestLap)
{
    return {{"num", num}, {"name", name}, {"bestLapTime", bestLap}};
}

} // namespace

// Holds the fixture and its tests. QtTest runs the private slots in the order they are declared
// here, taking a "_data" slot as the row source of its namesake, and wraps each test function and
// each data row in init() and cleanup(). Every row therefore starts with a new database, plug-in
// and race, and no test may count on what another one left.
class TestRaceTabForm : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void form_objectNamesAndClasses_data();
    void form_objectNamesAndClasses();
    void form_initialStateAndSettings();
    void views_menusAndDragDrop();
    void printRace_tableOfSortedRows();
    void printRace_disqualifiedNoWrapAndUnknownGroup();
    void printRace_penaltyAndQualificationBySum();
    void printRace_byGroupsAndEmpty();
    void printRace_nothingBeforeThePluginIsSet();
    void printStartingList_seatsInOrder();
    void printStartingList_teamRaceAndUnknownRun();
    void newRace_nameFieldShowsStoredName();
    void newRacer_cancelledNameEditKeepsShownName();
    void screen_fitsAndCutsNoText_data();
    void screen_fitsAndCutsNoText();

private:
    RaceManagerForm *openForm();
    QJsonObject printRace();

    // Created by init() and deleted by cleanup(). A test that deletes it early must set it to null
    // or replace it, or cleanup() deletes it twice.
    LapvaneRacePlugin *mPlugin = nullptr;
    // Borrowed from mPlugin through raceForm() and not deleted by the fixture. Treat it as invalid
    // once the plug-in is gone.
    RaceManagerForm *mForm = nullptr;
};

// The order matters: the database has to exist before the plug-in is made and told to create a
// race, because the new race is stored there (newRace_nameFieldShowsStoredName reads it back). If
// the form is missing, the check fails here and QtTest does not run the test function.
void TestRaceTabForm::init()
{
    RaceTest::createMainDb();
    mPlugin = new LapvaneRacePlugin;
    click(*mPlugin, "new_race");
    mForm = mPlugin->raceForm();
    QVERIFY(mForm);
    // A fixed name and date, so the print tests can compare whole parameter objects: they expect
    // "Кубок" and "09.05.2026".
    mForm->race()->setRaceName(QStringLiteral("Кубок"), false);
    mForm->race()->setRaceDate(QDate(2026, 5, 9), false);
}

void TestRaceTabForm::cleanup()
{
    // A test may stop at a failed check while this option is still on. Switching it off through a
    // temporary model relies on the option being kept outside any one model, and spares the next
    // test a changed qualification column.
    RaceResultsModel().setQualByAttemptsSum(false);
    // Deleting null is harmless, which covers a test that has dropped the plug-in itself and then
    // failed before making another.
    delete mPlugin;
    mPlugin = nullptr;
    mForm = nullptr;
}

// Clicks the results print button and returns the one request it causes. No request, more than
// one, or one under another module name gives an empty object, so the caller's comparisons fail.
// The log is connected before the click and the signal arrives directly, so the payload is there
// as soon as click() returns.
QJsonObject TestRaceTabForm::printRace()
{
    PrintLog log(mPlugin);
    mForm->findChild<QAbstractButton *>("pbPrintRace")->click();
    // The size is tested first because first() must not be called on an empty list.
    if (log.payloads.size() != 1 || log.modules.first() != QLatin1String("race_plugin"))
        return QJsonObject();
    return log.payloads.first();
}

// Makes one row per object, tagged with the object's name, so a failure names the object at once.
// These names are a contract: the other tests look widgets up by them, and the form's slots are
// connected by them.
void TestRaceTabForm::form_objectNamesAndClasses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    const char *const actions[] = {
        "actionAddRacer", "actionRemoveRacers", "actionAddTeam", "actionRemoveTeams", "actionAddRun",
        "actionRemoveRun", "actionAddComment", "actionDeleteComment", "actionDeletePreset", "actionResetSeats",
        "actionInsertRacersList", "actionInsertTeamsList", "actionResetSeatItem", "actionRemoveEmptySeats",
        "actionReplacePreset", "actionCombinePreset", "actionAddGroup", "actionDeleteGroup", "actionAssignPoints",
        "actionResetPoints", "actionResetAllPoints", "actionAssignAllPoints", "actionAssignRacePoints",
        "actionSetDisqual", "actionCancelDisqual", "actionResetRacePoints", "actionAddFromDatabase",
        "actionDistributeToRuns"};
    for (const char *a : actions)
        QTest::newRow(a) << QString(a) << QStringLiteral("QAction");
    // Pairs of object name and exact class. A base class will not do: tvRacersList must report
    // QEditableTreeView, although other tests reach it as a QTreeView.
    const char *const widgets[][2] = {
        {"verticalLayout", "QVBoxLayout"}, {"groupBox", "QGroupBox"}, {"verticalLayout_10", "QVBoxLayout"},
        {"horizontalLayout_5", "QHBoxLayout"}, {"label", "QLabel"}, {"leRaceName", "QLineEdit"},
        {"label_4", "QLabel"}, {"leRaceComment", "QLineEdit"}, {"horizontalLayout_4", "QHBoxLayout"},
        {"gridLayout", "QGridLayout"}, {"label_2", "QLabel"}, {"dtRaceDate", "QDateEdit"},
        {"cbHiddenRace", "QCheckBox"}, {"lRaceLink", "QLabel"}, {"cbHidePilotsOnWeb", "QCheckBox"},
        {"cbOnlineRegistration", "QCheckBox"}, {"dtRegLimitDate", "QDateTimeEdit"}, {"cbTeamRegister", "QCheckBox"},
        {"label_7", "QLabel"}, {"sbRacersLimit", "QSpinBox"}, {"horizontalLayout_6", "QHBoxLayout"},
        {"pbPitManager", "QPushButton"}, {"pbUploadReglament", "QPushButton"}, {"pbAdditionalParams", "QPushButton"},
        {"pbSaveRace", "QPushButton"}, {"pbCloseRace", "QPushButton"}, {"racesplitter", "QSplitter"},
        {"groupBox_2", "QGroupBox"}, {"verticalLayout_2", "QVBoxLayout"}, {"tabWidget", "QTabWidget"},
        {"tabPilots", "QWidget"}, {"verticalLayout_3", "QVBoxLayout"}, {"tvRacersList", "QEditableTreeView"},
        {"tabGroups", "QWidget"}, {"verticalLayout_11", "QVBoxLayout"}, {"tvGroupsList", "QEditableTreeView"},
        {"tabCommands", "QWidget"}, {"verticalLayout_4", "QVBoxLayout"}, {"tvTeamsList", "QEditableTreeView"},
        {"tabResults", "QWidget"}, {"verticalLayout_12", "QVBoxLayout"}, {"horizontalLayout_9", "QHBoxLayout"},
        {"horizontalLayout", "QHBoxLayout"}, {"label_6", "QLabel"}, {"cbRacePointsSchemes", "QComboBox"},
        {"cbQualByAttemptsSum", "QCheckBox"}, {"cbByGroups", "QCheckBox"}, {"pbAssignPointsToRace", "QPushButton"},
        {"pbPrintRace", "QPushButton"}, {"tvRaceResults", "QRaceResultsTreeView"}, {"groupBox_3", "QGroupBox"},
        {"verticalLayout_8", "QVBoxLayout"}, {"splitterRace", "QSplitter"}, {"lwRuns", "QListWidget"},
        {"layoutWidget", "QWidget"}, {"verticalLayout_5", "QVBoxLayout"}, {"horizontalLayout_2", "QHBoxLayout"},
        {"label_3", "QLabel"}, {"lResultsRunName", "QLabel"}, {"twDetails", "QTabWidget"},
        {"tabPreparation", "QWidget"}, {"verticalLayout_9", "QVBoxLayout"}, {"frame_2", "QFrame"},
        {"horizontalLayout_7", "QHBoxLayout"}, {"pbPrintStartingList", "QPushButton"},
        {"tvPreset", "QEditableTreeView"}, {"tabResults1", "QWidget"}, {"verticalLayout_6", "QVBoxLayout"},
        {"frame", "QFrame"}, {"horizontalLayout_3", "QHBoxLayout"}, {"buttonPrintResults", "QPushButton"},
        {"frame_9", "QFrame"}, {"verticalLayout_14", "QVBoxLayout"}, {"label_5", "QLabel"},
        {"lePrintCount_2", "QSpinBox"}, {"pbAssignPoints", "QPushButton"}, {"pbResetPoints", "QPushButton"},
        {"tvRaceRunResults", "QResultsTreeView"}, {"tabComments", "QWidget"}, {"verticalLayout_7", "QVBoxLayout"},
        {"tvRunComments", "QEditableTreeView"}};
    for (const auto &w : widgets)
        QTest::newRow(w[0]) << QString(w[0]) << QString(w[1]);
}

// Searches by QObject, not QWidget, because layouts and actions are in the list too. The search
// covers all descendants and must find exactly one, so a missing object and a doubled name both
// fail.
void TestRaceTabForm::form_objectNamesAndClasses()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    const QList<QObject *> found = mForm->findChildren<QObject *>(name);
    QCOMPARE(found.size(), 1);
    QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), className);
}

// Builds a second form without a plug-in or a race, so the values read are those the form sets up
// by itself and not those of the race opened in init().
void TestRaceTabForm::form_initialStateAndSettings()
{
    RaceManagerForm form;
    QCOMPARE(form.objectName(), QStringLiteral("RaceManagerForm"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Form"));
    QVERIFY(form.whatsThis().contains(QStringLiteral("попадают в лист ожидания")));

    auto *tabs = form.findChild<QTabWidget *>("tabWidget");
    auto *details = form.findChild<QTabWidget *>("twDetails");
    // Compares the title of the current page, not its index, so the check holds the visible result
    // whatever the page order is.
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Пилоты"));
    QCOMPARE(details->tabText(details->currentIndex()), QStringLiteral("Участники заезда"));
    QStringList tabTexts;
    // The outer tabs come first, then the run details, so the first four titles expected below
    // belong to tabWidget and the last three to twDetails. "Результаты" stands there twice because
    // both have such a page.
    for (QTabWidget *t : {tabs, details})
        for (int i = 0; i < t->count(); ++i)
            tabTexts << t->tabText(i);
    QCOMPARE(tabTexts, (QStringList{"Пилоты", "Группы", "Команды", "Результаты", "Участники заезда", "Результаты",
                                    "Комментарии"}));

    // Exactly three things start disabled; everything else is enabled by the form.
    QStringList disabled;
    for (QAction *a : form.findChildren<QAction *>())
        if (!a->isEnabled())
            disabled << a->objectName();
    // WA_ForceDisabled marks only widgets that were disabled themselves. isEnabled() would also
    // report the children of a disabled widget, such as the inner line edit of dtRegLimitDate, and
    // the list would no longer be the form's own choice.
    for (QWidget *w : form.findChildren<QWidget *>())
        if (w->testAttribute(Qt::WA_ForceDisabled))
            disabled << w->objectName();
    // findChildren() returns objects in tree order, which a layout change can alter; sorting keeps
    // the comparison free of that.
    disabled.sort();
    QCOMPARE(disabled, (QStringList{"actionAddFromDatabase", "cbTeamRegister", "dtRegLimitDate"}));

    auto *limit = form.findChild<QSpinBox *>("sbRacersLimit");
    QCOMPARE(limit->minimum(), 0);
    QCOMPARE(limit->maximum(), 1000);
    auto *count = form.findChild<QSpinBox *>("lePrintCount_2");
    // Zero lies below the spin box's minimum, so Qt raises it to 1. This tests the lower limit by
    // its effect: at least one copy.
    count->setValue(0);
    QCOMPARE(count->value(), 1);
    QCOMPARE(form.findChild<QAbstractButton *>("pbAdditionalParams")->text(), QStringLiteral(" Доп.\nпараметры "));
    QCOMPARE(form.findChild<QAbstractButton *>("cbQualByAttemptsSum")->text(),
             QStringLiteral("Квалификация \nпо сумме попыток"));
    QCOMPARE(form.findChild<QAction *>("actionResetSeats")->toolTip(), QStringLiteral("Освободить все места"));
    QCOMPARE(form.findChild<QAction *>("actionCombinePreset")->text(), QStringLiteral("Скомбинировать расстановку"));
    QCOMPARE(form.findChild<QDateTimeEdit *>("dtRegLimitDate")->displayFormat(), QStringLiteral("dd.MM.yyyy HH:mm"));
    QCOMPARE(form.findChild<QDateTimeEdit *>("dtRegLimitDate")->dateTime(), QDateTime(QDate::currentDate(), QTime(0, 0)));
    QCOMPARE(form.findChild<QDateTimeEdit *>("dtRaceDate")->date(), QDate::currentDate());
    // The small run-detail buttons: at least 64 px wide and 52 px high, wider where their text needs.
    for (const char *name : {"pbPrintStartingList", "buttonPrintResults", "pbAssignPoints", "pbResetPoints"}) {
        auto *b = form.findChild<QWidget *>(name);
        // The minimum and maximum heights are both 52, which fixes the height. The width has only
        // a lower bound, so a longer translated text can widen the button.
        QCOMPARE(b->minimumSize(), QSize(64, 52));
        QCOMPARE(b->maximumHeight(), 52);
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
    }

    form.resize(1452, 794);
    form.show();
    // Waits until the window is really on screen, so that layout and painting are done before the
    // picture is taken.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Saving a pixmap does not create missing folders, so the folder has to be made first.
    QDir().mkpath(QStringLiteral(RACE_BUILD_DIR "/screenshots"));
    QVERIFY(form.grab().save(QStringLiteral(RACE_BUILD_DIR "/screenshots/racemanagerform.png")));
}

// Checks how each view offers its menu and takes part in dragging. Views with their own menu slot
// get a simulated right click; views that use Qt's action menu are checked by their policy and
// number of actions.
void TestRaceTabForm::views_menusAndDragDrop()
{
    mForm->resize(1452, 794);
    mForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(mForm));
    auto *tabs = mForm->findChild<QTabWidget *>("tabWidget");
    auto *details = mForm->findChild<QTabWidget *>("twDetails");
    // Each row names a view and the pages that bring it into sight: {"tvRunComments", 0, 2} leaves
    // the outer tabs on their first page and opens the third page of the run details,
    // "Комментарии".
    const struct
    {
        const char *view;
        int tab;
        int detailsTab;
    } custom[] = {{"tvRacersList", 0, 0}, {"tvTeamsList", 2, 0}, {"tvPreset", 0, 0}, {"tvRunComments", 0, 2}};
    for (const auto &c : custom) {
        tabs->setCurrentIndex(c.tab);
        details->setCurrentIndex(c.detailsTab);
        auto *view = mForm->findChild<QTreeView *>(c.view);
        QCOMPARE(view->contextMenuPolicy(), Qt::CustomContextMenu);
        QSignalSpy requested(view, &QWidget::customContextMenuRequested);
        const QPoint at(10, 10);
        // The event is made for the viewport, where a real click lands. The view is a scroll area
        // and turns it into its own customContextMenuRequested signal, which the spy counts.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        QCOMPARE(requested.size(), 1);
        // Connected by name to the tab's slot of that view.
        const QByteArray slot = QByteArray("1on_") + c.view + "_customContextMenuRequested(QPoint)";
        // disconnect() returns false when there was no such connection, so it serves as a probe
        // for the slot. The leading "1" is what the SLOT macro puts before a signature; the string
        // is built by hand because the name varies, as in
        // "1on_tvPreset_customContextMenuRequested(QPoint)". The probe removes the connection, so
        // it must come after the event has been sent.
        QVERIFY2(QObject::disconnect(view, SIGNAL(customContextMenuRequested(QPoint)), mForm, slot.constData()),
                 c.view);
    }
    auto *groups = mForm->findChild<QTreeView *>("tvGroupsList");
    auto *results = mForm->findChild<QTreeView *>("tvRaceResults");
    // With this policy Qt builds the menu from the widget's own actions and no slot is involved,
    // so the action counts below stand for the menu's contents.
    QCOMPARE(groups->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(results->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(groups->actions().size(), 2);
    QCOMPARE(results->actions().size(), 5);

    auto *preset = mForm->findChild<QTreeView *>("tvPreset");
    // The seating view is both source and target of a drag, while the racers list further down is
    // a source only: seats can take racers, but nothing can be dropped on the list.
    QVERIFY(preset->acceptDrops());
    QVERIFY(preset->dragEnabled());
    QVERIFY(preset->showDropIndicator());
    QCOMPARE(preset->dragDropMode(), QAbstractItemView::DragDrop);
    QCOMPARE(preset->selectionBehavior(), QAbstractItemView::SelectRows);
    auto *racers = mForm->findChild<QTreeView *>("tvRacersList");
    QVERIFY(racers->dragEnabled());
    QVERIFY(!racers->acceptDrops());
    QVERIFY(!racers->showDropIndicator());
    QVERIFY(racers->isSortingEnabled());
    auto *runs = mForm->findChild<QAbstractItemView *>("lwRuns");
    QCOMPARE(runs->dragDropMode(), QAbstractItemView::InternalMove);
    QCOMPARE(runs->defaultDropAction(), Qt::IgnoreAction);
    QVERIFY(runs->acceptDrops());
    auto *runResults = mForm->findChild<QTreeView *>("tvRaceRunResults");
    QVERIFY(runResults->acceptDrops());
    QVERIFY(!runResults->itemsExpandable());
}

void TestRaceTabForm::printRace_tableOfSortedRows()
{
    // The cast gives null if the view has another model or a proxy in front, so the QVERIFY after
    // it also states that the view shows RaceResultsModel directly.
    auto *model = qobject_cast<RaceResultsModel *>(mForm->findChild<QTreeView *>("tvRaceResults")->model());
    QVERIFY(model);
    // The slower racer (62000) is put first and the faster (61234) second, so the printed order
    // can only come from sorting and not from the order of input.
    QJsonObject a = racer("7", "Антонов", 62000);
    a.insert("points", 12.5);
    a.insert("racePoints", 12);
    a.insert("nrskNum", "N-1");
    a.insert("regNum", "S-1");
    QJsonObject b = racer("3", "Белов", 61234);
    b.insert("points", 12);
    model->setRacersList({a, b});
    // The sort key also decides the caption of the printed table: BESTLAP gives "лучший круг"
    // below.
    model->sortByColumnKey("BESTLAP", Qt::AscendingOrder);

    const QJsonObject p = printRace();
    QCOMPARE(p.value("preview").toBool(), true);
    QCOMPARE(p.value("keepTemplate").toBool(), true);
    QCOMPARE(p.value("moduleName").toString(), QStringLiteral("race_results"));
    QCOMPARE(p.value("templateName").toString(), QStringLiteral("race_results"));
    QCOMPARE(p.value("printParams").toObject(),
             (QJsonObject{{"_RACENAME", "Кубок"}, {"_RACEDATE", "09.05.2026"}}));
    const QJsonObject table = p.value("race_results").toObject();
    QCOMPARE(table.value("tableCaption").toString(), QStringLiteral("Сортировка: лучший круг"));
    QCOMPARE(table.value("headerHeightK").toInt(), 2);
    // The column order is what the cell() indexes in these tests rest on: 0 position, 1 number, 2
    // name, 5 group, 6 qualification, 7 best lap, 8 points sum, 9 total. A column added in the
    // middle shifts them all.
    const QJsonArray expectedHeaders{
        QJsonObject{{"caption", "#"}, {"textAlign", 1}, {"width", 3}},
        QJsonObject{{"caption", "Номер"}, {"textAlign", 2}, {"width", 5}},
        QJsonObject{{"caption", "Имя"}, {"textAlign", 1}, {"width", -1}},
        QJsonObject{{"caption", "Номер\nНРСК"}, {"textAlign", 1}, {"width", 7}},
        QJsonObject{{"caption", "Номер\nSWS"}, {"textAlign", 1}, {"width", 9}},
        QJsonObject{{"caption", "Группа"}, {"textAlign", 1}, {"width", 6}},
        QJsonObject{{"caption", "Результат квал."}, {"textAlign", 2}, {"width", 7}},
        QJsonObject{{"caption", "Лучший круг"}, {"textAlign", 2}, {"width", 7}},
        QJsonObject{{"caption", "Сумма очков"}, {"textAlign", 2}, {"width", 0}},
        QJsonObject{{"caption", "Итог"}, {"textAlign", 2}, {"width", 6}}};
    QCOMPARE(table.value("tableHeaders").toArray(), expectedHeaders);

    // The model's order: the faster lap first, positions as the model numbers them.
    const QJsonArray data = table.value("tableData").toArray();
    // The same rows go out twice: as arrays of typed cells for the table and as flat objects with
    // named fields. Both must keep the same length and order.
    const QJsonArray tuneable = p.value("race_results_tuneable").toArray();
    QCOMPARE(data.size(), 2);
    QCOMPARE(tuneable.size(), 2);
    const QJsonArray first = data.at(0).toArray();
    QCOMPARE(first.size(), 10);
    QCOMPARE(cell(first, 2).value("printValue").toString(), QStringLiteral("Белов"));
    // A cell carries the text to print and the raw number side by side: 61234 ms is one minute and
    // 1234 ms, hence "01:01.234".
    QCOMPARE(cell(first, 7), (QJsonObject{{"type", "lapTime"}, {"printValue", "01:01.234"}, {"value", 61234},
                                          {"noWrap", true}}));
    QCOMPARE(cell(first, 8).value("printValue").toString(), QStringLiteral("12"));
    // This racer has no qualification result. The value stays 0, but the text is empty and not a
    // row of zeros.
    QCOMPARE(cell(first, 6), (QJsonObject{{"type", "lapTime"}, {"printValue", ""}, {"value", 0}, {"noWrap", true}}));
    const QJsonArray second = data.at(1).toArray();
    // The expected position is read from the model, so the test ties the print to the model's
    // numbering and sets no numbering rule of its own.
    QCOMPARE(cell(second, 0).value("value").toInt(), model->item(1).pos);
    QCOMPARE(cell(second, 0).value("printValue").toString(), QString::number(model->item(1).pos));
    QCOMPARE(cell(second, 8), (QJsonObject{{"type", "double"}, {"printValue", "12.5"}, {"value", 12.5}, {"noWrap", true}}));
    // racePoints goes to the last column, "Итог", and points to the one before it. The input has
    // 12 and 12.5 so that swapped columns would be noticed.
    QCOMPARE(cell(second, 9), (QJsonObject{{"type", "double"}, {"printValue", "12"}, {"value", 12}, {"noWrap", true}}));
    const QJsonObject row = tuneable.at(1).toObject();
    // The flat fields are read with toString(), which gives an empty string for a JSON number, so
    // the comparisons below also prove that these values are sent as text.
    QCOMPARE(row.keys().size(), 10);
    QCOMPARE(row.value("pos").toString(), QString::number(model->item(1).pos));
    QCOMPARE(row.value("num").toString(), QStringLiteral("7"));
    // The print uses other keys than the racer data: nrskNum becomes nrskRegNum and regNum becomes
    // swsRegNum.
    QCOMPARE(row.value("nrskRegNum").toString(), QStringLiteral("N-1"));
    QCOMPARE(row.value("swsRegNum").toString(), QStringLiteral("S-1"));
    QCOMPARE(row.value("bestLapTime").toString(), QStringLiteral("01:02.000"));
    QCOMPARE(row.value("sumPoints").toString(), QStringLiteral("12.5"));
    QCOMPARE(row.value("racePoints").toString(), QStringLiteral("12"));
}

// Two racers cover two exceptions at once: the second is disqualified and also belongs to group 9,
// which the model does not know.
void TestRaceTabForm::printRace_disqualifiedNoWrapAndUnknownGroup()
{
    auto *model = qobject_cast<RaceResultsModel *>(mForm->findChild<QTreeView *>("tvRaceResults")->model());
    model->setGroups({QJsonObject{{"id", 1}, {"name", "Юниоры"}}});
    QJsonObject a = racer("1", "А", 60000);
    a.insert("groupId", 1);
    QJsonObject b = racer("2", "Б", 61000);
    b.insert("groupId", 9);
    b.insert("isDisqualed", true);
    model->setRacersList({a, b});

    const QJsonObject p = printRace();
    const QJsonArray data = p.value("race_results").toObject().value("tableData").toArray();
    QCOMPARE(data.size(), 2);
    int disqualifiedRow = -1;
    for (int r = 0; r < data.size(); ++r) {
        const QJsonArray row = data.at(r).toArray();
        // Tests for the key itself: the position and number cells must not carry noWrap at all,
        // not even as false, while the eight other cells carry it as true.
        QVERIFY(!cell(row, 0).contains("noWrap"));
        QVERIFY(!cell(row, 1).contains("noWrap"));
        for (int c = 2; c < 10; ++c)
            QCOMPARE(cell(row, c).value("noWrap"), QJsonValue(true));
        // The row is found by name because this test sets no sort order and so must not assume
        // where the disqualified racer lands.
        if (cell(row, 2).value("printValue").toString() == QStringLiteral("Б"))
            disqualifiedRow = r;
    }
    QVERIFY(disqualifiedRow >= 0);
    const QJsonArray dq = data.at(disqualifiedRow).toArray();
    // A disqualification changes the cell's type from double to string, and the raw value holds
    // the text as well, so a reader of value must not expect a number here.
    QCOMPARE(cell(dq, 9), (QJsonObject{{"type", "string"}, {"printValue", "Дисквал."}, {"value", "Дисквал."},
                                       {"noWrap", true}}));
    // An unknown group id leaves the name empty; neither the id nor an error text is printed.
    QCOMPARE(cell(dq, 5).value("printValue").toString(), QString());
    // With exactly two rows, 1 minus the index is the other row: 0 gives 1 and 1 gives 0.
    const QJsonArray ok = data.at(1 - disqualifiedRow).toArray();
    QCOMPARE(cell(ok, 5).value("printValue").toString(), QStringLiteral("Юниоры"));
    const QJsonArray tuneable = p.value("race_results_tuneable").toArray();
    QCOMPARE(tuneable.at(disqualifiedRow).toObject().value("racePoints").toString(), QStringLiteral("Дисквал."));
    QCOMPARE(tuneable.at(disqualifiedRow).toObject().value("groupName").toString(), QString());
}

// The penalty and the qualification sum change only the printed text; the raw values beside them
// stay the unadjusted ones.
void TestRaceTabForm::printRace_penaltyAndQualificationBySum()
{
    auto *model = qobject_cast<RaceResultsModel *>(mForm->findChild<QTreeView *>("tvRaceResults")->model());
    QJsonObject a = racer("1", "А", 60000);
    a.insert("points", 10);
    a.insert("pointsPenalty", -2.5);
    a.insert("qualResult", 65000);
    a.insert("qualResultSum", 130500);
    model->setRacersList({a});
    model->setQualByAttemptsSum(true);

    const QJsonObject p = printRace();
    const QJsonArray row = p.value("race_results").toObject().value("tableData").toArray().at(0).toArray();
    // The penalty is already negative and is added: 10 + (-2.5) = 7.5, with the penalty shown in
    // brackets. The raw value in the next check is still 10.
    QCOMPARE(cell(row, 8).value("printValue").toString(), QStringLiteral("7.5(-2.5)"));
    QCOMPARE(cell(row, 8).value("value").toDouble(), 10.0);
    // With the option on, the text comes from qualResultSum: 130500 ms is two minutes and 10500
    // ms, "02:10.500". The raw value still comes from qualResult, 65000.
    QCOMPARE(cell(row, 6).value("printValue").toString(), QStringLiteral("02:10.500"));
    QCOMPARE(cell(row, 6).value("value").toInt(), 65000);
    const QJsonObject flat = p.value("race_results_tuneable").toArray().at(0).toObject();
    QCOMPARE(flat.value("sumPoints").toString(), QStringLiteral("7.5(-2.5)"));
    QCOMPARE(flat.value("qualResult").toString(), QStringLiteral("02:10.500"));

    // The same racer is printed again without the option, so the difference comes from the option
    // alone: now 65000 ms gives "01:05.000".
    model->setQualByAttemptsSum(false);
    const QJsonArray plain = printRace().value("race_results").toObject().value("tableData").toArray().at(0).toArray();
    QCOMPARE(cell(plain, 6).value("printValue").toString(), QStringLiteral("01:05.000"));
}

void TestRaceTabForm::printRace_byGroupsAndEmpty()
{
    auto *model = qobject_cast<RaceResultsModel *>(mForm->findChild<QTreeView *>("tvRaceResults")->model());
    model->setGroups({QJsonObject{{"id", 1}, {"name", "A"}}, QJsonObject{{"id", 2}, {"name", "B"}}});
    QJsonObject a = racer("1", "A1", 60000);
    a.insert("groupId", 1);
    QJsonObject b1 = racer("2", "B1", 61000);
    b1.insert("groupId", 2);
    QJsonObject b2 = racer("3", "B2", 62000);
    b2.insert("groupId", 2);
    model->setRacersList({a, b1, b2});
    model->setByGroups(true);
    // Three racers make four rows, because the model puts a separator between the groups: A1,
    // separator, B1, B2.
    QCOMPARE(model->rowCount(), 4);

    QJsonObject p = printRace();
    const QJsonArray data = p.value("race_results").toObject().value("tableData").toArray();
    const QJsonArray tuneable = p.value("race_results_tuneable").toArray();
    QCOMPARE(data.size(), 4);
    QCOMPARE(tuneable.size(), 4);
    // The separator is sent as an empty array in one list and an empty object in the other.
    // Leaving it out of either would shift the rows behind it out of step.
    QCOMPARE(data.at(1).toArray(), QJsonArray());
    QCOMPARE(tuneable.at(1).toObject(), QJsonObject());
    QStringList positions;
    // Skips the separator at index 1. Positions start again in each group: "1" for A1, then "1"
    // and "2" for B1 and B2.
    for (int i : {0, 2, 3})
        positions << tuneable.at(i).toObject().value("pos").toString();
    QCOMPARE(positions, (QStringList{"1", "1", "2"}));

    // No rows: the request still goes, with empty data.
    model->setByGroups(false);
    model->setRacersList({});
    p = printRace();
    // printRace() returns an empty object when nothing was sent, so this check separates "no
    // request" from "a request without rows", which the next two checks would both accept.
    QVERIFY(!p.isEmpty());
    QCOMPARE(p.value("race_results").toObject().value("tableData").toArray(), QJsonArray());
    QCOMPARE(p.value("race_results_tuneable").toArray(), QJsonArray());
    QVERIFY(p.value("race_results").toObject().value("tableCaption").toString().startsWith("Сортировка: "));
}

// Uses a form of its own because the one from init() already has its plug-in. The log listens to
// mPlugin, through which the form sends once setPlugin() has been called.
void TestRaceTabForm::printRace_nothingBeforeThePluginIsSet()
{
    RaceManagerForm form;
    PrintLog log(mPlugin);
    form.findChild<QAbstractButton *>("pbPrintRace")->click();
    form.findChild<QAbstractButton *>("pbPrintStartingList")->click();
    QVERIFY(log.payloads.isEmpty());
    form.setPlugin(mPlugin);
    form.findChild<QAbstractButton *>("pbPrintRace")->click();
    // Exactly one request also shows that the two clicks made earlier were dropped and not kept
    // back for later.
    QCOMPARE(log.payloads.size(), 1);
    // No run shown: the seating view has no model, so nothing goes.
    form.findChild<QAbstractButton *>("pbPrintStartingList")->click();
    // The count stays at 1: the seating print needs a model in tvPreset, unlike the results print,
    // which goes out even for an empty table.
    QCOMPARE(log.payloads.size(), 1);
}

void TestRaceTabForm::printStartingList_seatsInOrder()
{
    VexoRace *race = mForm->race();
    // The third seat has no competitor (competitorId -1, empty name) but keeps its number, to show
    // that an empty seat is printed and counted as a place.
    const QJsonArray seats{
        QJsonObject{{"carId", 11}, {"competitorId", 1}, {"num", "11"}, {"name", "Первый"}},
        QJsonObject{{"carId", 12}, {"competitorId", 2}, {"num", "12"}, {"name", "Второй"}},
        QJsonObject{{"carId", 13}, {"competitorId", -1}, {"num", "13"}, {"name", ""}},
        QJsonObject{{"carId", 14}, {"competitorId", 4}, {"num", "14"}, {"name", "Четвёртый"}}};
    // Three steps lead to a printable seating: the run is added to the race, the form is filled
    // from the race, and the active_run_info event then makes run 0 the shown one. The sender's
    // name "x" has no meaning here.
    race->addRun(QJsonObject{{"runName", "Заезд 1"}, {"preset", seats}}, true);
    mForm->fillFromRace();
    mPlugin->pluginSlot("x", "active_run_info", {{"raceRunId", 0}});
    // Without a model the print click does nothing, so a failed selection is reported here and not
    // as a missing payload.
    QVERIFY(mForm->findChild<QTreeView *>("tvPreset")->model());

    PrintLog log(mPlugin);
    mForm->findChild<QAbstractButton *>("pbPrintStartingList")->click();
    QCOMPARE(log.payloads.size(), 1);
    QCOMPARE(log.modules.first(), QStringLiteral("race_plugin"));
    const QJsonObject p = log.payloads.first();
    QCOMPARE(p.value("preview").toBool(), true);
    QCOMPARE(p.value("keepTemplate").toBool(), true);
    QCOMPARE(p.value("moduleName").toString(), QStringLiteral("race_run_preparation"));
    QCOMPARE(p.value("templateName").toString(), QStringLiteral("common_list"));
    QVERIFY(!p.contains("race_results_tuneable"));
    QCOMPARE(p.value("printParams").toObject(),
             (QJsonObject{{"_RACENAME", "Кубок"}, {"_RUNNAME", "Заезд 1"}, {"_RACEDATE", "09.05.2026"}}));
    const QJsonObject table = p.value("common_table").toObject();
    QCOMPARE(table.value("tableCaption").toString(), QStringLiteral("Список пилотов"));
    QCOMPARE(table.value("headerHeightK").toInt(), 2);
    QCOMPARE(table.value("tableHeaders").toArray(),
             (QJsonArray{QJsonObject{{"caption", "#"}, {"textAlign", 2}, {"width", 5}},
                         QJsonObject{{"caption", "Номер"}, {"textAlign", 132}, {"width", 7}},
                         QJsonObject{{"caption", "Имя"}, {"textAlign", 1}, {"width", -1}}}));
    const QJsonArray data = table.value("tableData").toArray();
    QCOMPARE(data.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QJsonArray row = data.at(i).toArray();
        // Places are counted from 1 over all four seats, the empty one included. The whole object
        // is compared, so an extra key such as noWrap in this column would fail.
        QCOMPARE(cell(row, 0), (QJsonObject{{"type", "int"}, {"printValue", QString::number(i + 1)}, {"value", i + 1}}));
    }
    const QJsonArray third = data.at(2).toArray();
    QCOMPARE(cell(third, 1), (QJsonObject{{"type", "string"}, {"printValue", "13"}, {"value", "13"}}));
    // The empty seat gets a name cell like the others, with empty text, so every row keeps its
    // three cells.
    QCOMPARE(cell(third, 2), (QJsonObject{{"type", "string"}, {"printValue", ""}, {"value", ""}, {"noWrap", true}}));
    QCOMPARE(cell(data.at(3).toArray(), 2).value("printValue").toString(), QStringLiteral("Четвёртый"));

    // A reordered seating prints in its new order, places counted again from 1.
    race->movePresetItem(QJsonObject{{"preset", QJsonArray{QJsonObject{{"srcIndex", 3}}}}}, 0, 0);
    const QJsonArray moved = race->getRun(0, false).value("cars").toArray();
    QCOMPARE(moved.at(0).toObject().value("name").toString(), QStringLiteral("Четвёртый"));
    // Drops the first request so that first() below means the new one. The module names are not
    // cleared and are not read again.
    log.payloads.clear();
    mForm->findChild<QAbstractButton *>("pbPrintStartingList")->click();
    const QJsonArray again = log.payloads.first().value("common_table").toObject().value("tableData").toArray();
    QCOMPARE(again.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(cell(again.at(i).toArray(), 0).value("value").toInt(), i + 1);
        // Compares each printed name with the race's own order after the move, so all four rows
        // are checked and not only the moved one.
        QCOMPARE(cell(again.at(i).toArray(), 2).value("value"), moved.at(i).toObject().value("name"));
    }
}

// In a team race competitorId holds the team and pilotId the driver, so two names could be printed
// for one seat. The ids come from addRacer() and addTeam() and must be passed on as returned.
void TestRaceTabForm::printStartingList_teamRaceAndUnknownRun()
{
    VexoRace *race = mForm->race();
    const int pilot = race->addRacer(-1, 0, false, false);
    race->setRacerName(pilot, QStringLiteral("Пилотов"), false);
    const int team = race->addTeam(-1);
    race->setTeamData(team, QJsonObject{{"teamName", "Синие"}});
    race->addRun(QJsonObject{{"runName", "Гонка"},
                             {"preset", QJsonArray{QJsonObject{{"carId", 5}, {"competitorId", team}, {"pilotId", pilot},
                                                               {"num", "5"}}}}},
                 true);
    mForm->fillFromRace();
    mPlugin->pluginSlot("x", "active_run_info", {{"raceRunId", 0}});
    // The seating view shows team and pilot; the print shows the team alone.
    QVERIFY(race->getRun(0, true).value("cars").toArray().at(0).toObject().value("name").toString().contains("Пилотов"));
    PrintLog log(mPlugin);
    mForm->findChild<QAbstractButton *>("pbPrintStartingList")->click();
    QCOMPARE(log.payloads.size(), 1);
    const QJsonArray row =
        log.payloads.first().value("common_table").toObject().value("tableData").toArray().at(0).toArray();
    QCOMPARE(cell(row, 2).value("printValue").toString(), QStringLiteral("Синие"));

    // A seating model of no run: the request goes with empty data and no run name.
    PresetModel none;
    auto *view = mForm->findChild<QTreeView *>("tvPreset");
    // Puts a model without a run into the view. This differs from having no model, where no
    // request goes out at all.
    view->setModel(&none);
    mForm->findChild<QAbstractButton *>("pbPrintStartingList")->click();
    // The model is a local object and the form outlives it, so the view has to let go of it before
    // the function ends. The run's former model is not put back.
    view->setModel(nullptr);
    QCOMPARE(log.payloads.size(), 2);
    // Reads the last request because the log still holds the team print as its first.
    QCOMPARE(log.payloads.last().value("common_table").toObject().value("tableData").toArray(), QJsonArray());
    QCOMPARE(log.payloads.last().value("printParams").toObject().value("_RUNNAME").toString(), QString());
}

// The generated moc file is included after it because the class with Q_OBJECT is defined in this
// source file. Test functions defined further down run as well, since QtTest finds them through
// the class declaration.
QTEST_MAIN(TestRaceTabForm)
#include "tst_racetabform.moc"

void TestRaceTabForm::newRace_nameFieldShowsStoredName()
{
    // The tab opened by the menu's "new race" (init) and a new race over an open one alike.
    for (int round = 0; round < 2; ++round) {
        // The second round keeps using the mForm pointer from init(), so it expects the new race
        // to open in the same form object.
        if (round == 1)
            click(*mPlugin, "new_race");
        auto *name = mForm->findChild<QLineEdit *>("leRaceName");
        // Must come before the comparison: an empty field and a query that finds no row would
        // count as equal.
        QVERIFY(!name->text().isEmpty());
        // Reads the name from the database by the id of the shown race. trimmed() takes off the
        // line end of the query output.
        QCOMPARE(RaceTest::sqlite(QStringLiteral("SELECT race_name FROM races WHERE id=%1;").arg(mForm->getRaceId())).trimmed(),
                 name->text());
    }
}

// Adds a racer as the keyboard would, leaves the name editor with Escape and checks that the list
// and the race data still hold the same name.
void TestRaceTabForm::newRacer_cancelledNameEditKeepsShownName()
{
    mForm->resize(1366, 740);
    mForm->show();
    // The editor is looked up as the focus widget below, and that needs a window that is really
    // shown.
    QVERIFY(QTest::qWaitForWindowExposed(mForm));
    auto *racers = mForm->findChild<QTreeView *>("tvRacersList");
    QVERIFY(racers);
    // Called by name because the pointer is a plain QTreeView, which does not declare this member.
    // The invalid index means that no row was current.
    QMetaObject::invokeMethod(racers, "ctrlReturnClicked", Q_ARG(QModelIndex, QModelIndex()));
    QCOMPARE(racers->model()->rowCount(), 1);
    // Adding the racer opens an editor at once, and it holds the focus; Escape then closes it
    // without committing the text.
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Escape);
    // Column 1 is the name. It must not be empty, or the comparison with the race would also hold
    // for a name lost on both sides.
    const QString shown = racers->model()->index(0, 1).data().toString();
    QVERIFY(!shown.isEmpty());
    QCOMPARE(mForm->race()->getRacerAt(0).value("name").toString(), shown);
}

void TestRaceTabForm::screen_fitsAndCutsNoText_data()
{
    // Supplies the language and fontSize columns the test fetches; each row is one combination and
    // gets a new fixture.
    TextFit::addFitRows();
}

// The tab on the smallest screen: its least width leaves the main window within the screen and
// no label, button, column title or field is cut. At a larger font the tab may need more than
// the screen (the main window scrolls it), its texts still whole.
void TestRaceTabForm::screen_fitsAndCutsNoText()
{
    QFETCH(QString, language);
    QFETCH(int, fontSize);
    // The tab from init() was built before this row's language and font were set, so it cannot be
    // used. It goes before the settings are cleared, so nothing it may store while closing can
    // come back. The null pointer keeps cleanup() correct if a check fails before the new plug-in
    // exists.
    delete mPlugin;
    mPlugin = nullptr;
    // The tab as it first opens: no splitter positions kept from the tab made by init().
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("race_form")).clear();
    // Both this object and the font size below have to be in place before the new plug-in builds
    // its form, and they stay in force until the function ends.
    TextFit::Language lang(language);
    QVERIFY(lang.ok());
    // The font the main window the tab is shown in gives every widget.
    TextFit::FontSize font(fontSize);
    mPlugin = new LapvaneRacePlugin;
    click(*mPlugin, "new_race");
    mForm = mPlugin->raceForm();
    QVERIFY(mForm);
    // Run cards with a long name and the longest description a card shows, beside a short one.
    const QStringList runNames{QStringLiteral("Квалификация группы B"), QStringLiteral("Заезд №1")};
    // Gives the first card many settings at once, for the widest text, and the second only a name,
    // so both extremes are measured in one list.
    mForm->addRunItem({{"runName", runNames.at(0)}, {"runType", "qualify"}, {"startLightsVariant", 2},
                       {"finishType", 1}, {"finishParam", 62}, {"extraLaps", 2}, {"closeAfterFinish", true},
                       {"sortType", 1}, {"runPriority", 3}},
                      true);
    mForm->addRunItem({{"runName", runNames.at(1)}}, true);
    // Applies style and font first; size hints read before that could belong to other metrics.
    mForm->ensurePolished();
    // Takes the larger of the layout's hint and the explicit minimum for width and height
    // separately: 900x600 and 800x650 would give 900x650.
    const QSize least = mForm->minimumSizeHint().expandedTo(mForm->minimumSize());
    // A larger font relaxes the limits on size and sideways scrolling only. The check for cut text
    // applies at every size.
    const bool large = fontSize > TextFit::defaultFontSize();
    // The room the main window's tab gives a page beside its docks on the smallest screen: at the
    // window's least height (700 px) and as it opens there (740 px).
    const QSize leastRoom(1044, 625);
    const QSize room(1044, 665);
    QVERIFY2(large || (least.width() <= leastRoom.width() && least.height() <= leastRoom.height()),
             qPrintable(QStringLiteral("minimum %1x%2").arg(least.width()).arg(least.height())));
    // QSize() is -1 by -1 and so changes nothing: at the default font the form gets 1044x665. At a
    // larger one each side grows only where needed, so a least size of 1200x600 gives 1200x665.
    mForm->resize(room.expandedTo(large ? least : QSize()));
    mForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(mForm));
    // The texts are collected first but judged only after the screenshot is saved, so a failing
    // row still leaves a picture to look at.
    const QStringList cut = TextFit::cutTexts(mForm);
    TextFit::saveScreenshot(mForm, TextFit::pictureName(QStringLiteral("racemanagerform"), language, fontSize));
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
    // Nor does a list scroll sideways: its last column, and each run card's buttons, in sight.
    const QStringList wide = TextFit::sidewaysScrolls(mForm);
    QVERIFY2(large || wide.isEmpty(), TextFit::report(wide).constData());
    // Only the English run can find texts left in Russian. The run names are passed as exceptions,
    // because they are Russian in every language.
    if (language == QLatin1String("en")) {
        // The runs' names are data, as the operator typed them.
        const QStringList russian = TextFit::untranslatedTexts(mForm, runNames);
        QVERIFY2(russian.isEmpty(), TextFit::report(russian).constData());
    }
}
