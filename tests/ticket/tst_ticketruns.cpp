// Queued runs: competitors, cars, records, tile layout, drags, the run list's guard and the
// run dialogs, offscreen.
#include "customizerundialog.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"
#include "testsupport.h"
#include "textfit.h"
#include "ticketprompts.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QDragEnterEvent>
#include <QJsonDocument>
#include <QMimeData>
#include <QSignalSpy>
#include <QSpinBox>
#include <QApplication>
#include <QScopeGuard>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <functional>

namespace {

// Answers the questions a run may ask without opening a window. Yes/no, text and colour questions
// come back as refused. The car replacement question returns `reason`, which is empty until a test
// fills it and so stands for an operator who gave no answer.
class FakePrompts : public TicketPrompts
{
public:
    QString reason;
    // Lets a test prove that the question was put, since setCompetitorCar returns 0 whether or not
    // a reason was given.
    int reasonQuestions = 0;
    bool askText(QWidget *, const QString &, const QString &, const QString &, QString *) override { return false; }
    bool askYesNo(QWidget *, const QString &, const QString &) override { return false; }
    bool askColor(const QColor &, QColor *) override { return false; }
    void warning(QWidget *, const QString &, const QString &) override {}
    QString askCarReplaceReason() override
    {
        ++reasonQuestions;
        return reason;
    }
};

// A run whose drags end where the test says, without a platform drag.
class TestRun : public RunContainerWidget
{
public:
    using RunContainerWidget::RunContainerWidget;
    using RunContainerWidget::dropEvent;
    int drags = 0;
    // Plays the part of the drop: it returns the action and may write the widget that took the
    // racer through the pointer. The default does neither, which is a drag released over nothing.
    std::function<Qt::DropAction(QObject **)> onDrag = [](QObject **) { return Qt::IgnoreAction; };

protected:
    // The target is cleared before the callback runs, so a callback that leaves it alone reports
    // null and not whatever the caller's variable held. The callback runs inside the widget's own
    // mouse handler, which lets a test change the run in the middle of a drag.
    Qt::DropAction execDrag(QDrag *drag, Qt::DropAction, QObject **target) override
    {
        ++drags;
        *target = nullptr;
        Q_UNUSED(drag)
        return onDrag(target);
    }
};

// Makes the drag handler callable from the test, so the guard's answer can be read from a
// hand-built event.
class ListProbe : public QRunQueueListWidget
{
public:
    using QRunQueueListWidget::dragEnterEvent;
};

// The uuid doubles as the name. The carModel key is left out when no model is given, so such a
// racer has no key at all, not an empty string. A clientId of -1 means no client: several racers
// may share it in one run.
QJsonObject racer(const QString &uuid, const QString &model = QString(), int clientId = -1)
{
    QJsonObject r{{"uuid", uuid}, {"name", uuid}, {"clientId", clientId}};
    if (!model.isEmpty())
        r.insert("carModel", model);
    return r;
}

// Builds a car that may be used in runs. A test that needs an unavailable one writes the object
// out itself.
QJsonObject car(int id, const QString &model, const QString &num)
{
    return {{"id", id}, {"name", model}, {"num", num}, {"available_for_runs", true}};
}

} // namespace

// Each slot builds its own widgets, so no run state passes from one test to the next. A slot
// ending in _data supplies the rows for the slot of the same name without the suffix, and the two
// names have to stay paired. Many checks read the run's fields directly, so renaming or retyping
// those fields touches this class too.
class TestTicketRuns : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void competitorIds_countDown_restoredIdsPushCounter();
    void canAddRacer_carsPerModelLockAndClient();
    void freeCars_sortedByNumber_unnumberedLast();
    void setCompetitorCar_reasonsModelsAndQuestion();
    void setRunParams_convertsAndAnnouncesMinutes_data();
    void setRunParams_convertsAndAnnouncesMinutes();
    void layout_elevenTilesInSixHundredPixels();
    void tiles_longNamesWholeAboveTheirKart_data();
    void tiles_longNamesWholeAboveTheirKart();
    void drag_startsOnlyPastFourPixels();
    void drag_competitorRemovedMeanwhile_noOtherRemoved();
    void drop_checksEveryRacerAndSkipsNonObjects();
    void stateLines_writeAndRestoreDefaults();
    void records_runInfoPresetAndStartPayload();
    void runList_refusesTwoRunsAndTheRunOnTrack();
    void customizeDialog_timeRunRoundTrip();
    void startButton_saysWhatItDoesAsTheRunGoes();
};

