/*
 * Checks the run card, the run settings dialog, the points scheme model and the two points dialogs
 * by setting inputs and reading back labels, spied signals and public fields. Child widgets are
 * fetched by object name, so renaming one in a form makes findChild() return null here. The tests
 * build their own objects and share no state; functions ending in _data only supply table rows for
 * the test of the same name. Modal questions block the click that opens them, so their answer is
 * armed with a timer beforehand. The last test hands complete forms to TextFit to find clipped
 * texts.
 */
#include "pointsschememodel.h"
#include "racepartstest.h"
#include "racerunitemwidget.h"
#include "runsettingsdialog.h"
#include "selectpointsschemedialog.h"
#include "showassignedpointsdialog.h"
#include "textfit.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

// Answers the next modal question with the given button and remembers its text.
struct QuestionAnswerer
{
    QString text;
    // Stays true once a question was seen, since nothing resets it. A later check that no question
    // came up therefore needs a fresh answerer.
    bool asked = false;

    // Call this before the click that opens the box: the modal box runs a nested event loop, and
    // the zero timer fires inside it while the click is still blocked. The callback writes to this
    // object, which must therefore outlive the timer.
    void arm(QMessageBox::StandardButton answer)
    {
        QTimer::singleShot(0, [this, answer] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // With no modal box open the timer does nothing and asked stays false, which is what
            // the checks for an absent question rely on.
            if (!box)
                return;
            // Both fields are filled before the click, because the click closes the box and its
            // text may be gone afterwards.
            asked = true;
            text = box->text();
            // The box has to offer the given button, as button() returns null for one it lacks.
            box->button(answer)->click();
        });
    }
};

// Builds preset data with the occupied seats first. seats(3, 2) gives competitors 100 to 102 with
// numbers "1" to "3", then karts 50 and 51 with competitorId -1. All occupied seats carry pos 9,
// so a correct position in the output can't have been copied from here.
QJsonObject seats(int occupied, int empty = 0)
{
    QJsonArray cars;
    for (int i = 0; i < occupied; ++i)
        cars.append(QJsonObject{{"competitorId", 100 + i}, {"num", QString::number(i + 1)}, {"model", "Sodi"}, {"pos", 9}});
    for (int i = 0; i < empty; ++i)
        cars.append(QJsonObject{{"competitorId", -1}, {"carId", 50 + i}});
    return QJsonObject{{"content", "cars"}, {"cars", cars}};
}

// Only the number of rows matters to the card tests, so a row holds nothing but a competitorId
// counting from 0.
QJsonObject resultsOf(int n)
{
    QJsonArray rows;
    for (int i = 0; i < n; ++i)
        rows.append(QJsonObject{{"competitorId", i}});
    return QJsonObject{{"results", rows}};
}

// QMap iterates by key, so scheme 2 ("A") comes before scheme 5 ("B") although they are written
// the other way round. The dialog tests count on that order when they pick an entry by index.
QMap<int, QJsonObject> schemesMap()
{
    return {{5, QJsonObject{{"name", "B"}, {"script", "b"}}}, {2, QJsonObject{{"name", "A"}, {"script", "a"}}}};
}

} // namespace

// QTest runs the private slots in declaration order and calls a test once per row of its _data
// slot.
class TestRaceRunDialogs : public QObject
{
    Q_OBJECT

private slots:
    void card_descriptionText_data();
    void card_descriptionText();
    void card_runInfoByTimeShowsTimeToGoAndReportsOnce();
    void card_runInfoByLapsAndRounding();
    void card_startDataAndQuestions();
    void card_competitorCountAndQueueItem();
    void card_dropsOnlyFromOtherRuns();

    void settings_nameTypingPicksTypeAndShortName_data();
    void settings_nameTypingPicksTypeAndShortName();
    void settings_schemesAndFinishRules();

    void schemeModel_editsAreKeptPerScheme();
    void selectScheme_okNeedsAnEntryAndDoubleClickChooses();
    void assignedPoints_showsPositionsAndPoints();

    void forms_showWholeTexts_data();
    void forms_showWholeTexts();
};

