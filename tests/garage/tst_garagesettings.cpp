// The garage settings page, its two models and the limits dialog, on a real main database.
#include "garagesettingsform.h"
#include "garagetestutil.h"
#include "maindbfixture.h"
#include "reglamentsettingsdialog.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

using namespace GarageTest;

// The tests go from the inside out: first the two models alone, then the limits dialog, then the
// whole page, where an edit must reach the model, the database and the pluginSignal announcement.
// Page tests compare the database through MainDb::sqlite, so they do not depend on what the page
// believes it has stored.
class TestGarageSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void page_showsWholeTexts_data();
    void page_showsWholeTexts();
    void cleanup();

    void reglamentText_data();
    void reglamentText();
    void reglamentModel_setLimitsOnlyForKnownCells();
    void operationsModel_editsAndRows();

    void dialog_showsAndTakesHours_data();
    void dialog_showsAndTakesHours();
    void dialog_cancelKeepsZeros();

    void page_readsOperationsAndSchedule();
    void page_newOperationStoredAndAnnouncedWithItsId();
    void page_removeAsksFirst_data();
    void page_removeAsksFirst();
    void page_scheduleEditStoresTheClickedOperation();
    void page_scheduleEditedShowsWholeLimits_data();
    void page_scheduleEditedShowsWholeLimits();
    void page_modelColumnsOpenNothing();

private:
    // Looks the view up by its object name. A name that matches no child gives null, and the
    // callers use the result unchecked, so renaming a view in the form means changing the names
    // here.
    QTreeView *view(GarageSettingsForm &page, const char *name) { return page.findChild<QTreeView *>(name); }
    QModelIndex cellOf(GarageSettingsForm &page, const QString &model, int opId);
};

// Qt Test calls this before each test function and again for each of its data rows, so no test
// sees another's edits.
void TestGarageSettings::init()
{
    QVERIFY(MainDb::create());
    // Three karts of two distinct models, and limits for just one pair, Sodi with operation 2. The
    // other cells of the schedule therefore start empty, which several tests rely on. INSERT
    // prints nothing, hence the empty expected output.
    QCOMPARE(MainDb::sqlite(QStringLiteral(
                 "INSERT INTO cars (id,num,name) VALUES (3,'3','Sodi'),(4,'4','Sodi'),(5,'12','Birel');"
                 "INSERT INTO service_operations (id,operation_name) VALUES (1,'Масло'),(2,'Цепь');"
                 "INSERT INTO service_reglament (model,operation_id,time_limit,runs_limit,laps_limit) VALUES "
                 "('Sodi',2,5400,0,30);")),
             QString());
}

// Runs after each test and data row, also after a failed one, so the next init() starts without
// the old file.
void TestGarageSettings::cleanup()
{
    QFile::remove(MainDb::file());
}

// Finds a schedule cell by meaning and not by position: the row by scanning for the kart model,
// the column by its key, for example OP_2 for operation 2. Tests stay right when the order of rows
// or columns changes. An unknown kart model gives an invalid index. Fetch the cell again after a
// rebuild, as an older index no longer counts.
QModelIndex TestGarageSettings::cellOf(GarageSettingsForm &page, const QString &model, int opId)
{
    ServiceReglamentModel *m = page.reglamentModel();
    for (int row = 0; row < m->rowCount(); ++row) {
        if (m->items().at(row).carModel == model)
            return m->index(row, m->columnOf(QStringLiteral("OP_%1").arg(opId)));
    }
    return QModelIndex();
}

// Time is given in seconds and shown in hours with one decimal: 5400 / 3600 = 1.5. The text is
// empty only when all three limits are zero; a single one that is set brings out all three, zeros
// included.
void TestGarageSettings::reglamentText_data()
{
    QTest::addColumn<int>("time");
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("laps");
    QTest::addColumn<QString>("text");
    QTest::newRow("no limits") << 0 << 0 << 0 << QString();
    QTest::newRow("hours and laps") << 5400 << 0 << 30 << QStringLiteral("1.5 ч. 0 заезд. 30 кр.");
    QTest::newRow("runs only") << 0 << 7 << 0 << QStringLiteral("0.0 ч. 7 заезд. 0 кр.");
}

