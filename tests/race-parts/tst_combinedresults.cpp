/*
 * Drives the combined results model, its tree view and its delegate through QtTest, with racers
 * given as JSON objects as input. A case loads rows into the model, then sorts, groups or
 * penalises them, and compares what the cells show and what raceResultUpdated reports. Later cases
 * put the same model under a real view and delegate to check the edit button, the painted icon and
 * the column widths. The sort choice is readable through the class itself, so cases that depend on
 * plain order sort by the first column before loading, and those that change the sort put it back.
 */
#include "formatpoints.h"
#include "qraceresultstreeview.h"
#include "racepartstest.h"
#include "raceresultsdelegate.h"
#include "raceresultsmodel.h"
#include "textfit.h"

#include <QAbstractItemModelTester>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include "qlapspenaltydialog.h"
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Builds one competitor row. Keys in extra replace the defaults, because insert overwrites an
// existing key: racer(1, "n100", {{"num", "100"}}) ends up with num "100" instead of "1".
QJsonObject racer(int id, const QString &name, const QJsonObject &extra = {})
{
    QJsonObject o{{"competitorId", id}, {"name", name}, {"num", QString::number(id)}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Rows without group, points or penalty, so a change of place in a case using them comes from what
// that case does.
QJsonArray fiveRacers()
{
    return {racer(1, "A"), racer(2, "B"), racer(3, "C"), racer(4, "D"), racer(5, "E")};
}

// Reads the display text by column key, so these checks survive a change in column order. The
// checks that pass a column number do not.
QString cell(const RaceResultsModel &m, int row, const QString &key)
{
    return m.index(row, m.columnOf(key)).data().toString();
}

// "name:POS" of every row, separators as "--".
QStringList shown(const RaceResultsModel &m)
{
    // Separator rows are kept in the result, so one comparison covers the order, the places and
    // the borders between groups.
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) {
        const RaceResultItem it = m.item(r);
        out << (it.isGroupSeparator ? QStringLiteral("--") : it.name + QLatin1Char(':') + cell(m, r, "POS"));
    }
    return out;
}

// Unlike shown(), this does not mark separator rows, so it suits ungrouped lists where order alone
// matters.
QStringList names(const RaceResultsModel &m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.item(r).name;
    return out;
}

// Gives the first matching row, or -1 when there is none. In grouped mode a racer may be listed
// more than once and the first listing wins. Look the row up again after each sort or penalty,
// since those move rows.
int rowOfName(const RaceResultsModel &m, const QString &name)
{
    for (int r = 0; r < m.rowCount(); ++r) {
        if (m.item(r).name == name && !m.item(r).isGroupSeparator)
            return r;
    }
    return -1;
}

// The view, its delegate and the model wired as the race tab wires them.
void showIn(QRaceResultsTreeView &view, RaceResultsDelegate &delegate, RaceResultsModel *model)
{
    // The delegate holds a plain pointer to the model and the view does not take ownership of the
    // delegate, so the caller must keep all three alive together. Column widths are set last
    // because the header has no sections until the view has a model.
    delegate.model = model;
    view.setItemDelegate(&delegate);
    view.setModel(model);
    model->setColumnsWidth(&view);
}

} // namespace

// QtTest runs the private slots as test functions in the order declared, with init() and cleanup()
// around each run. A slot whose name ends in _data supplies the rows for the slot it is named
// after, which then runs once per row.
class TestCombinedResults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cells_penaltiesGroupsAndTimes();
    void formatPoints_wholeAndFraction();
    void sort_rules_data();
    void sort_rules();
    void sort_explicitSortReportsKeyOnce();
    void penalties_doNotDriftOnRepeatedSorts();
    void penalties_stayInsideTheirGroup();
    void byGroups_additionalGroupListsTheRacerTwice();
    void penalties_orderContinuesAfterLoad();
    void drag_payloadOfRacerAndTeam();
    void view_editButtonOpensPenaltyDialog_data();
    void view_editButtonOpensPenaltyDialog();
    void delegate_disqualificationIconInPosOnly();
    void view_showsWholeTexts_data();
    void view_showsWholeTexts();

private:
    // Made anew in init() and deleted in cleanup(), so rows, groups and the penalty counter do not
    // carry over from one case to the next.
    RaceResultsModel *model = nullptr;
    QAbstractItemModelTester *tester = nullptr;
};