void TestTicketRuns::competitorIds_countDown_restoredIdsPushCounter()
{
    RunContainerWidget run;
    QSignalSpy preset(&run, &RunContainerWidget::presetUpdated);
    run.addCompetitor(racer("{a}"), false);
    run.addCompetitor(racer("{b}"), false);
    // The counter starts at -1000 and is lowered before use, so the first racer gets -1001 and the
    // second -1002.
    QCOMPARE(run.competitors.at(0).json.value("competitorId").toInt(), -1001);
    QCOMPARE(run.competitors.at(1).json.value("competitorId").toInt(), -1002);
    // Every racer added with false as the second argument announces the preset once.
    QCOMPARE(preset.count(), 2);

    RunContainerWidget restored;
    QJsonObject a = racer("{c}");
    a.insert("competitorId", -1005);
    QJsonObject b = racer("{d}");
    b.insert("competitorId", -1003);
    // With true, racers keep the ids they arrive with. The counter has to hold the lowest id seen,
    // not the latest: after -1005 and -1003 it stays at -1005 and the next racer gets -1006.
    // Counting on from -1003 would reach -1005 again two racers later.
    restored.addCompetitor(a, true);
    restored.addCompetitor(b, true);
    QCOMPARE(restored.lastCompetitorId, -1005);
    restored.addCompetitor(racer("{e}"), false);
    QCOMPARE(restored.competitors.last().json.value("competitorId").toInt(), -1006);

    // A racer given a car that another competitor holds is seated without one.
    QJsonObject withCar = racer("{f}");
    withCar.insert("carId", 7);
    restored.addCompetitor(withCar, false);
    QJsonObject sameCar = racer("{g}");
    sameCar.insert("carId", 7);
    restored.addCompetitor(sameCar, false);
    // The -1 is stored explicitly; a missing carId would read as 0 here. The next check makes sure
    // the racer was still seated and only the car was dropped.
    QCOMPARE(restored.competitors.last().json.value("carId").toInt(), -1);
    QVERIFY(!restored.competitors.last().json.value("uuid").toString().isEmpty());
}

void TestTicketRuns::canAddRacer_carsPerModelLockAndClient()
{
    RunContainerWidget run;
    // Three cars of model X, but the third is not available for runs, so X has room for two
    // racers.
    run.setCarsList(QJsonArray{car(1, "X", "1"), car(2, "X", "2"), QJsonObject{{"id", 3}, {"name", "X"}, {"available_for_runs", false}}});
    run.addCompetitor(racer("{a}", "X"), false);
    run.addCompetitor(racer("{b}", "X", 17), false);
    // Neither seated racer holds a particular car. Their model alone uses up the two places, so a
    // third X racer is refused.
    QVERIFY(!run.canAddRacer(racer("{c}", "X")));
    // The list has no Y car at all, yet the racer is admitted: the limit by model applies only to
    // models that appear in the list.
    QVERIFY(run.canAddRacer(racer("{c}", "Y")));
    // The uuid is new, but client 17 already sits in this run as {b}.
    QVERIFY(!run.canAddRacer(racer("{d}", "Y", 17)));
    // Asks with model Y so that the shortage of X cars cannot be the cause; the uuid already
    // seated is what refuses it.
    QVERIFY(!run.canAddRacer(racer("{a}", "Y")));
    run.lockRun(true);
    QVERIFY(!run.canAddRacer(racer("{e}", "Y")));
    run.lockRun(false);
    // Two racers are seated, so a limit of two leaves no place even for a racer who passes the
    // other checks.
    run.maxRacersInRun = 2;
    QVERIFY(!run.canAddRacer(racer("{e}", "Y")));
}