void TestGarageSettings::reglamentText()
{
    QFETCH(int, time);
    QFETCH(int, runs);
    QFETCH(int, laps);
    QFETCH(QString, text);
    ServiceReglamentModel::OperationLimits cell{2, QStringLiteral("Цепь"), time, runs, laps};
    QCOMPARE(ServiceReglamentModel::limitsText(cell), text);
}

// Limits for a kart model or an operation that the schedule does not hold must be dropped without
// adding a row or a column.
void TestGarageSettings::reglamentModel_setLimitsOnlyForKnownCells()
{
    ServiceReglamentModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Rows, cells and columns are changed between beginRebuild and endRebuild; the attached tester
    // reports a model that breaks the signalling rules of Qt while this happens.
    model.beginRebuild();
    model.addModel(QStringLiteral("Sodi"));
    model.setOperationCell(2, QStringLiteral("Цепь"));
    // The key OP_2 links this column to the cell of operation 2 set just above. Both have to use
    // the same id.
    model.setOperationColumns({ColumnInfo{QStringLiteral("Цепь"), Qt::AlignCenter, 120, QStringLiteral("OP_2"), -1}});
    model.endRebuild();
    // Birel is no row here and 9 is no operation, so after both calls the only limits cell must
    // still be empty. It is in column 2, behind the two fixed columns.
    model.setLimits(QStringLiteral("Birel"), 2, 10, 10, 10);
    model.setLimits(QStringLiteral("Sodi"), 9, 10, 10, 10);
    QCOMPARE(model.index(0, 2).data().toString(), QString());
    // Both names are known now, so the cell fills: 3600 seconds are 1.0 hours.
    model.setLimits(QStringLiteral("Sodi"), 2, 3600, 2, 3);
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("1.0 ч. 2 заезд. 3 кр."));
    QCOMPARE(model.index(0, 0).data().toInt(), 1);
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("Sodi"));
}

void TestGarageSettings::operationsModel_editsAndRows()
{
    ServiceOperationsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addOperation({1, QStringLiteral("Масло")});
    // The spy is attached after the operation is added, so it counts signals from the edits alone.
    QSignalSpy named(&model, &ServiceOperationsModel::operationNameChanged);
    QVERIFY(model.setData(model.index(0, 1), QStringLiteral("Масло"), Qt::EditRole));
    QCOMPARE(named.size(), 1); // an unchanged name is still committed
    QCOMPARE(named.at(0).at(0).toInt(), 1);
    // The first column is closed in two ways: setData refuses the value, and the flags keep a view
    // from opening an editor.
    QVERIFY(!model.setData(model.index(0, 0), 5, Qt::EditRole));
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);

    // The new row goes to the end, and the returned index is its name cell, ready for editing. It
    // has no stored id until setNewOperationId supplies one, here 7.
    const QModelIndex cell = model.addEmptyOperation();
    QCOMPARE(cell, model.index(1, 1));
    model.setNewOperationId(7);
    QCOMPARE(model.operations().at(1).id, 7);
    model.removeOperation(1);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 0).data().toInt(), 1);
    model.removeOperation(42); // not there: nothing happens
    QCOMPARE(model.rowCount(), 1);
}

// "shown" is the field's text after setTimeLimit, "typed" replaces it unless empty, and "stored"
// is the time limit in seconds after OK. A comma works as the decimal sign: 1,5 h gives 5400. The
// 3000 s row shows that the displayed text is what gets read back: 0.833 h is shown as 0.8, and
// 0.8 * 3600 = 2880, so OK without typing changes the value.
void TestGarageSettings::dialog_showsAndTakesHours_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::newRow("1.5 h") << 5400 << QStringLiteral("1.5") << QString() << 5400;
    QTest::newRow("comma") << 0 << QString() << QStringLiteral("1,5") << 5400;
    QTest::newRow("rounded by the format") << 3000 << QStringLiteral("0.8") << QString() << 2880;
    QTest::newRow("letters") << 0 << QString() << QStringLiteral("abc") << 0;
    QTest::newRow("negative kept") << 0 << QString() << QStringLiteral("-1") << -3600;
}