// The values of a row are streamed without names, so their order and types must match the columns
// exactly. The rows cover the Russian plural forms as well as the optional parts of the text.
void TestRaceRunDialogs::card_descriptionText_data()
{
    QTest::addColumn<QString>("runType");
    QTest::addColumn<int>("lights");
    QTest::addColumn<bool>("firstPassing");
    QTest::addColumn<int>("finishType");
    QTest::addColumn<int>("finishParam");
    QTest::addColumn<int>("extraLaps");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<int>("sortType");
    QTest::addColumn<int>("priority");
    QTest::addColumn<QString>("expected");
    // Finish type 0 is the flag, so the finishParam of 10 doesn't appear in the text. Without the
    // closing note the second line starts with a space.
    QTest::newRow("defaults") << "" << 0 << false << 0 << 10 << 0 << false << 0 << 1
                              << "Финиш по флагу, старт по флагу,\n сорт. по лучшему кругу, приоритет: 1";
    // Finish type 2 counts laps. 21 ends in 1 and takes the singular "круг"; waiting for the first
    // passing replaces the start by flag.
    QTest::newRow("practice, 21 laps") << "practice" << 0 << true << 2 << 21 << 0 << false << 0 << 2
                                       << "Тренировка. 21 круг, старт по первому проходу,\n сорт. по лучшему кругу, приоритет: 2";
    // Finish type 1 takes minutes: 120 gives exactly two hours, so no minutes are written. Lights
    // variant 1 adds the standing start, and the closing note fills the beginning of the second
    // line.
    QTest::newRow("race 120 min") << "race" << 1 << false << 1 << 120 << 0 << true << 1 << 3
                                  << "Гонка. Старт с места. 2 часа, старт по светофору,\nзакрытие после финиша, сорт. по позиции на финише, приоритет: 3";
    // 62 minutes split into 1 hour and 2 minutes, each with its own plural form. The two extra
    // laps follow the time, and lights variant 2 means a rolling start.
    QTest::newRow("qualify 62 min +2") << "qualify" << 2 << false << 1 << 62 << 2 << false << 0 << 1
                                       << "Квалификация. Старт с хода. 1 час 2 минуты +2 кр., старт по светофору,\n сорт. по лучшему кругу, приоритет: 1";
    // 11 is the exception among numbers ending in 1 and takes "минут", while 21 in the next row
    // takes "минута".
    QTest::newRow("11 minutes") << "" << 0 << false << 1 << 11 << 0 << false << 0 << 1
                                << "11 минут, старт по флагу,\n сорт. по лучшему кругу, приоритет: 1";
    QTest::newRow("21 minutes") << "" << 0 << false << 1 << 21 << 0 << false << 0 << 1
                                << "21 минута, старт по флагу,\n сорт. по лучшему кругу, приоритет: 1";
    // A time of zero yields no duration words at all, so the text begins with the comma that would
    // follow them.
    QTest::newRow("0 minutes") << "" << 0 << false << 1 << 0 << 0 << false << 0 << 1
                               << ", старт по флагу,\n сорт. по лучшему кругу, приоритет: 1";
    // Numbers ending in 2 to 4, outside the teens, take the form "круга".
    QTest::newRow("3 laps") << "" << 0 << false << 2 << 3 << 0 << false << 0 << 1
                            << "3 круга, старт по флагу,\n сорт. по лучшему кругу, приоритет: 1";
}

void TestRaceRunDialogs::card_descriptionText()
{
    QFETCH(QString, runType);
    QFETCH(int, lights);
    QFETCH(bool, firstPassing);
    QFETCH(int, finishType);
    QFETCH(int, finishParam);
    QFETCH(int, extraLaps);
    QFETCH(bool, closeAfter);
    QFETCH(int, sortType);
    QFETCH(int, priority);
    QFETCH(QString, expected);

    // The card is never shown, so the setters have to refresh the label themselves. It is read
    // after the last one, when all nine values must be in the text.
    RaceRunItemWidget card;
    card.setRunType(runType);
    card.setStartLightsVariant(lights);
    card.setWaitFirstPassing(firstPassing);
    card.setFinishType(finishType);
    card.setFinishParam(finishParam);
    card.setExtraLaps(extraLaps);
    card.setCloseAfterFinish(closeAfter);
    card.setSortType(sortType);
    card.setRunPriority(priority);
    QCOMPARE(card.findChild<QLabel *>("lRunDescription")->text(), expected);
}

