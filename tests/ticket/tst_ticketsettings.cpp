// The desk's settings page and the desk form's reading of the settings store, offscreen.
#include "textfit.h"
#include "lapvaneticketplugin.h"
#include "pricesmodel.h"
#include "qeditabletreeview.h"
#include "settingspage.h"
#include "testsupport.h"
#include "ticketpluginform.h"
#include "ticketprompts.h"
#include "ticketsettings.h"
#include "tickettestutil.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSerialPortInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace TicketTest;

namespace {

// Stands in for the page's dialogs so that no modal window blocks the run. A test fills the
// answers beforehand and later reads back what was asked. A call with no answer left acts as
// Cancel or No, so an unexpected question changes nothing instead of hanging.
class ScriptedPrompts : public TicketPrompts
{
public:
    QStringList texts;        // answers of askText, in order; none left = Cancel
    QList<bool> yesNo;        // answers of askYesNo; none left = No
    QColor color;             // askColor's answer; invalid = Cancel
    QStringList warnings;
    // Raised by askText and askYesNo even when they end in Cancel or No, so zero proves that the
    // page did not ask. Colour requests and warnings are not counted.
    int questions = 0;

    bool askText(QWidget *, const QString &, const QString &, const QString &, QString *result) override
    {
        ++questions;
        // On Cancel the caller's string stays untouched and false is the sole sign, as with a real
        // dialog.
        if (texts.isEmpty())
            return false;
        *result = texts.takeFirst();
        return true;
    }
    bool askYesNo(QWidget *, const QString &, const QString &) override
    {
        ++questions;
        // The emptiness test must come first, because takeFirst needs a non-empty list. With
        // nothing queued the whole expression is false, which means No.
        return !yesNo.isEmpty() && yesNo.takeFirst();
    }
    bool askColor(const QColor &, QColor *result) override
    {
        // A default-made QColor is invalid, so a fresh script cancels. Unlike the text and yes/no
        // answers, the colour is not used up and answers later calls too.
        if (!color.isValid())
            return false;
        *result = color;
        return true;
    }
    void warning(QWidget *, const QString &, const QString &text) override { warnings.append(text); }
};

// Makes a new QSettings at each call. QSettings objects on the same store see each other's changes
// at once within a process, so a value set through one temporary is visible to the page and to the
// next call.
QSettings store()
{
    return QSettings(QLatin1String(TicketSettings::organisation), QLatin1String(TicketSettings::application));
}

void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = TestSupport::binDir() + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    // Grows the widget but does not shrink it, since expandedTo takes the larger value per
    // dimension: 400x700 becomes 556x700. grab() paints a widget that was not shown, so no visible
    // window is needed.
    widget->resize(widget->size().expandedTo(QSize(556, 615)));
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

// Drives the settings page through its plugin slot, its action slots and the signals of its
// tables, then checks the widgets, the settings store and the database separately. Each test
// starts from fresh user data, database, model and page, and the tests of the desk form drop page
// and model first.
class TestTicketSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void firstStart_showsMainPriceType();
    void accepted_storesEveryKey_dropsEmptyLines();
    void closedWithoutAccept_refillsStoredValues();
    void racersPerRun_boundedToOneOrMore_data();
    void racersPerRun_boundedToOneOrMore();
    void form_readsDefaultsWithoutQueueKeys();
    void firstTab_cannotBeRenamedOrDeleted();
    void tabs_addRenameDelete_upToSixteen();
    void colourAndKioskFlag_clicksInAddedTab();
    void removePrices_asksAndRemovesSelectedRows();
    void failedWrite_warnsOnPage();
    void page_showsWholeTexts_data();
    void page_showsWholeTexts();

private:
    // Finds a widget by its object name at any depth. The callers use the result without a null
    // check, so renaming a widget in the form means renaming it here too.
    template <class T> T *child(const char *name) const { return page->findChild<T *>(QLatin1String(name)); }
    QTabWidget *tabs() const { return child<QTabWidget>("tPrices"); }