void TestGarageSettings::dialog_showsAndTakesHours()
{
    QFETCH(int, seconds);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, stored);
    ReglamentSettingsDialog dialog;
    // The line break in the name must come out as a space, because the name is used as the title
    // of a group box.
    dialog.setOperationName(QStringLiteral("Цепь\nи звёзды"));
    dialog.setTimeLimit(seconds);
    // A zero limit is shown as an empty field, and the checks after OK expect that empty field to
    // be read back as 0.
    dialog.setRunsLimit(0);
    dialog.setLapsLimit(30);
    auto *time = dialog.findChild<QLineEdit *>(QStringLiteral("leTime"));
    QCOMPARE(time->text(), shown);
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("leRunsCount"))->text(), QString());
    QCOMPARE(dialog.findChild<QGroupBox *>(QStringLiteral("gbParameterName"))->title(), QStringLiteral("Цепь и звёзды"));
    if (!typed.isEmpty())
        time->setText(typed);
    // Clicking the real button also covers its connection to the slot that reads the fields.
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.timeLimit, stored);
    QCOMPARE(dialog.runsLimit, 0);
    QCOMPARE(dialog.lapsLimit, 30);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
}

// The setters fill only the input fields. The public results get their values on OK, so after
// Cancel they are still zero and the 5400 and 3 passed in must not show up there.
void TestGarageSettings::dialog_cancelKeepsZeros()
{
    ReglamentSettingsDialog dialog;
    dialog.setTimeLimit(5400);
    dialog.setLapsLimit(3);
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.timeLimit + dialog.runsLimit + dialog.lapsLimit, 0);
}

void TestGarageSettings::page_showsWholeTexts_data()
{
    TextFit::addFitRows();
}