// Run information carries times by the second while the card's own settings use minutes, so the
// same 5400 is checked in both units.
void TestRaceRunDialogs::card_runInfoByTimeShowsTimeToGoAndReportsOnce()
{
    RaceRunItemWidget card;
    card.resize(616, 63);
    // The spy must exist before setRunInfo(), or the single signal of the first call would be
    // missed.
    QSignalSpy spy(&card, &RaceRunItemWidget::runParamsUpdated);
    const QJsonObject info{{"runName", "Final"}, {"finishType", "finishByTime"}, {"finishParam", 5400}, {"timeToGo", 3725}};
    card.setRunInfo(info);
    // The time to go is shown, not the time run: 3725 s = 3600 + 2 * 60 + 5, hence 01:02:05.
    QCOMPARE(card.findChild<QLabel *>("lRunDuratuion")->text(), QString("01:02:05"));
    QCOMPARE(card.findChild<QLabel *>("lRunName")->text(), QString("Final"));
    // 5400 s / 60 = 90 minutes, the unit that setFinishParam() takes and the description is built
    // from.
    QCOMPARE(card.runData().finishParam, 90);
    QCOMPARE(card.runData().finishType, 1);
    QCOMPARE(spy.size(), 1);
    QVERIFY(card.description().startsWith("1 час 30 минут,"));
    // Progress counts the time already run, 5400 - 3725 = 1675 s out of 5400.
    QCOMPARE(card.progressValue(), 5400 - 3725);
    QCOMPARE(card.progressTotal(), 5400);
    // The same information again changes nothing shown.
    card.setRunInfo(info);
    // runParamsUpdated reports a change of the parameters, so repeating identical information must
    // not emit it again.
    QCOMPARE(spy.size(), 1);
    card.show();
    RacePartsTest::saveScreenshot(&card, "RaceRunItemWidget");
}

void TestRaceRunDialogs::card_runInfoByLapsAndRounding()
{
    RaceRunItemWidget card;
    // Two laps past the finish, lapsToGo is -2. The label stops at 0 and the progress at the total
    // of 10, where 10 - (-2) would give 12. The elapsed time is in milliseconds, and 1499 rounds
    // down to one second.
    card.setRunInfo(QJsonObject{{"finishType", "finishByLaps"}, {"finishParam", 10}, {"lapsToGo", -2}, {"timeElapsed", 1499}});
    QCOMPARE(card.findChild<QLabel *>("lLapsLeft")->text(), QString("0"));
    QCOMPARE(card.progressValue(), 10);
    QCOMPARE(card.progressTotal(), 10);
    QCOMPARE(card.findChild<QLabel *>("lRunDuratuion")->text(), QString("00:00:01"));
    // One millisecond more than before crosses the half second, so 1500 is shown as two seconds.
    card.setRunInfo(QJsonObject{{"finishType", "finishByFlag"}, {"timeElapsed", 1500}, {"flagStatus", 7}});
    QCOMPARE(card.findChild<QLabel *>("lRunDuratuion")->text(), QString("00:00:02"));
    QCOMPARE(card.runData().finishType, 0);
    // The flag status belongs to the running race and must not leak into the item handed to the
    // run queue.
    QVERIFY(!card.runQueueItem().contains("flagStatus"));
}