void TestTicketRuns::freeCars_sortedByNumber_unnumberedLast()
{
    RunContainerWidget run;
    // Numbers that tell numeric order from text order: as text "10" would come before "2". The car
    // without a number goes last, and the Z car is filtered out by model.
    run.setCarsList(QJsonArray{car(1, "X", "10"), car(2, "X", "2"), car(3, "X", ""), car(4, "X", "7"), car(5, "Z", "1")});
    QStringList order;
    for (const QJsonValue &v : run.freeCars("X"))
        order.append(v.toObject().value("num").toString());
    QCOMPARE(order, (QStringList{"2", "7", "10", ""}));
    QJsonObject seated = racer("{a}", "Z");
    // The racer's model is Z but car 4 is an X. Being busy follows from the carId held, not from
    // the racer's model, so the free X cars drop from four to three.
    seated.insert("carId", 4);
    run.addCompetitor(seated, false);
    QCOMPARE(run.freeCars("X").size(), 3);
    // Unlike freeCars, this result still includes car 4, which {a} holds, and it keeps the order
    // of the cars list instead of sorting by number.
    QCOMPARE(run.freeCarIds("X"), (QJsonArray{1, 2, 3, 4}));
    QCOMPARE(run.busyCarIds(QString()), QJsonArray{4});
    // The second argument is the racer who asks: a car counts as free for the one already sitting
    // in it and as taken for the others.
    QVERIFY(!run.isCarFree(4, "{b}"));
    QVERIFY(run.isCarFree(4, "{a}"));
}

void TestTicketRuns::setCompetitorCar_reasonsModelsAndQuestion()
{
    FakePrompts prompts;
    RunContainerWidget run;
    run.setPrompts(&prompts);
    run.setCarsList(QJsonArray{car(11, "X", "5"), car(12, "X", "6"), car(20, "Y", "9")});
    run.addCompetitor(racer("{a}", "X"), false);
    // Both spies are created after the racer is added, so the announcement made by addCompetitor
    // does not enter the counts below.
    QSignalSpy preset(&run, &RunContainerWidget::presetUpdated);
    QSignalSpy switched(&run, &RunContainerWidget::switchCar);

    // A broken car goes out through switchCar, with the reason translated to "malfunction", and
    // not through the preset. The spies check that exactly one of the two signals was sent.
    QCOMPARE(run.setCompetitorCar({{"uuid", "{a}"}, {"carId", 11}, {"changeCarReason", "brokenCar"}}), 0);
    QCOMPARE(switched.count(), 1);
    QCOMPARE(switched.first().first().toJsonObject(),
             (QJsonObject{{"switchReason", "malfunction"}, {"competitorId", -1001}, {"carId", 11}, {"runId", -1}}));
    QCOMPARE(preset.count(), 0);
    // The request carried only the id; the number was looked up in the cars list, where car 11 has
    // number 5.
    QCOMPARE(run.competitors.first().json.value("carNum").toString(), QStringLiteral("5"));

    // Car 20 is a Y and the racer is booked for X. Without the manual flag the request returns -1
    // and the racer stays in car 11.
    QCOMPARE(run.setCompetitorCar({{"uuid", "{a}"}, {"carId", 20}}), -1);
    QCOMPARE(run.competitors.first().json.value("carId").toInt(), 11);
    // The manual flag lifts the model check. With "wrongCar" the change is announced as a preset,
    // not as a switch.
    QCOMPARE(run.setCompetitorCar({{"uuid", "{a}"}, {"carId", 20}, {"manual", true}, {"changeCarReason", "wrongCar"}}), 0);
    QCOMPARE(run.competitors.first().json.value("carId").toInt(), 20);
    QCOMPARE(preset.count(), 1);

    // Seen on track: the desk's own request asks why; no answer changes nothing.
    run.updateCompetitorStates(QJsonArray{QJsonObject{{"competitorId", -1001}, {"state", 1}}});
    // Here the car comes as a targetCar object instead of a carId. The empty answer cancels the
    // change, yet the result is 0, so a caller cannot tell this from success by the return value.
    QCOMPARE(run.setCompetitorCar({{"uuid", "{a}"}, {"targetCar", QJsonObject{{"id", 12}}}, {"manual", true}, {"isLocalRequest", true}}), 0);
    QCOMPARE(prompts.reasonQuestions, 1);
    QCOMPARE(run.competitors.first().json.value("carId").toInt(), 20);
    prompts.reason = "brokenCar";
    run.setCompetitorCar({{"uuid", "{a}"}, {"targetCar", QJsonObject{{"id", 12}}}, {"manual", true}, {"isLocalRequest", true}});
    QCOMPARE(run.competitors.first().json.value("carId").toInt(), 12);
    // One switch for car 11 and one for car 12. The "wrongCar" change in between added none.
    QCOMPARE(switched.count(), 2);
    // The same car again: nothing.
    QCOMPARE(run.setCompetitorCar({{"uuid", "{a}"}, {"carId", 12}}), 0);
    // Two switches and one preset so far. Asking for the car already held returns 0 and sends
    // neither signal.
    QCOMPARE(switched.count() + preset.count(), 3);
}