    std::unique_ptr<PricesModel> model;
    // Declared after the model and thus destroyed before it, because the page is given a plain
    // pointer to the model.
    std::unique_ptr<SettingsPage> page;
    ScriptedPrompts prompts;
};

void TestTicketSettings::init()
{
    resetUserData();
    // A failed check in init() makes Qt Test skip the test function, so no test runs without its
    // database.
    QVERIFY(makeMainDatabase());
    // One test object serves all functions, so answers, warnings and the question count left by
    // the previous test have to be cleared.
    prompts = ScriptedPrompts();
    model.reset(new PricesModel);
    page.reset(new SettingsPage);
    page->setPrompts(&prompts);
    page->setPricesModel(model.get());
    // As the desk form does when the store changes.
    connect(page.get(), &SettingsPage::settingsUpdated, model.get(), &PricesModel::loadPrices);
    // Loading comes last, once the prompts, the model and the connection are in place.
    page->loadValues();
}

void TestTicketSettings::cleanup()
{
    // The page goes first because it still points to the model and to the prompts.
    page.reset();
    model.reset();
}

void TestTicketSettings::firstStart_showsMainPriceType()
{
    QCOMPARE(tabs()->count(), 1);
    QCOMPARE(tabs()->tabText(0), QStringLiteral("Основные"));
    // The main price type has the key -1, while types added by the operator get ids above zero.
    // The later SQL checks rely on that to pick them out.
    QCOMPARE(model->currentPriceType(), -1);
    // These three defaults are also expected from the desk form when the store lacks the keys, so
    // the page and the form have to be changed together.
    QCOMPARE(child<QSpinBox>("sbMaxInRunCount")->value(), 10);
    QCOMPARE(child<QSpinBox>("sbDefaultRunDuration")->value(), 10);
    QCOMPARE(child<QSpinBox>("sbPauseDuration")->value(), 3);
    QVERIFY(child<QEditableTreeView>("tvPrices"));
    saveScreenshot(page.get(), QStringLiteral("SettingsPage"));
}

void TestTicketSettings::accepted_storesEveryKey_dropsEmptyLines()
{
    QSignalSpy updated(page.get(), &SettingsPage::settingsUpdated);
    child<QLineEdit>("leTicketCaption")->setText(QStringLiteral("Картинг"));
    child<QPlainTextEdit>("teDiscounts")->setPlainText(QStringLiteral("15\n\n=75"));
    child<QPlainTextEdit>("tePayMethods")->setPlainText(QStringLiteral("Наличные\nКарта\n"));
    child<QSpinBox>("sbMaxInRunCount")->setValue(8);
    child<QSpinBox>("sbDefaultRunDuration")->setValue(12);
    child<QSpinBox>("sbPauseDuration")->setValue(2);
    child<QCheckBox>("cbFixedRunStartTimeInQueue")->setChecked(true);

    // The host dialog's confirmation reaches the page as a plugin event, so the test sends the
    // same event instead of pressing a button.
    page->pluginSlot(QStringLiteral("settings_dialog"), QStringLiteral("settings_accepted"), QJsonObject());
    // One signal for the whole confirmation, not one for each stored key.
    QCOMPARE(updated.count(), 1);
    QSettings s = store();
    // Lists are stored as compact JSON text. The blank line between the two discounts is dropped,
    // and "=75" keeps its equals sign.
    QCOMPARE(s.value("discounts").toByteArray(), QByteArray(R"(["15","=75"])"));
    QCOMPARE(s.value("paymethods").toByteArray(), QByteArray(R"(["Наличные","Карта"])"));
    QCOMPARE(s.value("ticketCaption").toString(), QStringLiteral("Картинг"));
    QCOMPARE(s.value("maxInRunCount").toInt(), 8);
    QCOMPARE(s.value("defaultRunDuration").toInt(), 12);
    QCOMPARE(s.value("pauseDuration").toInt(), 2);
    QCOMPARE(s.value("fixedRunStartTimeInQueue").toBool(), true);
    // No port chosen: the first port present is stored (none on a machine without ports).
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    QCOMPARE(s.value("scannerPortName").toString(), ports.isEmpty() ? QString() : ports.first().portName());
    // The model was told through the settingsUpdated connection made in init(), so this also
    // proves that the store was written before the signal went out.
    QCOMPARE(model->discounts().size(), 2);
    // The entry "=75" is read as kind 1.
    QCOMPARE(model->discounts().at(1).kind, 1);

    // Confirming again unchanged still announces it.
    page->pluginSlot(QStringLiteral("settings_dialog"), QStringLiteral("settings_accepted"), QJsonObject());
    QCOMPARE(updated.count(), 2);
}