// Follows one card through its buttons: a plain start, the warm-up, a start over existing results
// with both answers, and closing a finished run. The spy is never cleared, so its expected size
// grows from step to step.
void TestRaceRunDialogs::card_startDataAndQuestions()
{
    RaceRunItemWidget card;
    card.setRaceRunId(3);
    card.setRunName("Heat 1");
    card.setFinishType(1);
    card.setFinishParam(20);
    card.setExtraLaps(1);
    QSignalSpy spy(&card, &RaceRunItemWidget::startStopClicked);
    auto *control = card.findChild<QPushButton *>("pbRunControl");
    auto *warmup = card.findChild<QPushButton *>("pbOpenWarmup");

    control->click(); // no results: no question
    QCOMPARE(spy.size(), 1);
    QJsonObject start = spy.at(0).at(0).toJsonObject();
    // Finish by time goes out as "TIME" with the parameter in seconds: 20 minutes * 60 = 1200.
    QCOMPARE(start.value("useAutoFinish").toString(), QString("TIME"));
    QCOMPARE(start.value("autoFinishParam").toInt(), 1200);
    QCOMPARE(start.value("extraLaps").toInt(), 1);
    QCOMPARE(start.value("sortMode").toInt(), 0);
    QCOMPARE(start.value("raceRunId").toInt(), 3);
    // Neither lights nor waiting for the first passing was set on this card, and the key is then
    // left out instead of being sent empty.
    QVERIFY(!start.contains("startType"));

    warmup->click();
    QCOMPARE(spy.size(), 2);
    // The warm-up uses the same signal as a normal start; the modifier is what tells a receiver
    // the two apart.
    QCOMPARE(spy.at(1).at(0).toJsonObject().value("modifier").toString(), QString("control"));

    card.setResults(resultsOf(2));
    QuestionAnswerer answerer;
    answerer.arm(QMessageBox::No);
    control->click();
    QVERIFY(answerer.asked);
    QCOMPARE(answerer.text, QString("В этом заезде есть результаты, они будут обнулены, продолжить?"));
    // Refusing leaves the count at 2, the earlier start and the warm-up, so no start was sent.
    QCOMPARE(spy.size(), 2);
    // The answerer's asked flag is still true from the first question, so here the third signal
    // proves that Yes went through.
    answerer.arm(QMessageBox::Yes);
    control->click();
    QCOMPARE(spy.size(), 3);
    // Confirming drops the old results as well, so another start would raise no question.
    QVERIFY(!card.hasResults());

    // The active, finished run closes without a question.
    card.setActive(true);
    QVERIFY(!warmup->isEnabled());
    card.setRunInfo(QJsonObject{{"runState", "finished"}, {"runName", "Heat 1"}});
    // A fresh answerer is needed, because asked of the first one is already true.
    QuestionAnswerer none;
    none.arm(QMessageBox::No);
    control->click();
    QCOMPARE(spy.size(), 4);
    // The whole object is compared: closing sends just these three keys and none of the start
    // parameters.
    QCOMPARE(spy.at(3).at(0).toJsonObject(), (QJsonObject{{"raceRunId", 3}, {"runName", "Heat 1"}, {"closeRun", true}}));
    // No box opened a nested loop, so the armed timer is still pending. It has to run before the
    // check means anything, and before the answerer it points to is destroyed.
    QApplication::processEvents();
    QVERIFY(!none.asked);

    // An active run already disables the warm-up button, so the card is made inactive first to
    // leave availability as the reason for both disabled buttons.
    card.setActive(false);
    card.setAvailForStart(false);
    QVERIFY(!control->isEnabled());
    QVERIFY(!warmup->isEnabled());
}

void TestRaceRunDialogs::card_competitorCountAndQueueItem()
{
    RaceRunItemWidget card;
    auto *count = card.findChild<QLabel *>("lInRunCount");
    card.setPresetData(seats(8));
    QCOMPARE(count->text(), QString("8"));
    card.setResults(resultsOf(10));
    QCOMPARE(count->text(), QString("10"));
    // Three occupied seats don't pull the label below the ten results that the card still holds.
    card.setPresetData(seats(3, 2));
    QCOMPARE(count->text(), QString("10"));

    QSignalSpy grid(&card, &RaceRunItemWidget::startGridClicked);
    card.findChild<QPushButton *>("pbStartingGrid")->click();
    QCOMPARE(grid.size(), 1);
    const QJsonObject item = grid.at(0).at(0).toJsonObject();
    // No run information was given to this card, so its state falls back to "unknown".
    QCOMPARE(item.value("runState").toString(), QString("unknown"));
    const QJsonArray competitors = item.value("runCompetitors").toArray();
    // The two seats with competitorId -1 are left out of the queue item.
    QCOMPARE(competitors.size(), 3);
    // Positions are numbered anew from the seat order: the third competitor gets 3, not the 9 of
    // the preset. The kart keys change too, from model and num to carModel and carNum.
    QCOMPARE(competitors.at(2).toObject().value("pos").toInt(), 3);
    QCOMPARE(competitors.at(0).toObject().value("carModel").toString(), QString("Sodi"));
    QCOMPARE(competitors.at(1).toObject().value("carNum").toString(), QString("2"));
    // The leading brace is that of a GUID in the form QUuid::toString() writes by default.
    QVERIFY(item.value("runQueueGuid").toString().startsWith('{'));
}