void TestCombinedResults::init()
{
    model = new RaceResultsModel;
    // The tester listens to the model's signals for the whole case and turns a broken model
    // contract, such as wrong row insertion or reset signals, into a test failure.
    tester = new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestCombinedResults::cleanup()
{
    // The tester goes first because it watches the model.
    delete tester;
    delete model;
}

void TestCombinedResults::cells_penaltiesGroupsAndTimes()
{
    // Group names must be known for the GROUP cell to turn ids into text: own group 2 with
    // additional 4 and 7 reads "Pro + Jun,Sen", and without an own group just the additional names
    // remain.
    model->setGroups({QJsonObject{{"id", 2}, {"name", "Pro"}}, QJsonObject{{"id", 4}, {"name", "Jun"}},
                      QJsonObject{{"id", 7}, {"name", "Sen"}}});
    model->setRacersList({racer(1, "A"), racer(2, "B"),
                          racer(3, "C", {{"posPenalty", -1}, {"penaltyOrder", 1}, {"points", 10}, {"pointsPenalty", -2.5},
                                         {"groupId", 2}, {"addGroup", QJsonArray{4, 7}}}),
                          racer(4, "D", {{"addGroup", QJsonArray{4, 7}}, {"qualResult", 0}, {"bestLapTime", 61000}})});
    const int c = rowOfName(*model, "C");
    // C stood third and moves up one place: it shows its real place, 2, with the penalty.
    QCOMPARE(cell(*model, c, "POS"), QString("2(-1)"));
    // Column 0 is POS. The same light red marks a changed place and changed points.
    QCOMPARE(model->index(c, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 127, 127, 255));
    // The cell shows the total after the penalty, with the penalty in brackets: 10 - 2.5 gives
    // 7.5(-2.5).
    QCOMPARE(cell(*model, c, "POINTS"), QString("7.5(-2.5)"));
    QCOMPARE(model->index(c, model->columnOf("POINTS")).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 127, 127, 255));
    QCOMPARE(cell(*model, c, "GROUP"), QString("Pro + Jun,Sen"));
    const int d = rowOfName(*model, "D");
    QCOMPARE(cell(*model, d, "GROUP"), QString("Jun,Sen"));
    // A result of 0 means no time and leaves the cell empty, as does a missing one, checked on A's
    // BESTLAP below.
    QCOMPARE(cell(*model, d, "QUAL"), QString());
    QCOMPARE(cell(*model, rowOfName(*model, "A"), "BESTLAP"), QString());
    // Times are in milliseconds: 61000 is one minute and one second.
    QCOMPARE(cell(*model, d, "BESTLAP"), QString("01:01.000"));
    // The role after Qt::UserRole gives the column's key, the same string that columnOf() and the
    // sort report use.
    QCOMPARE(model->index(0, 5).data(Qt::UserRole + 1).toString(), QString("GROUP"));
    QCOMPARE(model->headerData(6, Qt::Horizontal).toString(), QString("Квалификация\n(Лучшее время)"));
    // 132 is the numeric value of Qt::AlignCenter.
    QCOMPARE(model->headerData(6, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 132);

    // A third racer stood at position 3 with posPenalty -1 in the acceptance's words:
    model->setRacersList({racer(1, "A"), racer(2, "B"), racer(3, "C"), racer(9, "X", {{"posPenalty", -1}, {"penaltyOrder", 1}})});
    QCOMPARE(cell(*model, rowOfName(*model, "X"), "POS"), QString("3(-1)"));
}

void TestCombinedResults::formatPoints_wholeAndFraction()
{
    // Whole values carry no decimal point; others are cut to one decimal, so 2.34 becomes 2.3.
    QCOMPARE(formatPoints(12), QString("12"));
    QCOMPARE(formatPoints(12.5), QString("12.5"));
    QCOMPARE(formatPoints(-3), QString("-3"));
    QCOMPARE(formatPoints(2.34), QString("2.3"));
}

void TestCombinedResults::sort_rules_data()
{
    QTest::addColumn<QJsonArray>("rows");
    QTest::addColumn<QString>("key");
    // Order is the number form of Qt::SortOrder: 0 ascending, 1 descending.
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("expected");

    // Numbers compare by their leading digits, not as text, where "100" would come before "7".
    // "12a" counts as 12, and "x" without digits ranks below them all.
    const QJsonArray nums{racer(1, "n100", {{"num", "100"}}), racer(2, "n7", {{"num", "7"}}),
                          racer(3, "n12a", {{"num", "12a"}}), racer(4, "nx", {{"num", "x"}})};
    QTest::newRow("NUM asc") << nums << "NUM" << 0 << QStringList({"nx", "n7", "n12a", "n100"});
    QTest::newRow("NUM desc") << nums << "NUM" << 1 << QStringList({"n100", "n12a", "n7", "nx"});

    // Two rules hold in both directions here: a racer without a time stays last, and equal times
    // keep the earlier timestamp first (5 before 9). Simply reversing the ascending list would
    // break both.
    const QJsonArray qual{racer(1, "q523", {{"qualResult", 52300}, {"qualResultTimestamp", 5}}),
                          racer(2, "q518", {{"qualResult", 51800}, {"qualResultTimestamp", 5}}),
                          racer(3, "none", {{"qualResult", 0}}),
                          racer(4, "q518late", {{"qualResult", 51800}, {"qualResultTimestamp", 9}})};
    QTest::newRow("QUAL asc") << qual << "QUAL" << 0 << QStringList({"q518", "q518late", "q523", "none"});
    QTest::newRow("QUAL desc") << qual << "QUAL" << 1 << QStringList({"q523", "q518", "q518late", "none"});

    // Ascending by POINTS means best first, so 30 stands before 25. Equal points are settled by
    // the faster qualifying time, 40900 before 41200, and a disqualified racer goes last even with
    // 40 points.
    const QJsonArray points{racer(1, "p25slow", {{"points", 25}, {"qualResult", 41200}}),
                            racer(2, "p30", {{"points", 30}}),
                            racer(3, "p40dq", {{"points", 40}, {"isDisqualed", true}}),
                            racer(4, "p25fast", {{"points", 25}, {"qualResult", 40900}})};
    QTest::newRow("POINTS asc") << points << "POINTS" << 0 << QStringList({"p30", "p25fast", "p25slow", "p40dq"});

    // Inside a group the higher racePoints come first when ascending. Descending mirrors the whole
    // list, points included, unlike QUAL.
    const QJsonArray groups{racer(1, "g2low", {{"groupId", 2}, {"racePoints", 5}}),
                            racer(2, "g1low", {{"groupId", 1}, {"racePoints", 3}}),
                            racer(3, "g1high", {{"groupId", 1}, {"racePoints", 9}}),
                            racer(4, "g2high", {{"groupId", 2}, {"racePoints", 8}})};
    QTest::newRow("GROUP asc") << groups << "GROUP" << 0 << QStringList({"g1high", "g1low", "g2high", "g2low"});
    QTest::newRow("GROUP desc") << groups << "GROUP" << 1 << QStringList({"g2low", "g2high", "g1low", "g1high"});

    const QJsonArray laps{racer(1, "l0", {{"bestLapTime", 0}}), racer(2, "l62", {{"bestLapTime", 62000}}),
                          racer(3, "l61", {{"bestLapTime", 61000}})};
    // The racer without a lap is loaded first, so finding it last shows that the sort moved it.
    QTest::newRow("BESTLAP desc") << laps << "BESTLAP" << 1 << QStringList({"l62", "l61", "l0"});
}

void TestCombinedResults::sort_rules()
{
    QFETCH(QJsonArray, rows);
    QFETCH(QString, key);
    QFETCH(int, order);
    QFETCH(QStringList, expected);
    model->setRacersList(rows);
    model->sortByColumnKey(key, order);
    QCOMPARE(names(*model), expected);
}

void TestCombinedResults::sort_explicitSortReportsKeyOnce()
{
    model->setRacersList(fiveRacers());
    // The spy starts after the load, so it counts just what the sorts below send.
    QSignalSpy spy(model, &RaceResultsModel::raceResultUpdated);
    model->sort(7, Qt::DescendingOrder);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toJsonObject(),
             (QJsonObject{{"kind", "race_params"}, {"resultsSortDataId", "POINTS"}, {"resultsSortOrder", 1}}));
    QCOMPARE(model->getSortColumnTitle(), QString("Очки\n(Сумма)"));
    // An invalid column, an unknown key and a reload that sorts again by the remembered column
    // must all stay silent; the count stays at 1.
    model->sort(-1, Qt::AscendingOrder);
    model->sortByColumnKey("NOPE", 0);
    model->setRacersList(fiveRacers());
    QCOMPARE(spy.size(), 1);
    QCOMPARE(RaceResultsModel::rememberedSortOrder(), 1);
    // The remembered order is read through the class, not through this model, so it is put back to
    // the first column ascending for the cases that follow.
    model->sort(0, Qt::AscendingOrder);
}