// The garage settings page on the smallest screen with its operations and schedule.
void TestGarageSettings::page_showsWholeTexts()
{
    // The row is checked before the page is built, so an unusable one ends the test early.
    TextFit::Row row;
    QVERIFY(row.ok());
    GarageSettingsForm page;
    // The returned list holds the texts that do not fit; an empty list passes, and otherwise the
    // report becomes the failure message.
    const QStringList cut = TextFit::checkForm(&page, QStringLiteral("garagesettingsform"), row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

// Checks what the constructor alone loads, with no call to reload. Column 3 is operation 2, since
// the two fixed columns and operation 1 come before it.
void TestGarageSettings::page_readsOperationsAndSchedule()
{
    GarageSettingsForm page;
    QAbstractItemModelTester tester(page.reglamentModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(page.operationsModel()->rowCount(), 2);
    QCOMPARE(page.reglamentModel()->rowCount(), 2); // two distinct models
    QCOMPARE(page.reglamentModel()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Цепь"));
    QCOMPARE(cellOf(page, QStringLiteral("Sodi"), 2).data().toString(), QStringLiteral("1.5 ч. 0 заезд. 30 кр."));
    QCOMPARE(cellOf(page, QStringLiteral("Birel"), 2).data().toString(), QString());
    page.resize(465, 425);
    saveScreenshot(&page, QStringLiteral("garagesettingsform"));
}

// Follows a new operation through its two stages: the action only adds an unnamed row, and
// committing a name stores it, fetches its id and announces the list.
void TestGarageSettings::page_newOperationStoredAndAnnouncedWithItsId()
{
    GarageSettingsForm page;
    QSignalSpy sent(&page, &GarageSettingsForm::pluginSignal);
    page.findChild<QAction *>(QStringLiteral("actionAddOperation"))->trigger();
    QTreeView *ops = view(page, "tvServiceOperations");
    // The action must leave the new name cell current, because the next edit is made through
    // currentIndex().
    QCOMPARE(ops->currentIndex(), page.operationsModel()->index(2, 1));
    // An operation nobody has named yet is announced to nobody.
    QVERIFY(sent.isEmpty());
    // Setting the name through the model takes the same path as an edit in the view: the model
    // signals the change and the page stores it.
    page.operationsModel()->setData(ops->currentIndex(), QStringLiteral("Тормоза"), Qt::EditRole);

    // Ids 1 and 2 are seeded, so the database hands out 3, and the announcement below must carry
    // that same id.
    const QString newId = MainDb::sqlite(QStringLiteral("SELECT id FROM service_operations WHERE operation_name='Тормоза';"));
    QCOMPARE(newId, QStringLiteral("3"));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(0).toString(), QStringLiteral("garage_settings"));
    QCOMPARE(sent.at(0).at(1).toString(), QStringLiteral("service_ops_changed"));
    const QJsonArray list = sent.at(0).at(2).toJsonObject().value(QStringLiteral("opsList")).toArray();
    // The announcement holds the full list of operations and not just the new one.
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(2).toObject(), (QJsonObject{{"id", 3}, {"opName", "Тормоза"}}));
    // The schedule got its column.
    QVERIFY(cellOf(page, QStringLiteral("Sodi"), 3).isValid());

    // Renaming keeps the id.
    page.operationsModel()->setData(page.operationsModel()->index(0, 1), QStringLiteral("Масло и фильтр"), Qt::EditRole);
    // The row with id 1 must be updated in place, since schedule rows refer to an operation by its
    // id. The column header has to follow the new name as well.
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT id||'|'||operation_name FROM service_operations WHERE id=1;")),
             QStringLiteral("1|Масло и фильтр"));
    QCOMPARE(page.reglamentModel()->headerData(page.reglamentModel()->columnOf(QStringLiteral("OP_1")), Qt::Horizontal)
                 .toString(),
             QStringLiteral("Масло и фильтр"));
}

void TestGarageSettings::page_removeAsksFirst_data()
{
    QTest::addColumn<bool>("answerYes");
    QTest::newRow("Да") << true;
    QTest::newRow("Нет") << false;
}

void TestGarageSettings::page_removeAsksFirst()
{
    QFETCH(bool, answerYes);
    GarageSettingsForm page;
    int asked = 0;
    // The page asks through this replaceable function, so the test can answer and count the
    // questions without a message box blocking it.
    page.confirmRemoval = [&](QWidget *) {
        ++asked;
        return answerYes;
    };
    QSignalSpy sent(&page, &GarageSettingsForm::pluginSignal);
    auto *remove = page.findChild<QAction *>(QStringLiteral("actionRemoveOperation"));
    remove->trigger(); // no current row: nothing asked
    QCOMPARE(asked, 0);

    // Row 1 is operation 2. With "Да" the database row and the model row both go and one
    // announcement is sent; with "Нет" nothing changes and nothing is sent.
    view(page, "tvServiceOperations")->setCurrentIndex(page.operationsModel()->index(1, 1));
    remove->trigger();
    QCOMPARE(asked, 1);
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT count(*) FROM service_operations WHERE id=2;")),
             answerYes ? QStringLiteral("0") : QStringLiteral("1"));
    QCOMPARE(page.operationsModel()->rowCount(), answerYes ? 1 : 2);
    QCOMPARE(sent.size(), answerYes ? 1 : 0);
    // After the removal the announced list must hold operation 1 alone.
    if (answerYes)
        QCOMPARE(sent.at(0).at(2).toJsonObject().value(QStringLiteral("opsList")).toArray(),
                 (QJsonArray{QJsonObject{{"id", 1}, {"opName", "Масло"}}}));
}

void TestGarageSettings::page_scheduleEditStoresTheClickedOperation()
{
    GarageSettingsForm page;
    // An operation not stored yet sorts first by id; it must not shift the cells.
    page.findChild<QAction *>(QStringLiteral("actionAddOperation"))->trigger();
    // The reload builds the schedule while the unnamed operation is present. The cell is looked up
    // only afterwards, because a rebuild makes earlier indexes useless.
    page.reloadReglamentModel();
    const QModelIndex cell = cellOf(page, QStringLiteral("Birel"), 1);
    QVERIFY(cell.isValid());

    // Must be armed before the double click: the dialog runs modally inside that call, so later
    // lines are not reached until it closes.
    whenModal([](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("leTime"))->setText(QStringLiteral("2"));
        dialog->findChild<QLineEdit *>(QStringLiteral("leLapsCount"))->setText(QStringLiteral("40"));
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    // Emits the view's own signal with the wanted cell, which avoids depending on scroll position
    // or column widths. Birel had no schedule row, so this edit must create one: 2 hours become
    // 7200 seconds, and the untouched runs field gives 0.
    QMetaObject::invokeMethod(view(page, "tvServiceReglament"), "doubleClicked", Q_ARG(QModelIndex, cell));
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT model||'|'||operation_id||'|'||time_limit||'|'||runs_limit||'|'||"
                                           "laps_limit FROM service_reglament WHERE model='Birel';")),
             QStringLiteral("Birel|1|7200|0|40"));
    // The index from before the edit still works, so the change must update the cell in place and
    // not rebuild the model.
    QCOMPARE(cell.data().toString(), QStringLiteral("2.0 ч. 0 заезд. 40 кр."));

    // Cancel stores nothing.
    whenModal([](QDialog *dialog) { dialog->reject(); });
    QMetaObject::invokeMethod(view(page, "tvServiceReglament"), "doubleClicked",
                              Q_ARG(QModelIndex, cellOf(page, QStringLiteral("Sodi"), 1)));
    // The one row left is the seeded one for operation 2; a cancelled edit of operation 1 must not
    // add a second.
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT count(*) FROM service_reglament WHERE model='Sodi';")),
             QStringLiteral("1"));
}