void TestRaceRunDialogs::card_dropsOnlyFromOtherRuns()
{
    RaceRunItemWidget card;
    card.setRaceRunId(4);
    card.resize(616, 63);
    QSignalSpy over(&card, &RaceRunItemWidget::dragOver);
    auto tryDrag = [&](int fromRun) {
        QMimeData mime;
        mime.setData("application/json",
                     QJsonDocument(QJsonObject{{"content", "preset"}, {"raceRunId", fromRun}}).toJson(QJsonDocument::Compact));
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so that a true result can only come from the card accepting the event.
        enter.setAccepted(false);
        QApplication::sendEvent(&card, &enter);
        return enter.isAccepted();
    };
    QVERIFY(!tryDrag(4));
    QVERIFY(tryDrag(5));
    // dragOver is emitted for the refused drag of the card's own run 4 as well as for the accepted
    // one of run 5.
    QCOMPARE(over.size(), 2);

    QSignalSpy dropped(&card, &RaceRunItemWidget::droppedIn);
    QMimeData mime;
    mime.setData("application/json", QByteArray("{\"content\":\"preset\",\"raceRunId\":5}"));
    QDropEvent drop(QPointF(10, 10), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&card, &drop);
    QCOMPARE(dropped.size(), 1);
    // The second signal argument is the receiving run, 4, not the run 5 named in the dropped data.
    QCOMPARE(dropped.at(0).at(1).toInt(), 4);
}

// The expected short name joins the first characters of the words and keeps their case: "полуфинал
// Б" gives "пБ". A name without a known word leaves the preset qualifying type, and a short name
// that is already there isn't replaced.
void TestRaceRunDialogs::settings_nameTypingPicksTypeAndShortName_data()
{
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expectedType");
    QTest::addColumn<QString>("expectedShort");
    QTest::newRow("practice") << "" << "Тренировка 2" << "Тренировка" << "Т2";
    QTest::newRow("semi-final") << "" << "полуфинал Б" << "Гонка" << "пБ";
    QTest::newRow("final") << "" << "Финал А" << "Гонка" << "ФА";
    QTest::newRow("other name keeps type") << "" << "Заезд 1" << "Квалификация" << "З1";
    QTest::newRow("existing short name stays") << "Q1" << "Финал" << "Гонка" << "Q1";
}

void TestRaceRunDialogs::settings_nameTypingPicksTypeAndShortName()
{
    QFETCH(QString, shortName);
    QFETCH(QString, typed);
    QFETCH(QString, expectedType);
    QFETCH(QString, expectedShort);

    RunSettingsDialog dialog;
    dialog.runName.clear();
    dialog.shortRunName = shortName;
    dialog.setRunType("qualify");
    // The dialog fills its widgets from its public fields when shown, so the fields are set before
    // this and the typing happens after it.
    dialog.show();
    auto *name = dialog.findChild<QLineEdit *>("leRunName");
    name->clear();
    // Cyrillic keys have no Qt::Key of their own: send the typed text itself.
    for (const QChar ch : typed) {
        // A key event with text counts as user typing for QLineEdit, which setText() would not;
        // the key code 0 is enough because the text is what gets inserted.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(name, &press);
    }
    QCOMPARE(dialog.findChild<QComboBox *>("cbRunType")->currentText(), expectedType);
    QCOMPARE(dialog.findChild<QLineEdit *>("leShortRunName")->text(), expectedShort);
}