void TestCombinedResults::penalties_doNotDriftOnRepeatedSorts()
{
    model->sort(0, Qt::AscendingOrder);
    model->setRacersList(fiveRacers());
    QSignalSpy spy(model, &RaceResultsModel::raceResultUpdated);
    // Penalties apply one after another from the unpenalised order. B +2 turns A B C D E into A C
    // D B E, then E -1 gives A C D E B. Starting from an already shifted list would move B and E
    // again at each sort.
    model->setPosPenalty(rowOfName(*model, "B"), 2);
    model->setPosPenalty(rowOfName(*model, "E"), -1);
    QCOMPARE(shown(*model), QStringList({"A:1", "C:2", "D:3", "E:4(-1)", "B:5(+2)"}));
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toJsonObject().value("posPenalty").toInt(), 2);
    // A penalty change reports the racer it belongs to; E is competitor 5.
    QCOMPARE(spy.at(1).at(0).toJsonObject().value("competitorId").toInt(), 5);
    // Sorting by POS again (and by REGNUM) moves nothing further.
    model->sortByColumnKey("POS", 0);
    model->sortByColumnKey("REGNUM", 0);
    QCOMPARE(shown(*model), QStringList({"A:1", "C:2", "D:3", "E:4(-1)", "B:5(+2)"}));
    // Out of range: nothing.
    model->setPosPenalty(99, 1);
    QCOMPARE(spy.size(), 4); // two penalties and the two explicit sorts
    model->sort(0, Qt::AscendingOrder);
}