void TestTicketSettings::closedWithoutAccept_refillsStoredValues()
{
    child<QSpinBox>("sbPauseDuration")->setValue(5);
    child<QPlainTextEdit>("teDiscounts")->setPlainText(QStringLiteral("20"));
    page->pluginSlot(QStringLiteral("settings_dialog"), QStringLiteral("settings_accepted"), QJsonObject());
    // A close right after the confirmation has to refill the page with the values just stored,
    // here 5 and "20".
    page->pluginSlot(QStringLiteral("settings_dialog"), QStringLiteral("settings_closed"), QJsonObject());

    // Changed, then cancelled: the store keeps the confirmed values and the page shows them.
    child<QSpinBox>("sbPauseDuration")->setValue(9);
    child<QLineEdit>("leTicketCaption")->setText(QStringLiteral("ошибка"));
    child<QPlainTextEdit>("teDiscounts")->setPlainText(QStringLiteral("99"));
    page->pluginSlot(QStringLiteral("settings_dialog"), QStringLiteral("settings_closed"), QJsonObject());
    QCOMPARE(child<QSpinBox>("sbPauseDuration")->value(), 5);
    QCOMPARE(child<QLineEdit>("leTicketCaption")->text(), QString());
    QCOMPARE(child<QPlainTextEdit>("teDiscounts")->toPlainText(), QStringLiteral("20"));
    QCOMPARE(store().value("pauseDuration").toInt(), 5);

    // The next confirmation stores no cancelled value.
    page->pluginSlot(QStringLiteral("settings_dialog"), QStringLiteral("settings_accepted"), QJsonObject());
    // Confirming writes what the widgets hold. Had the close left the 9 in the spin box, it would
    // be stored now.
    QCOMPARE(store().value("pauseDuration").toInt(), 5);
    QCOMPARE(store().value("discounts").toByteArray(), QByteArray(R"(["20"])"));
}

void TestTicketSettings::racersPerRun_boundedToOneOrMore_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("shown");
    QTest::newRow("zero") << 0 << 1;
    QTest::newRow("negative") << -4 << 1;
    QTest::newRow("ordinary") << 12 << 12;
    // The upper bound is 99, so 150 is cut to it rather than replaced by the default.
    QTest::newRow("too many") << 150 << 99;
}

void TestTicketSettings::racersPerRun_boundedToOneOrMore()
{
    QFETCH(int, stored);
    QFETCH(int, shown);
    // Written straight to the store, past the spin box, which would limit the value itself.
    store().setValue("maxInRunCount", stored);
    page->loadStoreValues();
    QCOMPARE(child<QSpinBox>("sbMaxInRunCount")->value(), shown);
    // The bound belongs to the widget as well, so the operator cannot enter zero by hand.
    QCOMPARE(child<QSpinBox>("sbMaxInRunCount")->minimum(), 1);

    page.reset();
    model.reset();
    TicketPluginForm form;
    // The form reads the store without the spin box and has to apply the same limits itself: 150
    // gives 99, -4 gives 1.
    QCOMPARE(form.runQueue()->maxInRunCount, shown);
}