void TestGarageSettings::page_scheduleEditedShowsWholeLimits_data()
{
    TextFit::addFitRows();
}

// Limits given in the schedule of the page in sight, through its dialog, to an operation that had
// none: every cell's limits whole on the smallest screen.
void TestGarageSettings::page_scheduleEditedShowsWholeLimits()
{
    TextFit::Row row;
    QVERIFY(row.ok());
    GarageSettingsForm page;
    // The page has to fit before the edit, so that a text cut afterwards can be put down to the
    // new limits.
    QVERIFY(TextFit::checkForm(&page, QStringLiteral("garagesettingsform"), row).isEmpty());
    // Operation 1 has no limits for either kart model, so both cells go from empty to a long text
    // such as "0.0 ч. 2 заезд. 250 кр.", and the column must make room for it.
    for (const QString &model : {QStringLiteral("Sodi"), QStringLiteral("Birel")}) {
        whenModal([](QDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("leRunsCount"))->setText(QStringLiteral("2"));
            dialog->findChild<QLineEdit *>(QStringLiteral("leLapsCount"))->setText(QStringLiteral("250"));
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        QMetaObject::invokeMethod(view(page, "tvServiceReglament"), "doubleClicked", Q_ARG(QModelIndex, cellOf(page, model, 1)));
    }
    // Guards the check below: with empty cells there would be nothing to cut and the test would
    // pass without proving anything.
    QVERIFY(!cellOf(page, QStringLiteral("Sodi"), 1).data().toString().isEmpty());
    // The layout has to come to rest before texts are measured, or old column widths would be
    // judged.
    TextFit::settle();
    const QStringList cut = TextFit::cutTexts(&page);
    TextFit::saveScreenshot(&page, TextFit::pictureName(QStringLiteral("garagesettingsform-limits"), row.language, row.fontSize));
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

void TestGarageSettings::page_modelColumnsOpenNothing()
{
    GarageSettingsForm page;
    bool opened = false;
    // The watcher would reject a dialog if one appeared, so a failure here is reported by the flag
    // and does not leave the test hanging in a modal loop.
    QTimer *watch = whenModal([&](QDialog *dialog) {
        opened = true;
        dialog->reject();
    });
    ServiceReglamentModel *m = page.reglamentModel();
    QMetaObject::invokeMethod(view(page, "tvServiceReglament"), "doubleClicked", Q_ARG(QModelIndex, m->index(0, 0)));
    QMetaObject::invokeMethod(view(page, "tvServiceReglament"), "doubleClicked", Q_ARG(QModelIndex, m->index(0, 1)));
    // Gives a dialog opened through the event queue the chance to appear before the flag is read.
    QCoreApplication::processEvents();
    // No dialog is expected, so the watcher is still waiting. It must be deleted here because its
    // function refers to the local flag and could otherwise run during a later test.
    delete watch;
    QVERIFY(!opened);
    QVERIFY(!QApplication::activeModalWidget());
}

// These tests create real widgets in their own process, so they need the full QApplication that
// QTEST_MAIN sets up when widgets are in use.
QTEST_MAIN(TestGarageSettings)
#include "tst_garagesettings.moc"