// Mode 1 finishes by time and keeps its parameter in seconds; mode 2 finishes by laps. The
// announced value is in minutes for a timed run.
void TestTicketRuns::setRunParams_convertsAndAnnouncesMinutes_data()
{
    QTest::addColumn<int>("fromMode");
    QTest::addColumn<int>("fromParam");
    QTest::addColumn<int>("toMode");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("announced");
    // Ten laps become ten minutes: 10 * 60 = 600 is stored and 10 is announced.
    QTest::newRow("laps to time") << 2 << 10 << 1 << 600 << 10;
    // 90 seconds become one lap, as the division by 60 drops the remainder.
    QTest::newRow("time to laps") << 1 << 90 << 2 << 1 << 1;
    // With no change of mode the 900 seconds stay as they are; only the announcement is converted,
    // 900 / 60 = 15.
    QTest::newRow("time to time") << 1 << 900 << 1 << 900 << 15;
}

void TestTicketRuns::setRunParams_convertsAndAnnouncesMinutes()
{
    QFETCH(int, fromMode);
    QFETCH(int, fromParam);
    QFETCH(int, toMode);
    QFETCH(int, stored);
    QFETCH(int, announced);
    RunContainerWidget run;
    // Written straight into the fields, so the conversion and the single announcement checked
    // below come from setRunParams alone.
    run.finishMode = fromMode;
    run.finishParam = fromParam;
    QSignalSpy params(&run, &RunContainerWidget::runParamsUpdated);
    // No finishParam is sent, so the new one has to be derived from the one the run already holds.
    run.setRunParams({{"finishMode", toMode}, {"sortMode", 1}});
    QCOMPARE(run.finishParam, stored);
    QCOMPARE(run.sortMode, 1);
    QCOMPARE(params.count(), 1);
    const QJsonObject info = params.first().first().toJsonObject();
    QCOMPARE(info.value("finishParam").toInt(), announced);
    QCOMPARE(info.value("runQueueGuid").toString(), run.runQueueGuid);
}

void TestTicketRuns::layout_elevenTilesInSixHundredPixels()
{
    // Tiles grow with the font; at the program's default size they keep their least size.
    const QFont before = QApplication::font();
    QFont programFont = before;
    programFont.setPointSize(9);
    // Set before the run is created, as its tile size is measured from the font.
    QApplication::setFont(programFont);
    // A failing QCOMPARE returns from the function at once. The guard puts the font back in that
    // case too, so later tests are not measured with this one.
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    RunContainerWidget run;
    // Four lines of text (a name on two, the model, the number) in a tile of 80 pixels or more.
    const QSize tile = run.tileArea();
    QCOMPARE(tile.height(), 4 * run.fontMetrics().height() + 2);
    QVERIFY(tile.width() >= 80 && tile.width() <= 92);
    // A run without racers is as high as one row: the tile plus 4 pixels above and 4 below.
    QCOMPARE(run.height(), tile.height() + 8);
    run.resize(600, 72);
    for (int i = 0; i < 11; ++i)
        run.addCompetitor(racer(QStringLiteral("{%1}").arg(i)), false);
    QSignalSpy sized(&run, &RunContainerWidget::updateSize);
    run.layoutCompetitors(QSize(600, 72));
    // Eleven tiles in five columns make rows of 5, 5 and 1. Each row takes the tile height plus a
    // gap of 4, with one more gap of 4 at the edge, which gives the height below.
    QCOMPARE(run.columnCount(), 5);
    const int height = 3 * (tile.height() + 4) + 4;
    QCOMPARE(run.height(), height);
    // Tiles start past the header, which is as wide as "По лучш. кр." (cut at 80 pixels).
    QVERIFY(run.headerArea().width() >= run.fontMetrics().horizontalAdvance(QStringLiteral("По лучш. кр.")));
    // Index 10 is the first tile of the third row, hence two full rows above it. QRect::right() is
    // the last pixel inside the header, so adding 5 leaves a gap of 4.
    QCOMPARE(run.competitors.at(10).rect.topLeft(), QPoint(run.headerArea().right() + 5, 4 + 2 * (tile.height() + 4)));
    QCOMPARE(sized.last().first().toSize(), QSize(600, height));

    run.layoutCompetitors(QSize(150, 72));
    QCOMPARE(run.columnCount(), 1);
    RunContainerWidget empty;
    // Asked for only 10 pixels, an empty run still keeps the height of one row.
    empty.layoutCompetitors(QSize(600, 10));
    QCOMPARE(empty.height(), tile.height() + 8);

    // Returns to the wide layout after the single column, so the picture shows the run in its
    // usual shape.
    run.layoutCompetitors(QSize(600, 72));
    run.setRunNameForced(QStringLiteral("Вечерний №3"));
    const QString dir = TestSupport::binDir() + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    run.grab().save(dir + QStringLiteral("/RunContainerWidget.png"));
}