void TestCombinedResults::penalties_stayInsideTheirGroup()
{
    model->sort(0, Qt::AscendingOrder);
    model->setRacersList({racer(1, "A", {{"groupId", 1}}), racer(2, "B", {{"groupId", 1}}),
                          racer(3, "C", {{"groupId", 2}}), racer(4, "D", {{"groupId", 2}})});
    // Grouping numbers places from 1 again in each group and puts a separator row between groups.
    model->setByGroups(true);
    QCOMPARE(shown(*model), QStringList({"A:1", "B:2", "--", "C:1", "D:2"}));
    // A shift past the end stops at the group's last place, so +5 in a group of two gives place 2.
    // The cell still shows the full +5, and the value is kept: ungrouped below, the same penalty
    // takes A to place 4 of 4.
    model->setPosPenalty(rowOfName(*model, "A"), 5);
    QCOMPARE(shown(*model), QStringList({"B:1", "A:2(+5)", "--", "C:1", "D:2"}));
    // Switching grouping on twice must not add a second separator: four racers and one separator
    // make 5 rows.
    model->setByGroups(true);
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(model->getCompetitorsIds(), QJsonArray({2, 1, 3, 4}));
    model->setByGroups(false);
    QCOMPARE(shown(*model), QStringList({"B:1", "C:2", "D:3", "A:4(+5)"}));
}

void TestCombinedResults::byGroups_additionalGroupListsTheRacerTwice()
{
    model->sort(0, Qt::AscendingOrder);
    model->setRacersList({racer(1, "A", {{"groupId", 1}, {"addGroup", QJsonArray{2}}}), racer(2, "B", {{"groupId", 2}}),
                          racer(3, "C")});
    model->setByGroups(true);
    // Racers without a group come first, with no title of their own. A is listed under its own
    // group 1 and additional group 2, with a place in each.
    QCOMPARE(shown(*model), QStringList({"C:1", "--", "A:1", "--", "A:1", "B:2"}));
    // Ids follow the shown rows, so A's id appears twice, and separators add nothing.
    QCOMPARE(model->getCompetitorsIds(), QJsonArray({3, 1, 1, 2}));
    model->setByGroups(false);
    QCOMPARE(shown(*model), QStringList({"A:1", "B:2", "C:3"}));
}

