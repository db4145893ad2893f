// The starting-grid builder offscreen: source runs and result types, picking competitors, the
// grid's editing, the kart draw, team pilots, the accepted seats and the print request.
#include "startinggridform.h"
#include "kartsgridwidget.h"
#include "modalwatch.h"
#include "textfit.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QtTest>

#include <functional>

using TestSupport::onNextModal;

namespace {

// A teamId of -1 marks an entry without a team; the team test writes its objects out by hand
// instead. Optional keys such as clientId, transponderId or addGroup are inserted by the test that
// needs them, so by default they are absent rather than empty.
QJsonObject racer(int id, const QString &num, const QString &name)
{
    return {{"competitorId", id}, {"teamId", -1}, {"num", num}, {"name", name}};
}

// The order of ids is the finishing order, since each value comes from the index. lapResults({2,
// 1}) gives competitor 2 a best lap of 60000, place 1 and 10 points, and competitor 1 gets 60001,
// place 2 and 9 points. An empty list gives an empty array.
QJsonArray lapResults(const QList<int> &ids)
{
    QJsonArray rows;
    for (int i = 0; i < ids.size(); ++i)
        rows.append(QJsonObject{{"competitorId", ids.at(i)}, {"num", QString::number(ids.at(i))},
                                {"name", QStringLiteral("R%1").arg(ids.at(i))}, {"bestLapTime", 60000 + i},
                                {"racePos", i + 1}, {"qualPos", i + 1}, {"points", 10 - i}, {"carId", -1}});
    return rows;
}

// Each refill of the results list ends with one re-sort, which is one layout change.
struct RefillCounter
{
    // The spies connect here, so changes made to the model before the counter is built are not
    // counted. A test that prepares the model first has to create its counter afterwards.
    explicit RefillCounter(QAbstractItemModel *model)
        : resets(model, &QAbstractItemModel::modelReset), layouts(model, &QAbstractItemModel::layoutChanged)
    {
    }
    // One refill is taken as two signals, a reset and the layout change of the re-sort, hence the
    // halving: 2 resets and 2 layout changes give 2. The division is on integers, so a single
    // extra signal is rounded away; an extra full refill is what raises the count.
    int count() const { return (resets.size() + layouts.size()) / 2; }
    void clear()
    {
        resets.clear();
        layouts.clear();
    }
    QSignalSpy resets;
    QSignalSpy layouts;
};

} // namespace

// Each test builds its own form, so no state passes from one to the next. Widgets are reached by
// object name and the models and menus directly as members of the form. findChild returns null for
// an unknown name, so renaming a widget in the form makes these tests dereference a null pointer
// instead of failing a compare.
class TestStartingGridForm : public QObject
{
    Q_OBJECT
private slots:
    void layout_namesTextsAndMenus();
    // Qt Test pairs this slot with the test of the same name without "_data" and runs that test
    // once for each row added here. Renaming one without the other breaks the pairing.
    void layout_showsWholeTexts_data();
    void layout_showsWholeTexts();
    void sourceRuns_oneTypeAndPreselectedResult();
    void sourceRuns_filterKeepsHiddenItemsOwned();
    void selectByScheme_checksAndSelectsRows();
    void accept_seatsInGridOrder();
    void accept_teamPlaceWithChosenPilot();
    void randomKarts_competitorsFirstOwnTransponderSkipped();
    void insertEmptyAndMoveUp();
    void removeFromGrid_freesKart();
    void print_gridObjects();

private:
    static QTreeView *grid(StartingGridForm &f) { return f.findChild<QTreeView *>("lvGrid"); }
    // Fills the grid through the buttons, as a user would. Index 3 is "Список регистрации", which
    // lists the added racers without needing a source run, so the racers must be added before this
    // call. The new places go after those already in the grid: an empty place inserted beforehand
    // stays first.
    static void putRegistrationList(StartingGridForm &f)
    {
        f.findChild<QComboBox *>("cbResultType")->setCurrentIndex(3);
        f.findChild<QPushButton *>("pbSelectAllCompetitors")->click();
        f.findChild<QPushButton *>("pbPutToGrid")->click();
    }
    // Emits the view's own signal in place of a right click, so the form's handler runs inside
    // this call. The position is taken from visualRect, so the tests that call this show the form
    // and wait for it first, to have the rows laid out.
    static void contextMenuAt(StartingGridForm &f, int row)
    {
        QTreeView *view = grid(f);
        const QPoint pos = row < 0 ? QPoint(5, view->viewport()->height() - 2)
                                   : view->visualRect(f.gridModel.index(row, 0)).center();
        emit view->customContextMenuRequested(pos);
        // Closes the popup so that it does not stay open over the next steps. The actions stay in
        // the menu and can still be read and triggered after it is hidden.
        f.gridMenu.hide();
    }
};