void TestTicketSettings::form_readsDefaultsWithoutQueueKeys()
{
    page.reset();
    model.reset();
    // Writing just the caption leaves a store that exists but has no queue keys, as opposed to an
    // empty one.
    store().setValue("ticketCaption", "Трасса");
    TicketPluginForm form;
    QCOMPARE(form.runQueue()->maxInRunCount, 10);
    QCOMPARE(form.runQueue()->defaultRunDuration, 10);
    QCOMPARE(form.runQueue()->pauseDuration, 3);
    QCOMPARE(form.runQueue()->fixedRunStartTimeInQueue, false);
    QCOMPARE(form.ticketCaption, QStringLiteral("Трасса"));
    // Intervals are in milliseconds: five seconds here and one minute for the queue timer.
    QCOMPARE(form.validationTimer()->interval(), 5000);
    QCOMPARE(form.queueTimer()->interval(), 60000);
    QVERIFY(form.validationTimer()->isActive());
    QVERIFY(!form.scanner()->isOpen());
    // isHidden() tells an explicit hide from a widget whose window is merely not shown yet;
    // isVisible() would be false in both cases.
    QVERIFY(form.findChild<QWidget *>("pitlaneContainer")->isHidden());
}

void TestTicketSettings::firstTab_cannotBeRenamedOrDeleted()
{
    // Willing answers are queued, so a page that did ask would really rename and delete the tab,
    // and the checks below would fail.
    prompts.texts = QStringList{"Другое"};
    prompts.yesNo = {true};
    tabs()->setCurrentIndex(0);
    page->on_actionRenameTab_triggered();
    page->on_actionDeletePricesTab_triggered();
    QCOMPARE(prompts.questions, 0);
    QCOMPARE(tabs()->count(), 1);
    QCOMPARE(sqlite(mainDbFile(), "SELECT name||':'||is_deleted FROM price_types;"), QStringLiteral("Основные:0"));
}

void TestTicketSettings::tabs_addRenameDelete_upToSixteen()
{
    prompts.texts = QStringList{"Выходные"};
    page->on_actionAddPricesTab_triggered();
    QCOMPARE(tabs()->count(), 2);
    QCOMPARE(tabs()->tabText(1), QStringLiteral("Выходные"));

    tabs()->setCurrentIndex(1);
    // The position of a tab matches the position of its key: the main type is at 0 and the added
    // one at 1.
    QCOMPARE(model->currentPriceType(), model->priceTypes().keys().at(1));
    prompts.texts = QStringList{"Праздники"};
    page->on_actionRenameTab_triggered();
    QCOMPARE(tabs()->tabText(1), QStringLiteral("Праздники"));
    QCOMPARE(sqlite(mainDbFile(), "SELECT name FROM price_types WHERE id>0;"), QStringLiteral("Праздники"));

    // The first deletion is refused and leaves two tabs; the second is agreed to and leaves one.
    prompts.yesNo = {false, true};
    page->on_actionDeletePricesTab_triggered();
    QCOMPARE(tabs()->count(), 2);
    page->on_actionDeletePricesTab_triggered();
    QCOMPARE(tabs()->count(), 1);
    // Deleting a price type marks its row and keeps it in the table.
    QCOMPARE(sqlite(mainDbFile(), "SELECT is_deleted FROM price_types WHERE id>0;"), QStringLiteral("1"));

    // With one tab left, i runs from 1 to 14 and adds fourteen, which makes fifteen. The deleted
    // type still has its row, so the limit counts open tabs and not rows.
    for (int i = tabs()->count(); i < 15; ++i) {
        prompts.texts = QStringList{QStringLiteral("t%1").arg(i)};
        page->on_actionAddPricesTab_triggered();
    }
    QCOMPARE(tabs()->count(), 15);
    prompts.texts = QStringList{"шестнадцатая", "лишняя"};
    page->on_actionAddPricesTab_triggered();
    QCOMPARE(tabs()->count(), 16);
    page->on_actionAddPricesTab_triggered();
    QCOMPARE(tabs()->count(), 16);
    // The second name is still queued, so the page refuses a seventeenth tab before asking for its
    // name.
    QCOMPARE(prompts.texts, QStringList{"лишняя"});
}