void TestCombinedResults::penalties_orderContinuesAfterLoad()
{
    model->setRacersList({racer(1, "A", {{"penaltyOrder", 5}, {"posPenalty", 1}}), racer(2, "B", {{"penaltyOrder", 2}}),
                          racer(3, "C")});
    QSignalSpy spy(model, &RaceResultsModel::raceResultUpdated);
    // The counter continues from the highest loaded order, 5, so C gets 6. B already had order 2
    // but takes a new one, 7, so a changed penalty applies after the earlier ones.
    model->setPosPenalty(rowOfName(*model, "C"), -1);
    model->setPosPenalty(rowOfName(*model, "B"), 1);
    QCOMPARE(spy.at(0).at(0).toJsonObject().value("penaltyOrder").toInt(), 6);
    QCOMPARE(spy.at(1).at(0).toJsonObject().value("penaltyOrder").toInt(), 7);
    // A later load with smaller orders never lowers the counter.
    model->setRacersList(fiveRacers());
    QCOMPARE(model->nextPenaltyOrder(), 8);
}

void TestCombinedResults::drag_payloadOfRacerAndTeam()
{
    model->setRacersList({racer(1, "Ann", {{"regNum", "R1"}, {"groupId", 3}}),
                          QJsonObject{{"competitorId", 1000001}, {"teamId", 1000001}, {"name", "Arrows"}, {"teamName", "Arrows"}}});
    // Two of the three indexes lie in row 0, yet the payload must hold one entry per row, hence 2
    // racers. The caller owns the returned mime data.
    std::unique_ptr<QMimeData> mime(model->mimeData({model->index(0, 0), model->index(0, 2), model->index(1, 1)}));
    const QJsonObject doc = QJsonDocument::fromJson(mime->data("application/json")).object();
    QCOMPARE(doc.value("content").toString(), QString("racers"));
    const QJsonArray racers = doc.value("racers").toArray();
    QCOMPARE(racers.size(), 2);
    QCOMPARE(racers.at(0).toObject().value("pilotId").toInt(), 1);
    QCOMPARE(racers.at(0).toObject().value("regNum").toString(), QString("R1"));
    QCOMPARE(racers.at(1).toObject().value("competitorId").toInt(), 1000001);
    // A team entry has its name joined from team name and name, and pilotId -1 because no single
    // pilot stands behind it.
    QCOMPARE(racers.at(1).toObject().value("name").toString(), QString("Arrows - Arrows"));
    QCOMPARE(racers.at(1).toObject().value("pilotId").toInt(), -1);
}

void TestCombinedResults::view_editButtonOpensPenaltyDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("choose 2") << true;
    QTest::newRow("cancel") << false;
}