void TestRaceRunDialogs::settings_schemesAndFinishRules()
{
    RunSettingsDialog dialog;
    // Scheme 9 isn't in the map, so the selection falls back to the first entry, the one that
    // stands for no scheme. Together with schemes 2 and 5 that makes three entries.
    dialog.setPointsSchemes(schemesMap(), 9);
    auto *schemes = dialog.findChild<QComboBox *>("cbPointsScheme");
    QCOMPARE(schemes->count(), 3);
    QCOMPARE(schemes->itemText(0), QString("-- отсутствует --"));
    QCOMPARE(schemes->itemText(1), QString("A"));
    QCOMPARE(schemes->itemText(2), QString("B"));
    QCOMPARE(schemes->currentIndex(), 0);

    // Stored: finish by time with sorting by finish position, closing after the finish.
    dialog.finishType = 1;
    dialog.sortType = 1;
    dialog.closeAfterFinish = true;
    dialog.pointsScheme = 9;
    dialog.show();
    QCOMPARE(dialog.findChild<QComboBox *>("cbFinishType")->currentIndex(), 1);
    QCOMPARE(dialog.findChild<QComboBox *>("cbSortParam")->currentIndex(), 1);
    QVERIFY(dialog.findChild<QSpinBox *>("sbExtraLaps")->isEnabled());
    RacePartsTest::saveScreenshot(&dialog, "RunSettingsDialog");

    QuestionAnswerer answerer;
    answerer.arm(QMessageBox::No);
    dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    // Runs the armed timer, which finds no box: closing after the finish raises no question when
    // the run finishes by time.
    QApplication::processEvents();
    QVERIFY(!answerer.asked);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Accepting replaces the unknown scheme 9 with -1, the value of the entry for no scheme.
    QCOMPARE(dialog.pointsScheme, -1);
    QCOMPARE(dialog.sortType, 1);

    // By laps with closing after the finish asks; No keeps the dialog open.
    dialog.show();
    // The first round left Accepted as the result; it is reset before the dialog is used a second
    // time.
    dialog.setResult(0);
    dialog.findChild<QComboBox *>("cbFinishType")->setCurrentIndex(2);
    QCOMPARE(dialog.findChild<QComboBox *>("cbSortParam")->currentIndex(), 1);
    // Extra laps apply to a finish by time only among the two types tried here, so switching to
    // laps locks the field.
    QVERIFY(!dialog.findChild<QSpinBox *>("sbExtraLaps")->isEnabled());
    schemes->setCurrentIndex(2);
    answerer.arm(QMessageBox::No);
    dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    QVERIFY(answerer.asked);
    QVERIFY(dialog.isVisible());
    // OK writes the choices into the fields before it asks. After No the dialog is still open, yet
    // it already holds scheme 5, the entry at index 2, and finish type 2.
    QCOMPARE(dialog.pointsScheme, 5);
    QCOMPARE(dialog.finishType, 2);
}

void TestRaceRunDialogs::schemeModel_editsAreKeptPerScheme()
{
    PointsSchemeModel model;
    // The tester watches the model's signals from here on and fails the test if a change of rows
    // isn't announced correctly.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Rows are ordered by id, so 3 comes before 10. Scheme 3 has no name and scheme 10 no script,
    // which must give empty texts.
    model.setSchemes({{10, QJsonObject{{"name", "Ten"}}}, {3, QJsonObject{{"script", "s3"}}}});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.schemes.at(0).id, 3);
    QCOMPARE(model.schemes.at(1).id, 10);
    QCOMPARE(model.index(0).data().toString(), QString());
    QVERIFY(model.flags(model.index(0)).testFlag(Qt::ItemIsEditable));

    // Setting the name it already has succeeds but doesn't mark the scheme as modified. The next
    // call fails because only the edit role, the default of setData(), accepts a name.
    QVERIFY(model.setData(model.index(1), "Ten"));
    QVERIFY(!model.schemes.at(1).modified);
    QVERIFY(!model.setData(model.index(1), "x", Qt::DisplayRole));

    // Rows just outside 0 and 1 are ignored and must not set the model's modified flag.
    model.removeScheme(-1);
    model.removeScheme(2);
    QVERIFY(!model.modified);
    QCOMPARE(model.rowCount(), 2);

    const QModelIndex added = model.addScheme();
    QCOMPARE(added.row(), 2);
    QCOMPARE(added.data().toString(), QString("Новая схема"));
    // An added scheme has no id yet, shown by -1, and counts as modified from the start.
    QCOMPARE(model.schemes.at(2).id, -1);
    QVERIFY(model.schemes.at(2).modified);

    QVERIFY(model.setData(model.index(0), "Three"));
    model.setScript(0, "s3"); // same script: nothing
    model.removeScheme(1);    // scheme 10
    // Removing row 1 moves the added scheme up from row 2. The flags must travel with their
    // schemes: id 3 is modified by its new name, -1 by being new.
    QCOMPARE(model.schemes.size(), 2);
    QCOMPARE(model.schemes.at(0).id, 3);
    QVERIFY(model.schemes.at(0).modified);
    QCOMPARE(model.schemes.at(1).id, -1);
    QVERIFY(model.schemes.at(1).modified);
    // The removed scheme is kept aside with its id 10, so whoever stores the edits can still tell
    // what to delete.
    QCOMPARE(model.removedSchemes.size(), 1);
    QCOMPARE(model.removedSchemes.at(0).id, 10);
    QVERIFY(model.modified);
}