void TestTicketSettings::colourAndKioskFlag_clicksInAddedTab()
{
    prompts.texts = QStringList{"Второй"};
    page->on_actionAddPricesTab_triggered();
    tabs()->setCurrentIndex(1);
    auto *view = page->priceTable(1);
    QVERIFY(view);
    // The new price belongs to the price type of the current tab, so the tab has to be selected
    // first.
    QVERIFY(model->addNewPriceItem().isValid());

    prompts.color = QColor(QStringLiteral("#123456"));
    // The signals are emitted by hand, which needs neither a shown table nor cell positions. A
    // single click sets the colour, a double click the remote flag.
    emit view->clicked(model->index(0, model->columnOf("COLOR")));
    emit view->doubleClicked(model->index(0, model->columnOf("REMOTE_AVAIL")));
    QCOMPARE(sqlite(mainDbFile(), "SELECT DISTINCT color||':'||show_remote FROM price_list;"), QStringLiteral("#123456:0"));
    QCOMPARE(model->data(model->index(0, model->columnOf("REMOTE_AVAIL"))).toString(), QStringLiteral("Нет"));

    // Clicks elsewhere change nothing.
    prompts.color = QColor(Qt::red);
    // Red is ready as an answer, so a page that asked for a colour on a click in the price column
    // would store it.
    emit view->clicked(model->index(0, model->columnOf("PRICE")));
    QCOMPARE(sqlite(mainDbFile(), "SELECT DISTINCT color FROM price_list;"), QStringLiteral("#123456"));
}

void TestTicketSettings::removePrices_asksAndRemovesSelectedRows()
{
    for (int i = 0; i < 3; ++i)
        QVERIFY(model->addNewPriceItem().isValid());
    auto *view = page->priceTable(0);
    view->selectionModel()->select(model->index(1, 1), QItemSelectionModel::Select);
    // Two cells of the same row are selected, and the removal must count that row once: three rows
    // become two.
    view->selectionModel()->select(model->index(1, 3), QItemSelectionModel::Select);
    prompts.yesNo = {false};
    page->on_actionRemovePrice_triggered();
    QCOMPARE(model->rowCount(), 3);
    // Select adds to the selection, so this works whether or not the refused removal kept the
    // earlier cells.
    view->selectionModel()->select(model->index(1, 1), QItemSelectionModel::Select);
    prompts.yesNo = {true};
    page->on_actionRemovePrice_triggered();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(prompts.questions, 2);
    // A removed price stays in the table, marked as deleted.
    QCOMPARE(sqlite(mainDbFile(), "SELECT count(*) FROM price_list WHERE is_deleted=1;"), QStringLiteral("1"));
}

void TestTicketSettings::failedWrite_warnsOnPage()
{
    QVERIFY(model->addNewPriceItem().isValid());
    WriteLock lock(mainDbFile());
    // The lock holds the database against writing, so the page gets as far as asking for the name
    // and then fails to store it.
    QVERIFY(lock.acquire());
    prompts.texts = QStringList{"Заблокировано"};
    page->on_actionAddPricesTab_triggered();
    // Released before the checks, which query the same database file.
    lock.release();
    QCOMPARE(prompts.warnings.size(), 1);
    QCOMPARE(tabs()->count(), 1);
    // Only the main type is there: the failed addition left neither a tab nor a row.
    QCOMPARE(sqlite(mainDbFile(), "SELECT count(*) FROM price_types;"), QStringLiteral("1"));
}

void TestTicketSettings::page_showsWholeTexts_data()
{
    TextFit::addFitRows();
}

// The desk's settings page on the smallest screen, built in the language and font in use.
void TestTicketSettings::page_showsWholeTexts()
{
    TextFit::Row row;
    QVERIFY(row.ok());
    // Built here instead of using the members, because init() made those before the row's language
    // and font were set. The model comes first so that it outlives the page.
    PricesModel prices;
    SettingsPage shown;
    shown.setPrompts(&prompts);
    shown.setPricesModel(&prices);
    shown.loadValues();
    const QStringList cut = TextFit::checkForm(&shown, QStringLiteral("SettingsPage"), row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

// The Q_OBJECT class lives in this .cpp, so the moc output has to be included after it; without it
// the program does not link.
QTEST_MAIN(TestTicketSettings)
#include "tst_ticketsettings.moc"