void TestCombinedResults::view_editButtonOpensPenaltyDialog()
{
    QFETCH(bool, accept);
    QJsonArray rows;
    for (int i = 1; i <= 8; ++i)
        rows.append(racer(i, QStringLiteral("R%1").arg(i), i == 7 ? QJsonObject{{"posPenalty", -2}, {"penaltyOrder", 1}} : QJsonObject{}));
    model->sort(0, Qt::AscendingOrder);
    model->setRacersList(rows);
    QRaceResultsTreeView view;
    RaceResultsDelegate delegate;
    showIn(view, delegate, model);
    view.setMouseTracking(true);
    view.resize(900, 400);
    view.show();
    // Cell rectangles are used as mouse targets below, so the window must be up and laid out
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int row = rowOfName(*model, "R7");
    QCOMPARE(cell(*model, row, "POS"), QString("5(-2)"));

    // Not over POS: hidden; over POS: shown.
    RacePartsTest::moveMouse(view.viewport(), view.visualRect(model->index(row, 2)).center());
    QVERIFY(view.editButton()->isHidden());
    RacePartsTest::moveMouse(view.viewport(), view.visualRect(model->index(row, 0)).center());
    QVERIFY(!view.editButton()->isHidden());
    RacePartsTest::saveScreenshot(&view, "QRaceResultsTreeView");

    int minimum = 0, maximum = 0, shownValue = 0;
    // The click below does not return until the modal dialog closes, so the dialog has to be
    // handled from inside its own event loop. The zero timer is queued before the click and fires
    // there; the captured locals are still alive at that point.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QLapsPenaltyDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto *spin = dialog->findChild<QSpinBox *>("sbLaps");
        minimum = spin->minimum();
        maximum = spin->maximum();
        shownValue = spin->value();
        if (accept) {
            spin->setValue(2);
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    QSignalSpy spy(model, &RaceResultsModel::raceResultUpdated);
    view.editButton()->click();
    // The dialog offers real places, 1 to the number of racers, and starts at the place now shown,
    // not at the penalty.
    QCOMPARE(minimum, 1);
    QCOMPARE(maximum, 8);
    QCOMPARE(shownValue, 5);
    if (accept) {
        QCOMPARE(spy.size(), 1);
        // The penalty is counted from the place without penalty: 2 - 7 = -5. Counting from the
        // shown place would give 2 - 5 = -3 and put R7 at 4.
        QCOMPARE(spy.at(0).at(0).toJsonObject().value("posPenalty").toInt(), -5);
        QCOMPARE(cell(*model, rowOfName(*model, "R7"), "POS"), QString("2(-5)"));
    } else {
        // Cancelling must report nothing and leave the old penalty in force.
        QCOMPARE(spy.size(), 0);
        QCOMPARE(cell(*model, rowOfName(*model, "R7"), "POS"), QString("5(-2)"));
    }
}

void TestCombinedResults::delegate_disqualificationIconInPosOnly()
{
    model->setRacersList({racer(1, "A", {{"isDisqualed", true}}), racer(2, "B")});
    RaceResultsDelegate delegate;
    delegate.model = model;
    QCOMPARE(delegate.disqualIcon.isNull(), false);
    // Paints one cell straight into an image, without a view, so that its pixels can be examined.
    // The painter is ended before the image is returned, so nothing is still drawing on it.
    auto paintCell = [&](int row, int column) {
        QImage image(60, 22, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 60, 22);
        option.state = QStyle::State_Enabled;
        delegate.paint(&painter, option, model->index(row, column));
        painter.end();
        return image;
    };
    // Height of the icon's red disc, which fills most of the icon.
    auto redRows = [](const QImage &image) {
        int top = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // One red pixel is enough to count a row. The white background fails the green
                // limit.
                if (c.red() > 150 && c.green() < 100) {
                    if (top == -1)
                        top = y;
                    bottom = y;
                }
            }
        }
        // 0 means no icon was found, and -1 means red was found outside the allowed band. The
        // height check below rejects both.
        if (top == -1)
            return 0;
        // Drawn inside the 20-pixel band below the cell's top pixel.
        return top >= 1 && bottom <= 20 ? bottom - top + 1 : -1;
    };
    const int height = redRows(paintCell(0, 0));
    QVERIFY2(height >= 16 && height <= 20, qPrintable(QString::number(height)));
    // The disqualified racer's next column and the other racer's POS cell must stay free of the
    // icon.
    QCOMPARE(redRows(paintCell(0, 1)), 0);
    QCOMPARE(redRows(paintCell(1, 0)), 0);
}

void TestCombinedResults::view_showsWholeTexts_data()
{
    TextFit::addFitRows();
}

// The combined results as the race tab shows them, with a long race's values.
void TestCombinedResults::view_showsWholeTexts()
{
    TextFit::Row row;
    QVERIFY(row.ok());
    // Made after the language: its titles are taken when made.
    RaceResultsModel results;
    // This local pointer hides the member of the same name, whose model was made in init(), before
    // the row was set up.
    RaceResultsModel *model = &results;
    model->setGroups({QJsonObject{{"id", 2}, {"name", "Юниоры"}}, QJsonObject{{"id", 4}, {"name", "Любители 2"}}});
    QJsonArray rows;
    // Values are picked for length: 3599999 ms is 59:59.999, the longest time under an hour, and
    // 999.5 - 12.5 shows as 987(-12.5). The third racer also has a place penalty, so a bracketed
    // POS is measured too.
    for (int i = 1; i <= 3; ++i)
        rows.append(racer(100 + i, "Константин Мещеряков",
                          {{"nrskNum", "1234567"}, {"regNum", "7654321"}, {"groupId", 2}, {"addGroup", QJsonArray{4}},
                           {"qualResult", 3599999}, {"bestLapTime", 59999}, {"points", 999.5}, {"pointsPenalty", -12.5},
                           {"pointsRace", 987}, {"posPenalty", i == 3 ? -1 : 0}, {"penaltyOrder", 1}}));
    model->setRacersList(rows);
    QRaceResultsTreeView view;
    RaceResultsDelegate delegate;
    showIn(view, delegate, model);
    view.resize(1366, 300);
    // Returns the texts that do not fit, so an empty list passes and a failure names them.
    const QStringList cut = TextFit::checkForm(&view, QStringLiteral("QRaceResultsTreeView"), row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
}

// Supplies main() with an application object, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestCombinedResults)
#include "tst_combinedresults.moc"