void TestRaceRunDialogs::selectScheme_okNeedsAnEntryAndDoubleClickChooses()
{
    SelectPointsSchemeDialog dialog;
    dialog.setRunName("Final");
    dialog.setPointsSchemes(schemesMap());
    auto *list = dialog.findChild<QListWidget *>("lwPointsSchemes");
    QPushButton *ok = dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok);
    QCOMPARE(list->count(), 2);
    QVERIFY(!ok->isEnabled());
    // Calling accept() directly goes around the disabled button; without a selected entry it must
    // neither close as accepted nor set an id.
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.selectedSchemeId, -1);

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Forces the item layout now, as the rectangle of the second entry is needed at once for the
    // mouse position.
    list->doItemsLayout();
    const QRect second = list->visualItemRect(list->item(1));
    QVERIFY(second.isValid());
    QSignalSpy doubleClicks(list, &QListWidget::doubleClicked);
    // The item view reports a double click only for the entry that was pressed before, so a press
    // and a release at the same spot come first.
    QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    QCOMPARE(doubleClicks.size(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The second entry is scheme 5, because the map lists 2 before 5.
    QCOMPARE(dialog.selectedSchemeId, 5);
    QVERIFY(ok->isEnabled());
}

void TestRaceRunDialogs::assignedPoints_showsPositionsAndPoints()
{
    ShowAssignedPointsDialog dialog;
    QAbstractItemModelTester tester(&dialog.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto *view = dialog.findChild<QTreeView *>("tvPoints");
    QCOMPARE(view->model()->rowCount(), 0);
    QCOMPARE(view->model()->headerData(1, Qt::Horizontal).toString(), QString("Очки"));
    // Covers the formats of the points column: whole numbers stay bare, 2.34 is cut to one decimal
    // as "2.3", a negative value is kept, and a text that is no number becomes "0".
    dialog.setAssignedPoints({25, 20, 16.5, 2.34, -3, "text"});
    QStringList shown;
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        QCOMPARE(view->model()->index(r, 0).data().toInt(), r + 1);
        shown << view->model()->index(r, 1).data().toString();
    }
    QCOMPARE(shown, QStringList({"25", "20", "16.5", "2.3", "-3", "0"}));
    dialog.show();
    RacePartsTest::saveScreenshot(&dialog, "ShowAssignedPointsDialog");
}

void TestRaceRunDialogs::forms_showWholeTexts_data()
{
    // These names arrive in the test as the column "form" and select a branch there. A new name
    // needs a branch of its own, or it would end in the last one.
    TextFit::addFitRows({"RaceRunItemWidget", "RunSettingsDialog", "ShowAssignedPointsDialog"});
}

// The run card and the run dialogs on the smallest screen, with a long race's values.
void TestRaceRunDialogs::forms_showWholeTexts()
{
    QFETCH(QString, form);
    TextFit::Row row;
    QVERIFY(row.ok());
    // Owns whichever form is built, so it is also deleted when a failing check leaves the function
    // early.
    std::unique_ptr<QWidget> shown;
    if (form == QLatin1String("RaceRunItemWidget")) {
        auto *card = new RaceRunItemWidget;
        card->setRunInfo({{"runName", "Финал A"}, {"finishType", "finishByTime"}, {"finishParam", 5400}, {"timeToGo", 3725}});
        shown.reset(card);
    } else if (form == QLatin1String("RunSettingsDialog")) {
        auto *dialog = new RunSettingsDialog;
        dialog->setPointsSchemes(schemesMap(), 9);
        dialog->finishType = 1;
        dialog->sortType = 1;
        shown.reset(dialog);
    } else {
        auto *dialog = new ShowAssignedPointsDialog;
        dialog->setAssignedPoints({25, 20, 16.5, 2.34, -3});
        shown.reset(dialog);
    }
    const QStringList cut = TextFit::checkForm(shown.get(), form, row);
    QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
    // The limit of 1366 x 740 holds for the default font size only; with other sizes a form may
    // grow as long as no text is cut.
    if (row.fontSize == TextFit::defaultFontSize())
        QVERIFY(shown->width() <= 1366 && shown->height() <= 740);
}

// Generates main() with a QApplication. The moc include after it is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(TestRaceRunDialogs)
#include "tst_racerundialogs.moc"