void TestTicketRuns::tiles_longNamesWholeAboveTheirKart_data()
{
    TextFit::addFitRows();
}

// A run of racers with long names (a surname wider than its tile, a double-barrelled one, a name
// of three words) as the desk shows it, at the default font and at 12 pt: every name shows whole,
// on as many lines as it needs inside its tile, and never over its kart's model and number.
void TestTicketRuns::tiles_longNamesWholeAboveTheirKart()
{
    TextFit::Row row;
    // Ends the row here if its settings could not be applied, before anything is measured.
    QVERIFY(row.ok());
    RunContainerWidget run;
    run.setCarsList(QJsonArray{car(1, "Sodi RT8 390", "101"), car(2, "Sodi RT8 390", "102"), car(3, "Sodi RT8 390", "103"),
                               car(4, "Sodi RT8 390", "104")});
    const QStringList names{QStringLiteral("Константинопольская Анна-Мария"), QStringLiteral("Featherstonehaugh-Cholmondeley Alexandra"),
                            QStringLiteral("Константинопольский-Щербаковский Александр"), QStringLiteral("Иван Петров")};
    for (int i = 0; i < names.size(); ++i) {
        // Racer i gets car i + 1, so the four racers hold cars 101 to 104 and no two compete for
        // one.
        QJsonObject r{{"uuid", QStringLiteral("{%1}").arg(i)}, {"name", names.at(i)}, {"carId", i + 1}, {"carModel", "Sodi RT8 390"}};
        run.addCompetitor(r, false);
    }
    run.resize(600, 72);
    run.show();
    QVERIFY(QTest::qWaitForWindowExposed(&run));
    run.layoutCompetitors(QSize(600, 72));
    TextFit::saveScreenshot(&run, TextFit::pictureName(QStringLiteral("RunContainerWidget-longnames"), row.language, row.fontSize));
    const QList<TextFit::PaintedText> painted = TextFit::paintedTexts(&run);
    // Drops whitespace and the line separator U+2028, so a name broken over several lines compares
    // equal to the same name on one line.
    const auto letters = [](QString text) {
        text.remove(QRegularExpression(QStringLiteral("[\\s\\x{2028}]")));
        return text;
    };
    for (const QueueCompetitor &c : qAsConst(run.competitors)) {
        const QRectF tile(c.rect);
        QList<TextFit::PaintedText> inTile;
        // A text belongs to the tile that contains its centre. One that sticks out over an edge is
        // therefore still collected, and the edge checks below can report it.
        for (const TextFit::PaintedText &t : painted)
            if (!t.text.trimmed().isEmpty() && tile.contains(t.rect.center()))
                inTile << t;
        QString shown;
        for (const TextFit::PaintedText &t : qAsConst(inTile)) {
            shown += t.text;
            // Allows half a pixel on the left and one and a half on the right and bottom. A tile
            // from 100 to 180 accepts text from 99.5 to 181.5.
            QVERIFY2(t.rect.left() >= tile.left() - 0.5 && t.rect.right() <= tile.right() + 1.5,
                     qPrintable(QStringLiteral("\"%1\" paints %2..%3 outside its tile %4..%5")
                                    .arg(t.text).arg(t.rect.left()).arg(t.rect.right()).arg(tile.left()).arg(tile.right())));
            QVERIFY2(t.rect.bottom() <= tile.bottom() + 1.5, qPrintable(t.text + QStringLiteral(": below its tile")));
            // Texts are told apart by address, so two equal strings in one tile are still compared
            // with each other. An overlap of up to one pixel in either direction passes, which
            // lets neighbouring lines touch.
            for (const TextFit::PaintedText &other : qAsConst(inTile))
                if (&other != &t && other.rect.intersected(t.rect).height() > 1 && other.rect.intersected(t.rect).width() > 1)
                    QFAIL(qPrintable(QStringLiteral("\"%1\" runs over \"%2\"").arg(t.text, other.text)));
        }
        // The ellipsis character means that a text was cut to fit.
        QVERIFY2(!shown.contains(QChar(0x2026)), qPrintable(shown));
        // The pieces are joined in the order they were painted, so the parts of a name have to be
        // painted one after another for this to match.
        QVERIFY2(letters(shown).contains(letters(c.name)), qPrintable(QStringLiteral("%1 shows as %2").arg(c.name, shown)));
        // "10" is the part that the numbers 101 to 104 have in common, so one check serves every
        // racer.
        QVERIFY2(letters(shown).contains(QStringLiteral("SodiRT8390")) && shown.contains(QStringLiteral("10")), qPrintable(shown));
    }
}