void TestStartingGridForm::layout_namesTextsAndMenus()
{
    StartingGridForm f;
    QCOMPARE(f.objectName(), QStringLiteral("StartingGridForm"));
    QCOMPARE(f.size(), QSize(1023, 554));
    QVERIFY(!(f.windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    QStringList types;
    for (int i = 0; i < f.findChild<QComboBox *>("cbRunTypeFilter")->count(); ++i)
        types << f.findChild<QComboBox *>("cbRunTypeFilter")->itemText(i);
    // The order matters as much as the texts: the filter test picks entries by index, 0 for all
    // runs, 1 for practice and 3 for races.
    QCOMPARE(types, (QStringList{"Все", "Тренировка", "Квалификация", "Гонка"}));
    QStringList results;
    for (int i = 0; i < f.findChild<QComboBox *>("cbResultType")->count(); ++i)
        results << f.findChild<QComboBox *>("cbResultType")->itemText(i);
    // Other tests rely on these positions too: 0 is the best lap, 1 the points sum, 2 the points
    // maximum, 3 the registration list and 4 the finishing place. A new entry in the middle would
    // shift the indexes they set and compare.
    QCOMPARE(results, (QStringList{"Лучший круг", "Сумма очков", "Максимум очков", "Список регистрации",
                                   "Позиция на финише"}));
    QStringList menu;
    for (QAction *a : f.gridMenu.actions())
        menu << a->text();
    // These five are the entries before any context menu was asked for. The pilot submenu is added
    // on request, which is why the team test counts six.
    QCOMPARE(menu, (QStringList{"Освободить карт", "Освободить место", "Реверс", "Вставить пустые места...",
                                "Жеребьевка картов"}));
    QCOMPARE(f.findChild<QTreeView *>("lvResults")->actions().size(), 3);
    QCOMPARE(f.findChild<KartsGridWidget *>("kgwKarts")->actions().first()->text(), QStringLiteral("Выбрать машины"));
    QCOMPARE(grid(f)->model(), &f.gridModel);
    QCOMPARE(grid(f)->defaultDropAction(), Qt::CopyAction);
    QVERIFY(grid(f)->acceptDrops());
    QCOMPARE(f.findChild<QPushButton *>("pbPutToGrid")->toolTip(), QStringLiteral("Добавить в стартовый список"));
    f.setRunName("Финал");
    QCOMPARE(f.windowTitle(), QStringLiteral("Стартовая ведомость для Финал"));

    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // Saving a pixmap does not create missing folders, so the path is made first. RACE_BUILD_DIR
    // has to be a string literal from the build, because it is joined to the rest of the path at
    // compile time.
    QDir().mkpath(QStringLiteral(RACE_BUILD_DIR "/screenshots"));
    QVERIFY(f.grab().save(QStringLiteral(RACE_BUILD_DIR "/screenshots/startinggridform.png")));
}

void TestStartingGridForm::layout_showsWholeTexts_data()
{
    TextFit::addFitRows();
}

// The starting grid form on the smallest screen: every label, button and column title whole, and
// the race's racers in the results list with their names whole (wrapped where long), the columns
// no racer fills giving their room to the names.
void TestStartingGridForm::layout_showsWholeTexts()
{
    TextFit::Row row;
    QVERIFY(row.ok());
    StartingGridForm f;
    f.setRunName(QStringLiteral("Финал A"));
    // Two long double-barrelled names, one Cyrillic and one Latin, force wrapping, and two short
    // ones show that ordinary rows fit as well.
    const QStringList names{QStringLiteral("Константинопольский-Щербаковский Александр"),
                            QStringLiteral("Featherstonehaugh-Cholmondeley Alexandra"), QStringLiteral("Константин Мещеряков"),
                            QStringLiteral("Иван Петров")};
    for (int i = 0; i < names.size(); ++i)
        f.addRacer(racer(i + 1, QString::number(101 + i), names.at(i)));
    // The registration list needs no source run, so each added racer gives one row, which the row
    // count below confirms before any text is measured.
    f.findChild<QComboBox *>("cbResultType")->setCurrentIndex(3);
    auto *results = f.findChild<QTreeView *>("lvResults");
    QCOMPARE(results->model()->rowCount(), names.size());
    auto *karts = f.findChild<KartsGridWidget *>("kgwKarts");
    for (int i = 0; i < 3; ++i)
        karts->addKart({{"carId", i + 1}, {"num", QString::number(101 + i)}, {"model", "Sodi RT8 390"}});
    const QStringList cut = TextFit::checkForm(&f, QStringLiteral("startinggridform"), row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
    // Each kart's number whole inside its cell, above its model.
    const QList<TextFit::PaintedText> painted = TextFit::paintedTexts(karts);
    // The painted pieces carry no kart id, so they are matched to a kart by text and place. The
    // number is recognised by its exact text, which works because the three numbers differ.
    for (const KartItem &kart : karts->karts()) {
        QRectF number;
        QRectF model;
        for (const TextFit::PaintedText &t : painted) {
            // All karts share one model name, so a model piece is also matched by height: the test
            // point takes its x from the cell's centre and its y from the text, so karts in the
            // same row match each other's pieces, which does no harm to a check of heights. A
            // wrapped name is painted in pieces, and those that begin the name count, such as
            // "Sodi RT8". Blank pieces are excluded because an empty string is a prefix of any
            // text.
            if (t.text == kart.num)
                number = t.rect;
            else if (QStringLiteral("Sodi RT8 390").startsWith(t.text.trimmed()) && !t.text.trimmed().isEmpty()
                     && QRectF(kart.rect).contains(QPointF(QRectF(kart.rect).center().x(), t.rect.center().y())))
                model = model.isNull() ? t.rect : model.united(t.rect);
        }
        // A rectangle still null here means that the number was never painted as one whole text,
        // for example because it was elided.
        QVERIFY2(!number.isNull(), qPrintable(kart.num));
        // The tolerance is half a pixel on each side. QRect's bottom() and right() lie one less
        // than the real edge, hence 1.5 there: a cell with top 0 and height 40 has bottom() 39,
        // its edge is at 40, and text down to 40.5 passes.
        QVERIFY2(number.top() >= kart.rect.top() - 0.5 && number.bottom() <= kart.rect.bottom() + 1.5
                     && number.left() >= kart.rect.left() - 0.5 && number.right() <= kart.rect.right() + 1.5,
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 outside its cell").arg(kart.num).arg(number.left()).arg(number.top())
                                .arg(number.width()).arg(number.height())));
        // A model that was not matched is let through, as this check is about overlap alone.
        // Rectangles that do not meet intersect to a null one of height 0; one pixel of shared
        // height is allowed.
        QVERIFY2(model.isNull() || number.intersected(model).height() <= 1,
                 qPrintable(kart.num + QStringLiteral(": runs into its model")));
    }
}

// Walks through the rule that the checked runs are all of one type: the first check disables runs
// of other types and preselects a result type, and removing the last check enables everything
// again. The steps build on each other, so their order can't be changed freely.
void TestStartingGridForm::sourceRuns_oneTypeAndPreselectedResult()
{
    StartingGridForm f;
    f.addRacer(racer(1, "1", "R1"));
    f.addRacer(racer(2, "2", "R2"));
    // The first argument comes back from the item under UserRole + 1 and the last under UserRole +
    // 2. The last is also what sourceRunNames holds, so "К1" is expected there and not the item's
    // text "Q1".
    f.addSourceRun(0, "Q1", "qualify", lapResults({1, 2}), 1, "К1");
    f.addSourceRun(1, "Q2", "qualify", lapResults({2, 1}), 1, "К2");
    f.addSourceRun(2, "R1", "race", lapResults({1}), 2, "Г1");
    auto *runs = f.findChild<QListWidget *>("lwSourceRuns");
    auto *type = f.findChild<QComboBox *>("cbResultType");
    QCOMPARE(runs->count(), 3);
    QCOMPARE(runs->item(0)->data(Qt::UserRole + 1).toInt(), 0);
    QCOMPARE(runs->item(2)->data(Qt::UserRole + 2).toString(), QStringLiteral("Г1"));
    // Starts from an index that neither run type preselects, so the move to 0 below is a visible
    // change. It is set before the counter exists, so its own refill is not counted.
    type->setCurrentIndex(2);
    RefillCounter refills(&f.resultsModel);

    // This one check also changes the result type and the flags of the race run, and those changes
    // can send signals of their own. The single refill expected here shows that they don't each
    // fill the list again.
    runs->item(0)->setCheckState(Qt::Checked);
    QCOMPARE(refills.count(), 1);
    QCOMPARE(type->currentIndex(), 0);
    QCOMPARE(runs->item(2)->checkState(), Qt::Unchecked);
    QVERIFY(!(runs->item(2)->flags() & Qt::ItemIsEnabled));
    QVERIFY(runs->item(1)->flags() & Qt::ItemIsEnabled);
    QCOMPARE(f.resultsModel.sourceRunNames, QStringList{"К1"});
    QCOMPARE(f.resultsModel.rowCount(), 2);

    refills.clear();
    // A second run of the same type joins the first, and the names follow the list order. The
    // preselected type stays at 0.
    runs->item(1)->setCheckState(Qt::Checked);
    QCOMPARE(refills.count(), 1);
    QCOMPARE(type->currentIndex(), 0);
    QCOMPARE(f.resultsModel.sourceRunNames, (QStringList{"К1", "К2"}));

    refills.clear();
    // Each uncheck is a change of its own, so two refills are expected. The race run is enabled
    // again once no qualifying run is checked.
    runs->item(0)->setCheckState(Qt::Unchecked);
    runs->item(1)->setCheckState(Qt::Unchecked);
    QCOMPARE(refills.count(), 2);
    QVERIFY(runs->item(2)->flags() & Qt::ItemIsEnabled);

    refills.clear();
    // A race preselects index 1, the points sum, where qualifying preselected 0. The lock now
    // works the other way round, with the qualifying runs disabled.
    runs->item(2)->setCheckState(Qt::Checked);
    QCOMPARE(refills.count(), 1);
    QCOMPARE(type->currentIndex(), 1);
    QVERIFY(!(runs->item(0)->flags() & Qt::ItemIsEnabled));

    // "Выбрать все" checks only the runs still enabled: the race run's type.
    f.findChild<QPushButton *>("pbSelectAllRuns")->click();
    QCOMPARE(runs->item(0)->checkState(), Qt::Unchecked);
    f.findChild<QPushButton *>("pbResetRunsSelection")->click();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(runs->item(i)->checkState(), Qt::Unchecked);
        QVERIFY(runs->item(i)->flags() & Qt::ItemIsEnabled);
    }
    // With nothing checked, all three runs are enabled, and the outcome is as if the first run in
    // the list set the type: both qualifying runs are checked and the race is left out.
    f.findChild<QPushButton *>("pbSelectAllRuns")->click();
    QCOMPARE(runs->item(0)->checkState(), Qt::Checked);
    QCOMPARE(runs->item(1)->checkState(), Qt::Checked);
    QCOMPARE(runs->item(2)->checkState(), Qt::Unchecked);
}

// The run type filter takes items out of the list widget and later puts them back with their check
// state kept. While hidden, a checked run still blocks the other types but gives no results.
void TestStartingGridForm::sourceRuns_filterKeepsHiddenItemsOwned()
{
    // The hidden items belong to the form; under the sanitizer build a leak would show here.
    auto *f = new StartingGridForm;
    f->addSourceRun(0, "Q1", "qualify", lapResults({1}), 1, "К1");
    f->addSourceRun(1, "R1", "race", lapResults({1}), 1, "Г1");
    f->addSourceRun(2, "T1", "practice", lapResults({1}), 1, "Т1");
    auto *runs = f->findChild<QListWidget *>("lwSourceRuns");
    runs->item(0)->setCheckState(Qt::Checked);
    auto *filter = f->findChild<QComboBox *>("cbRunTypeFilter");
    // Index 3 leaves the race run alone in the list. It stays disabled because the hidden "Q1" is
    // still checked.
    filter->setCurrentIndex(3);
    QCOMPARE(runs->count(), 1);
    QCOMPARE(runs->item(0)->text(), QStringLiteral("R1"));
    QVERIFY(!(runs->item(0)->flags() & Qt::ItemIsEnabled));
    // A refill now uses no run at all.
    f->findChild<QComboBox *>("cbResultType")->setCurrentIndex(4);
    QCOMPARE(f->resultsModel.sourceRunNames, QStringList());
    filter->setCurrentIndex(0);
    QCOMPARE(runs->count(), 3);
    QCOMPARE(runs->item(0)->checkState(), Qt::Checked);
    // Leaves two of the three items out of the list when the form is deleted, so the destructor
    // has hidden items to free.
    filter->setCurrentIndex(1);
    QCOMPARE(runs->count(), 1);
    delete f;
}

// Start 3, count 2 and step 4 mean positions 3 and 7, counted from one, which are rows 2 and 6 of
// the model. Nine racers leave room for both.
void TestStartingGridForm::selectByScheme_checksAndSelectsRows()
{
    StartingGridForm f;
    for (int i = 1; i <= 9; ++i)
        f.addRacer(racer(i, QString::number(i), QStringLiteral("R%1").arg(i)));
    f.findChild<QComboBox *>("cbResultType")->setCurrentIndex(3);
    QCOMPARE(f.resultsModel.rowCount(), 9);
    // The handler has to be registered before the action is triggered, because a modal dialog
    // holds trigger() until it is closed.
    onNextModal([](QWidget *w) {
        w->findChild<QSpinBox *>("sbStartPosition")->setValue(3);
        w->findChild<QSpinBox *>("sbCount")->setValue(2);
        w->findChild<QSpinBox *>("sbStep")->setValue(4);
        w->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    f.findChild<QAction *>("actionSelectN")->trigger();
    // The check mark lives in the model and the selection in the view, so the two can drift apart.
    // Both are read and must name the same rows.
    QList<int> checked;
    for (int r = 0; r < 9; ++r)
        if (f.resultsModel.rows.at(r).checkState == Qt::Checked)
            checked << r;
    QCOMPARE(checked, (QList<int>{2, 6}));
    QList<int> selected;
    for (const QModelIndex &i : f.findChild<QTreeView *>("lvResults")->selectionModel()->selectedRows(0))
        selected << i.row();
    // selectedRows promises no order, so the rows are sorted before the compare.
    std::sort(selected.begin(), selected.end());
    QCOMPARE(selected, (QList<int>{2, 6}));

    // ">>" twice with the same competitors puts them in once.
    f.findChild<QPushButton *>("pbPutToGrid")->click();
    f.findChild<QPushButton *>("pbPutToGrid")->click();
    QCOMPARE(f.gridModel.places.size(), 2);
}

// The seats come out in grid order with startPos counted from one: the empty place gets 1, A gets
// 2 and B gets 3.
void TestStartingGridForm::accept_seatsInGridOrder()
{
    StartingGridForm f;
    QJsonObject a = racer(1, "11", "A");
    a.insert("clientId", 501);
    QJsonObject b = racer(2, "12", "B");
    b.insert("transponderId", 2002);
    f.addRacer(a);
    f.addRacer(b);
    // Row -1 means the end of the grid. The grid is still empty here, so the place becomes the
    // first one and the racers follow it.
    f.gridModel.insertEmptyPlaces(-1, 1);
    putRegistrationList(f);
    QCOMPARE(f.gridModel.places.size(), 3);
    f.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(f.result(), int(QDialog::Accepted));
    QCOMPARE(f.seats.size(), 3);
    // An empty place still yields a seat, so the start positions behind it keep their gap. Its ids
    // are -1, while the name and client keys are missing altogether; a reader has to test for the
    // key.
    const QJsonObject empty = f.seats.at(0).toObject();
    QCOMPARE(empty.value("competitorId").toInt(), -1);
    QCOMPARE(empty.value("srcCompetitorId").toInt(), -1);
    QVERIFY(!empty.contains("name"));
    QVERIFY(!empty.contains("clientId"));
    QCOMPARE(empty.value("startPos").toInt(), 1);
    const QJsonObject first = f.seats.at(1).toObject();
    QCOMPARE(first.value("competitorId").toInt(), 1);
    QCOMPARE(first.value("name").toString(), QStringLiteral("A"));
    QCOMPARE(first.value("srcName").toString(), QStringLiteral("A"));
    QCOMPARE(first.value("clientId").toInt(), 501);
    QCOMPARE(first.value("carId").toInt(), -1);
    QCOMPARE(first.value("startPos").toInt(), 2);
    // The racer was added with a teamId of -1, yet the seat has neither a team nor a pilot key.
    // Team seats do carry pilotId, even when it is -1.
    QVERIFY(!first.contains("pilotId"));
    QVERIFY(!first.contains("teamId"));
    const QJsonObject second = f.seats.at(2).toObject();
    // A racer's own transponder is used for the seat although no kart is assigned, and it is
    // repeated under the source key.
    QCOMPARE(second.value("transponderId").toInt(), 2002);
    QCOMPARE(second.value("srcTransponderId").toInt(), 2002);
    QCOMPARE(second.value("num").toString(), QStringLiteral("12"));
    QCOMPARE(second.value("startPos").toInt(), 3);
}

// A team holds just the ids of its pilots; names and client ids come from the racers map. The test
// follows that lookup from the menu to the accepted seat.
void TestStartingGridForm::accept_teamPlaceWithChosenPilot()
{
    StartingGridForm f;
    f.addRacer({{"teamId", 1000001}, {"competitorId", 1000001}, {"name", "Синие"}, {"num", "7"},
                {"clientId", 99}, {"pilotsList", QJsonArray{12, 15}}});
    f.addRacer({{"teamId", 1000002}, {"competitorId", 1000002}, {"name", "Красные"}, {"num", "8"},
                {"pilotsList", QJsonArray{16}}});
    QMap<int, QJsonObject> racers;
    // Pilot 16 of the second team is left out of the map on purpose, so the menu has to show
    // "UNKNOWN" for that team.
    racers.insert(12, QJsonObject{{"competitorId", 12}, {"name", "Иванов"}, {"clientId", 4700}});
    racers.insert(15, QJsonObject{{"competitorId", 15}, {"name", "Петров"}, {"clientId", 4711}});
    f.setRacersMap(racers);
    putRegistrationList(f);
    QCOMPARE(f.gridModel.places.size(), 2);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));

    // Two places selected: no pilot entry.
    grid(f)->selectAll();
    contextMenuAt(f, 0);
    QVERIFY(!f.pilotMenuAction);
    grid(f)->clearSelection();
    grid(f)->setCurrentIndex(f.gridModel.index(1, 0));
    grid(f)->selectionModel()->select(f.gridModel.index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    contextMenuAt(f, 1);
    QVERIFY(f.pilotMenuAction);
    QCOMPARE(f.pilotMenuAction->text(), QStringLiteral("Пилот"));
    QStringList pilots;
    for (QAction *a : f.pilotMenu.actions())
        pilots << a->text();
    QCOMPARE(pilots, QStringList{"UNKNOWN"});

    // The team is found by its id, and with two places 1 - blue is the other team's row.
    const int blue = f.gridModel.places.at(0).id == 1000001 ? 0 : 1;
    grid(f)->setCurrentIndex(f.gridModel.index(blue, 0));
    grid(f)->selectionModel()->select(f.gridModel.index(blue, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    contextMenuAt(f, blue);
    pilots.clear();
    for (QAction *a : f.pilotMenu.actions())
        pilots << a->text();
    QCOMPARE(pilots, (QStringList{"Иванов", "Петров"}));
    // Five fixed entries plus the pilot submenu. The menu was already opened once with that
    // submenu, so six also shows that reopening does not add a second one.
    QCOMPARE(f.gridMenu.actions().size(), 6);
    // The entries follow the order of pilotsList, {12, 15}, so index 1 is pilot 15.
    f.pilotMenu.actions().at(1)->trigger();

    f.accept();
    const QJsonObject seat = f.seats.at(blue).toObject();
    QCOMPARE(seat.value("competitorId").toInt(), 1000001);
    QCOMPARE(seat.value("pilotId").toInt(), 15);
    QCOMPARE(seat.value("srcPilotId").toInt(), 15);
    // The chosen pilot's client, 4711, replaces the team's own 99, while the competitor id and the
    // name stay those of the team.
    QCOMPARE(seat.value("clientId").toInt(), 4711);
    QCOMPARE(seat.value("srcClientId").toInt(), 4711);
    QCOMPARE(seat.value("name").toString(), QStringLiteral("Синие"));
    // The other team has no pilot chosen: -1, and no client.
    const QJsonObject other = f.seats.at(1 - blue).toObject();
    QCOMPARE(other.value("pilotId").toInt(), -1);
    QVERIFY(!other.contains("clientId"));
}

// Three places face three karts: a racer without a transponder, a racer with his own, and an empty
// place. The draw gives karts to the first and the last and passes over the second, so one kart
// stays free.
void TestStartingGridForm::randomKarts_competitorsFirstOwnTransponderSkipped()
{
    StartingGridForm f;
    f.addRacer(racer(1, "1", "Один"));
    QJsonObject own = racer(2, "2", "Два");
    own.insert("transponderId", 2002);
    f.addRacer(own);
    putRegistrationList(f);
    // Added after the racers this time, so the empty place is row 2 and the racers hold rows 0 and
    // 1. The row arithmetic below depends on that.
    f.gridModel.insertEmptyPlaces(-1, 1);
    auto *karts = f.findChild<KartsGridWidget *>("kgwKarts");
    for (int id : {31, 32, 33})
        karts->addKart({{"carId", id}, {"num", QString::number(id)}, {"transponderId", 9000 + id}});
    QCOMPARE(f.gridModel.places.size(), 3);

    f.findChild<QAction *>("actionRandomKarts")->trigger();
    const QList<GridPlace> &places = f.gridModel.places;
    const int own2 = places.at(0).id == 2 ? 0 : 1;
    // The draw is random, so no particular kart is expected: the checks ask for some kart in both
    // places and for two different ones.
    QVERIFY(places.at(1 - own2).carId != -1);
    QCOMPARE(places.at(own2).carId, -1);
    QCOMPARE(places.at(own2).transponderId, 2002);
    QVERIFY(places.at(2).carId != -1);
    QVERIFY(places.at(2).carId != places.at(1 - own2).carId);
    int busy = 0;
    // Compares the flag of each kart with the grid, in both directions: a drawn kart must be busy
    // and an undrawn one must not.
    for (const KartItem &k : karts->karts()) {
        const bool drawn = k.carId == places.at(1 - own2).carId || k.carId == places.at(2).carId;
        QCOMPARE(k.busy, drawn);
        busy += k.busy ? 1 : 0;
    }
    QCOMPARE(busy, 2);

    // "Освободить карт" keeps the competitor; the next draw gives a kart again.
    const int row = 1 - own2;
    // The action works on the selected places, so this row alone is selected. Freeing the kart
    // resets carId to -1 and leaves the competitor's id in place.
    grid(f)->selectionModel()->select(f.gridModel.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    f.findChild<QAction *>("actionFreeSeat")->trigger();
    QCOMPARE(f.gridModel.places.at(row).carId, -1);
    QCOMPARE(f.gridModel.places.at(row).id, 1);
    f.findChild<QAction *>("actionRandomKarts")->trigger();
    QVERIFY(f.gridModel.places.at(row).carId != -1);
}

void TestStartingGridForm::insertEmptyAndMoveUp()
{
    StartingGridForm f;
    for (int i = 1; i <= 3; ++i)
        f.addRacer(racer(i, QString::number(i), QStringLiteral("R%1").arg(i)));
    putRegistrationList(f);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const int secondId = f.gridModel.places.at(1).id;

    // The request stores the clicked row in the action's data, and the insertion uses that row. It
    // must therefore come before the action is triggered.
    contextMenuAt(f, 1);
    QCOMPARE(f.findChild<QAction *>("actionInsertEmptySeat")->data().toInt(), 1);
    QString title;
    QString label;
    // The lambda writes to locals by reference, which holds because it runs while trigger() below
    // is waiting for the dialog.
    onNextModal([&](QWidget *w) {
        auto *input = qobject_cast<QInputDialog *>(w);
        if (!input)
            return;
        title = input->windowTitle();
        label = input->labelText();
        input->setIntValue(3);
        input->accept();
    });
    f.findChild<QAction *>("actionInsertEmptySeat")->trigger();
    QCOMPARE(title, QStringLiteral("Ввод параметра"));
    QCOMPARE(label, QStringLiteral("Кол-во"));
    QCOMPARE(f.gridModel.places.size(), 6);
    // The places go in before the clicked row: R1, R2, R3 becomes R1, three empty ones, R2, R3.
    // The place clicked moves from row 1 to row 4.
    for (int r = 1; r <= 3; ++r)
        QCOMPARE(f.gridModel.places.at(r).id, -1);
    QCOMPARE(f.gridModel.places.at(4).id, secondId);

    // Cancel inserts nothing.
    onNextModal([](QWidget *w) {
        if (auto *input = qobject_cast<QInputDialog *>(w))
            input->reject();
    });
    f.findChild<QAction *>("actionInsertEmptySeat")->trigger();
    QCOMPARE(f.gridModel.places.size(), 6);

    // "Выше" with places 2 and 3 selected: they become 1 and 2 and stay selected.
    const int id1 = f.gridModel.places.at(0).id;
    auto *sel = grid(f)->selectionModel();
    sel->clearSelection();
    // After the insertion the two selected racers are in rows 4 and 5, counted from zero, below an
    // empty place in row 3. Moving up puts them in rows 3 and 4 in the same order.
    sel->select(f.gridModel.index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(f.gridModel.index(5, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const int id5 = f.gridModel.places.at(4).id;
    const int id6 = f.gridModel.places.at(5).id;
    f.findChild<QPushButton *>("pbMoveUp")->click();
    QCOMPARE(f.gridModel.places.at(3).id, id5);
    QCOMPARE(f.gridModel.places.at(4).id, id6);
    QList<int> rows;
    for (const QModelIndex &i : sel->selectedRows(0))
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows, (QList<int>{3, 4}));

    sel->clearSelection();
    // The top place has nowhere to go: the grid stays as it was, and the row remains selected.
    sel->select(f.gridModel.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f.findChild<QPushButton *>("pbMoveUp")->click();
    QCOMPARE(f.gridModel.places.at(0).id, id1);
    QCOMPARE(sel->selectedRows(0).size(), 1);
    QCOMPARE(sel->selectedRows(0).first().row(), 0);
}

void TestStartingGridForm::removeFromGrid_freesKart()
{
    StartingGridForm f;
    QMap<int, QJsonObject> karts;
    karts.insert(7, QJsonObject{{"carId", 7}, {"num", "7"}, {"transponderId", 707}, {"model", "M"}});
    // Inserted after 7, yet expected first in allKarts: QMap iterates in key order, not in order
    // of insertion.
    karts.insert(3, QJsonObject{{"carId", 3}, {"num", "3"}, {"transponderId", 303}, {"model", "M"}});
    f.setPreset({QJsonObject{{"carId", 7}, {"competitorId", 5}, {"num", "7"}, {"name", "X"}, {"sourceSet", true}}}, karts);
    auto *panel = f.findChild<KartsGridWidget *>("kgwKarts");
    QCOMPARE(f.allKarts.size(), 2);
    QCOMPARE(f.allKarts.first().value("carId").toInt(), 3);
    // The panel shows just the kart used by the preset seat; kart 3 is known to the form through
    // allKarts but is not on the panel. Removing the place clears the busy flag and leaves the
    // kart on the panel.
    QCOMPARE(panel->karts().size(), 1);
    QVERIFY(panel->karts().first().busy);
    grid(f)->selectionModel()->select(f.gridModel.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f.findChild<QPushButton *>("pbRemoveFromGrid")->click();
    QCOMPARE(f.gridModel.places.size(), 0);
    QVERIFY(!panel->karts().first().busy);
}

void TestStartingGridForm::print_gridObjects()
{
    StartingGridForm f;
    f.setGroups({QJsonObject{{"id", 7}, {"name", "Sen"}}, QJsonObject{{"id", 4}, {"name", "Jun"}},
                 QJsonObject{{"id", 2}, {"name", "Основная"}}});
    QJsonObject a = racer(1, "1", "Старший");
    // Extra groups are stored as ids and printed as names joined by commas in the order given: 7,
    // 4 becomes "Sen,Jun". Sorting by id would give "Jun,Sen" and fail. The main group is looked
    // up the same way but goes under groupName.
    a.insert("addGroup", QJsonArray{7, 4});
    a.insert("group", 2);
    a.insert("addWeight", 5);
    f.addRacer(a);
    f.gridModel.insertEmptyPlaces(-1, 1);
    putRegistrationList(f);
    f.setRunName("Финал");
    f.setRaceName("Кубок");
    // The spy must be connected before the click, as it records nothing that was emitted earlier.
    QSignalSpy printed(&f, &StartingGridForm::pluginSignal);
    f.findChild<QPushButton *>("pbPrintGrid")->click();
    QCOMPARE(printed.size(), 1);
    QCOMPARE(printed.first().at(0).toString(), QStringLiteral("print_document"));
    const QJsonObject p = printed.first().at(1).toJsonObject();
    QCOMPARE(p.value("moduleName").toString(), QStringLiteral("starting_grid"));
    QCOMPARE(p.value("keepTemplate").toBool(), true);
    QCOMPARE(p.value("templateName").toString(), QStringLiteral("startinggrid"));
    QCOMPARE(p.value("preview").toBool(), true);
    QCOMPARE(p.value("printParams").toObject(), (QJsonObject{{"_RUNNAME", "Финал"}, {"_RACENAME", "Кубок"}}));
    const QJsonArray places = p.value("startingGrid").toArray();
    QCOMPARE(places.size(), 2);
    // The empty place is printed as an object without a name, so the racer after it keeps his
    // second place.
    QVERIFY(!places.at(0).toObject().contains("name"));
    const QJsonObject racerPlace = places.at(1).toObject();
    QCOMPARE(racerPlace.value("name").toString(), QStringLiteral("Старший"));
    QCOMPARE(racerPlace.value("addGroup").toString(), QStringLiteral("Sen,Jun"));
    QCOMPARE(racerPlace.value("groupName").toString(), QStringLiteral("Основная"));
    QCOMPARE(racerPlace.value("addWeight").toInt(), 5);
    // Printing changes nothing.
    QCOMPARE(f.gridModel.places.size(), 2);
    // The seats are filled on accepting the form, so printing must leave them empty.
    QVERIFY(f.seats.isEmpty());
}

// Creates a QApplication, which widgets need, and runs the private slots in the order of their
// declaration. The moc file is included below because a class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(TestStartingGridForm)
#include "tst_startinggridform.moc"