void TestTicketRuns::drag_startsOnlyPastFourPixels()
{
    TestRun run;
    run.resize(600, 72);
    run.addCompetitor(racer("{a}"), false);
    run.layoutCompetitors(QSize(600, 72));
    // The tile has a place only after layoutCompetitors, so the layout has to come before the
    // press.
    const QPoint press = run.competitors.first().rect.center();
    QTest::mousePress(&run, Qt::LeftButton, Qt::NoModifier, press);
    QCOMPARE(run.selectedCompetitorUuid(), QStringLiteral("{a}"));
    // Moves 3 across and 2 down. The two add up to 5 and still start no drag, so the distance is
    // not their sum; the straight line is about 3.6 pixels.
    QMouseEvent small(QEvent::MouseMove, press + QPoint(3, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&run, &small);
    QCOMPARE(run.drags, 0);
    // Exactly four pixels is enough, so the limit itself counts as a drag.
    QMouseEvent enough(QEvent::MouseMove, press + QPoint(4, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&run, &enough);
    QCOMPARE(run.drags, 1);
    // Nobody took it: the racer stays, with its colour back.
    QCOMPARE(run.competitors.size(), 1);
    QCOMPARE(run.competitors.first().color, QColor(Qt::white));
}

void TestTicketRuns::drag_competitorRemovedMeanwhile_noOtherRemoved()
{
    TestRun run;
    RunContainerWidget other;
    run.resize(600, 72);
    for (const char *uuid : {"{a}", "{b}", "{c}"})
        run.addCompetitor(racer(uuid), false);
    run.layoutCompetitors(QSize(600, 72));
    // Taking {a} out moves {b} to index 0. The move is then reported as accepted by another run,
    // which is when the source removes its racer; removing by an index remembered from the press
    // would lose {b}.
    run.onDrag = [&](QObject **target) {
        // A request takes the dragged racer out while the drag's own loop runs.
        run.removeCompetitor("{a}");
        *target = &other;
        return Qt::MoveAction;
    };
    const QPoint press = run.competitors.first().rect.center();
    QTest::mousePress(&run, Qt::LeftButton, Qt::NoModifier, press);
    QMouseEvent move(QEvent::MouseMove, press + QPoint(10, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&run, &move);
    QCOMPARE(run.drags, 1);
    // Only the racer taken out by the request is gone; the accepted move removed nobody else.
    QCOMPARE(run.competitors.size(), 2);
    QVERIFY(run.hasRacer("{b}"));
    QVERIFY(run.hasRacer("{c}"));

    // An ordinary move onto another run removes exactly the dragged racer.
    run.onDrag = [&](QObject **target) {
        *target = &other;
        return Qt::MoveAction;
    };
    // Created after the first drag, so it counts only what the second one announces.
    QSignalSpy preset(&run, &RunContainerWidget::presetUpdated);
    // The list is now {b}, {c}, so index 1 is {c}. Its place is read again here because the first
    // drag changed the list.
    const QPoint second = run.competitors.at(1).rect.center();
    QTest::mousePress(&run, Qt::LeftButton, Qt::NoModifier, second);
    QMouseEvent move2(QEvent::MouseMove, second + QPoint(10, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&run, &move2);
    QCOMPARE(run.competitors.size(), 1);
    QVERIFY(run.hasRacer("{b}"));
    QCOMPARE(preset.count(), 1);
}

void TestTicketRuns::drop_checksEveryRacerAndSkipsNonObjects()
{
    TestRun run;
    // Leaves one free place. Of the four entries dropped, {a} is already seated, 5 is not an
    // object, {b} takes the place and {c} finds the run full. The limit therefore has to be
    // checked again for each racer, not once for the whole drop.
    run.maxRacersInRun = 2;
    run.addCompetitor(racer("{a}"), false);
    QMimeData data;
    data.setData("application/json", QJsonDocument(QJsonObject{{"srcList", QJsonArray{
        racer("{a}"), 5, racer("{b}"), racer("{c}")}}}).toJson(QJsonDocument::Compact));
    QDropEvent drop(QPointF(10, 10), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    run.dropEvent(&drop);
    QCOMPARE(run.competitors.size(), 2);
    QVERIFY(run.hasRacer("{b}"));
    QVERIFY(!run.hasRacer("{c}"));
}

void TestTicketRuns::stateLines_writeAndRestoreDefaults()
{
    RunContainerWidget run;
    run.setRunNum(4);
    run.addCompetitor(racer("{a}"), false);
    run.addCompetitor(racer("{b}"), false);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    run.saveState(&buffer);
    const QList<QByteArray> lines = buffer.data().split('\n');
    // One line for the run and one for each racer, each ended by a newline, so splitting yields a
    // fourth, empty piece.
    QCOMPARE(lines.size(), 4);
    // QJsonObject writes its keys in sorted order. A new key that sorts before finishMode would
    // break this check.
    QVERIFY(lines.at(0).startsWith("RUNITEM:{\"finishMode\":1,"));
    QVERIFY(lines.at(1).startsWith("COMPETITOR:"));
    QVERIFY(lines.at(2).contains("{b}"));
    QVERIFY(lines.at(3).isEmpty());

    RunContainerWidget restored;
    // Only the uuid is given, so every value below is the default for a missing key: a timed run
    // of 600 seconds, run number 1, ten places and an id counter at -1000.
    restored.restoreState(QJsonObject{{"uuid", "{run}"}});
    QCOMPARE(restored.runQueueGuid, QStringLiteral("{run}"));
    QCOMPARE(restored.runNum, 1);
    QCOMPARE(restored.finishParam, 600);
    QCOMPARE(restored.finishMode, 1);
    QCOMPARE(restored.pauseTime, 180);
    QCOMPARE(restored.maxRacersInRun, 10);
    QCOMPARE(restored.lastCompetitorId, -1000);
    QCOMPARE(restored.runColor.name(), QStringLiteral("#ffffff"));
    QVERIFY(!restored.runLocked);
}

void TestTicketRuns::records_runInfoPresetAndStartPayload()
{
    RunContainerWidget run;
    run.setRunNum(5);
    QJsonObject a = racer("{a}");
    a.insert("carId", 3);
    run.addCompetitor(a, false);
    run.addCompetitor(racer("{b}"), false);
    const QJsonObject info = run.runInfo();
    QCOMPARE(info.value("runName").toString(), QStringLiteral("Заезд №5"));
    QCOMPARE(info.value("runCompetitors").toObject().keys(), (QStringList{"-1001", "-1002"}));
    const QJsonArray preset = run.preset();
    // sourceSet tells whether the racer has a car. For a racer without one, carId is left out
    // altogether.
    QCOMPARE(preset.at(0).toObject().value("sourceSet").toBool(), true);
    QCOMPARE(preset.at(1).toObject().value("sourceSet").toBool(), false);
    QVERIFY(!preset.at(1).toObject().contains("carId"));
    QSignalSpy start(&run, &RunContainerWidget::startRunClicked);
    // The caller's fields are merged into the start record next to the run's own. Here the time
    // goes out in seconds, 600, unlike the minutes that runParamsUpdated announces.
    run.startRun(QJsonObject{{"startingHits", QJsonArray{1}}});
    const QJsonObject payload = start.first().first().toJsonObject();
    QCOMPARE(payload.value("useAutoFinish").toString(), QStringLiteral("TIME"));
    QCOMPARE(payload.value("autoFinishParam").toInt(), 600);
    QCOMPARE(payload.value("runName").toString(), QStringLiteral("Заезд №5"));
    QCOMPARE(payload.value("startingHits").toArray(), QJsonArray{1});
    run.setRunNameForced(QStringLiteral("Кубок №12"));
    // The number is read from the forced name, not from the run number 5 set earlier; a name
    // without a number gives -1.
    QCOMPARE(run.runNumberFromName(), 12);
    run.setRunNameForced(QStringLiteral("Кубок"));
    QCOMPARE(run.runNumberFromName(), -1);
}

void TestTicketRuns::runList_refusesTwoRunsAndTheRunOnTrack()
{
    ListProbe list;
    for (int i = 0; i < 3; ++i) {
        // The item joins the list through its constructor, which has to happen before
        // setItemWidget can attach a run to it.
        auto *item = new QListWidgetItem(&list);
        auto *run = new RunContainerWidget;
        item->setSizeHint(QSize(0, run->height()));
        list.setItemWidget(item, run);
    }
    // Encodes rows the way Qt's item views do for a drag: row, column, then a map of roles,
    // repeated for each item. QDataStream writes by type, so row and column have to stay int for
    // the list to read them back.
    auto rowsData = [](const QList<int> &rows) {
        QByteArray encoded;
        QDataStream stream(&encoded, QIODevice::WriteOnly);
        for (int row : rows)
            stream << row << 0 << QMap<int, QVariant>{{Qt::DisplayRole, QString()}};
        auto *data = new QMimeData;
        data->setData("application/x-qabstractitemmodeldatalist", encoded);
        return data;
    };
    auto accepted = [&](const QList<int> &rows) {
        // The event keeps only a pointer to the data, so the data has to outlive the call to the
        // handler.
        std::unique_ptr<QMimeData> data(rowsData(rows));
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // Starts from refused, so an accepted event can only be the handler's doing.
        enter.ignore();
        list.dragEnterEvent(&enter);
        return enter.isAccepted();
    };
    QVERIFY(accepted({1}));
    QVERIFY(!accepted({1, 2}));
    // The guard looks at the run being dragged: row 0 is refused once it is running, while row 2
    // may still be moved.
    list.runAt(0)->setRunning(true);
    QVERIFY(!accepted({0}));
    QVERIFY(accepted({2}));
}

void TestTicketRuns::customizeDialog_timeRunRoundTrip()
{
    CustomizeRunDialog dialog;
    // The dialog takes seconds but edits whole minutes: 610 shows as 10 and comes back as 600, so
    // the odd ten seconds are lost.
    dialog.setParams({{"runParam", 610}, {"finishMode", 1}, {"runName", "Вечер"}, {"runColor", "#ff0000"}, {"sortMode", 1}});
    // The fields are found by object name. After a rename in the form findChild returns null and
    // the test crashes instead of failing.
    QCOMPARE(dialog.findChild<QSpinBox *>("sbFinishTime")->value(), 10);
    QVERIFY(!dialog.findChild<QSpinBox *>("sbFinishLaps")->isEnabled());
    const QJsonObject params = dialog.params();
    QCOMPARE(params.value("runParam").toInt(), 600);
    QCOMPARE(params.value("finishMode").toInt(), 1);
    QCOMPARE(params.value("sortMode").toInt(), 1);
    QCOMPARE(params.value("runColor").toString(), QStringLiteral("#ff0000"));
    // Calls the slot directly, without a click on the radio button, so it checks that the slot
    // itself enables the laps field.
    dialog.on_rbFinishByLaps_clicked();
    QVERIFY(dialog.findChild<QSpinBox *>("sbFinishLaps")->isEnabled());
}

// The card's start button shows only an icon: its tip tells the operator it starts this run with
// its racers, and, once the run is on track, that it closes it.
void TestTicketRuns::startButton_saysWhatItDoesAsTheRunGoes()
{
    RunContainerWidget run;
    // The pointer is kept across both changes of state, so the run has to keep the same button and
    // only change its tip.
    QPushButton *start = run.startButtonWidget();
    QCOMPARE(start->objectName(), QStringLiteral("runStartButton"));
    QCOMPARE(start->toolTip(), QStringLiteral("Начать этот заезд с его участниками"));
    run.setRunning(true);
    QCOMPARE(start->toolTip(), QStringLiteral("Закрыть заезд"));
    // Going back matters as well: a run that is no longer on track has to offer the start again.
    run.setRunning(false);
    QCOMPARE(start->toolTip(), QStringLiteral("Начать этот заезд с его участниками"));
}

// Creates the QApplication that the widgets need and runs the slots. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestTicketRuns)
#include "tst_ticketruns.moc"
