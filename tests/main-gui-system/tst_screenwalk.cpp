// The program as the operator meets it on the screen of the X server it runs on (1366×768, and
// 1920×1080 in a second run): lapvane-qt with every plug-in and the probe, a day's sales (the
// desk's registrations with a kid, long services, surnames longer than their column and every
// payment method, one paid by bank card at the desk), a run stored and a run on track. The desk's
// rows restored at start are walked before any is added, and the cashier reaches every row's
// status without scrolling sideways at any font. Every tab (the Statistics' pages and the race
// tab's too), dock and dialog the operator opens is walked page by page, in Russian and in
// English, at the default font and at 12 pt: no text is cut, no cell runs into what its delegate
// paints beside it, at the default font nothing scrolls sideways, and the docks never do. No
// column of the desk's list moves as a row is paid. The layout a version before this one saved
// (the run's results beside its log) is there; on the wide screen the desk's list shares its
// width by what its columns hold, so that a racer's name longer than the usual shows whole.
#include "e2etrack.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "maindbfixture.h"
#include "probescreen.h"
#include "screenlimits.h"
#include "testsupport.h"
#include "textfit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSplitter>
#include <QtTest>

using namespace TestSupport;

// A step of the walk, failing with what the walk found so far and what the program said last.
#define WALK_STEP(done) QVERIFY2(done, qPrintable(faults.join(QLatin1Char('\n')) + QLatin1Char('\n') + host.output().right(3000)))

namespace {

// Twelve karts of three-digit numbers with racers of long names.
const int kartCount = 12;

// The run page's splitter as a version before this one saved it: the results beside the log.
QByteArray resultsBesideLog()
{
    QSplitter splitter(Qt::Horizontal);
    splitter.addWidget(new QWidget);
    splitter.addWidget(new QWidget);
    splitter.setSizes({430, 1150});
    return splitter.saveState();
}

// Names of twenty letters at most, the longest a name column is made for.
QString racerName(int kart)
{
    static const QStringList names{QStringLiteral("Константин Мещеряков"), QStringLiteral("Анастасия Лебедева"),
                                   QStringLiteral("Вячеслав Лисицын"), QStringLiteral("Екатерина Соловьева")};
    return names.at(kart % names.size());
}

// A service of several words, longer than the usual one.
QString longService()
{
    return QStringLiteral("Прокат двухместного карта 10 минут");
}

// A service of more words still, whose name is longer than any column is made for.
QString longerService()
{
    return QStringLiteral("Прокат 15 мин взрослый с инструктором");
}

// The payment methods the desk is set up with: cash, a bank card and two more of several words.
const QStringList payMethods{QStringLiteral("Наличные"), QStringLiteral("Банковская карта"), QStringLiteral("Перевод по QR-коду"),
                             QStringLiteral("Подарочный сертификат")};

// The desk's registrations of the day as its state file keeps them, not yet paid (a paid one
// without its payment would be reported at start): one by each method but the bank card, which
// the walk pays with, one with a kid, one of the long service.
bool seedCheckIn()
{
    const auto registration = [](const QString &first, const QString &last, const QString &item, double price,
                                 const QString &method, int pin) {
        return QJsonObject{{"firstName", first}, {"lastName", last}, {"salesItem", item}, {"price", price},
                           {"payMethod", method}, {"runCount", 1}, {"regTime", 0},
                           {"uuid", QStringLiteral("{walk-registration-%1}").arg(pin)},
                           {"pinCodes", QJsonArray{QStringLiteral("%1").arg(pin, 4, 10, QLatin1Char('0'))}}};
    };
    QJsonObject parent = registration(QStringLiteral("Анастасия"), QStringLiteral("Лебедева"), longService(), 2500, payMethods.at(2), 417);
    QJsonObject kid = registration(QStringLiteral("Артём"), QStringLiteral("Лебедев"), longService(), 2500, QString(), 418);
    kid.insert(QStringLiteral("parentUuid"), parent.value(QStringLiteral("uuid")));
    parent.insert(QStringLiteral("kidsList"), QJsonArray{kid});
    QJsonObject birthday = registration(QStringLiteral("Екатерина"), QStringLiteral("Соловьева"), QStringLiteral("Прокат карта 15 минут"),
                                        1500, payMethods.at(3), 419);
    birthday.insert(QStringLiteral("comment"), QStringLiteral("День рождения"));
    const QJsonObject cash = registration(QStringLiteral("Вячеслав"), QStringLiteral("Лисицын"), QStringLiteral("Прокат карта 15 минут"),
                                          1500, payMethods.at(0), 420);
    // Surnames wider than the name column, one of them double-barrelled.
    const QJsonObject longName = registration(QStringLiteral("Анна-Мария"), QStringLiteral("Константинопольская"), longerService(),
                                              1800, payMethods.at(3), 421);
    const QJsonObject doubleName = registration(QStringLiteral("Alexandra"), QStringLiteral("Featherstonehaugh-Cholmondeley"),
                                                QStringLiteral("Прокат карта 15 минут"), 1500, payMethods.at(2), 422);
    QByteArray lines;
    for (const QJsonObject &r : {parent, birthday, cash, longName, doubleName})
        lines += QJsonDocument(r).toJson(QJsonDocument::Compact) + '\n';
    QFile file(LapvanePaths::journalsDir() + QStringLiteral("/tickets.state"));
    return LapvanePaths::ensureDir(LapvanePaths::journalsDir()) && file.open(QIODevice::WriteOnly) && file.write(lines) == lines.size();
}

// The main database as the desk and the track left it: karts, a cashier, a price list, the
// garage's services and the day's payments.
bool seedDatabase()
{
    if (!MainDb::recreate())
        return false;
    QStringList sql;
    for (int k = 1; k <= kartCount; ++k)
        sql << QStringLiteral("INSERT INTO cars (id,name,num,transponder_id) VALUES (%1,'Sodi RT8 390','%2',%3);")
                   .arg(k)
                   .arg(100 + k)
                   .arg(2000 + k);
    sql << QStringLiteral("INSERT INTO personal (id,first_name,last_name,mid_name) VALUES (4,'Анастасия','Лебедева','Владимировна');")
        << QStringLiteral("INSERT INTO price_types (id,name) VALUES (1,'Выходные и праздники');")
        << QStringLiteral("INSERT INTO price_list (common_id,price_type,sales_item,sum) VALUES (1,1,'Прокат карта 15 минут',1500),"
                          "(2,1,'%1',2500),(3,1,'%2',1800);").arg(longService(), longerService())
        << QStringLiteral("INSERT INTO service_operations (id,operation_name) VALUES (1,'Замена масла'),(2,'Регулировка цепи');");
    const QString now = QDateTime::currentDateTimeUtc().addSecs(-600).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
    for (int i = 0; i < 6; ++i)
        sql << QStringLiteral("INSERT INTO payments (pay_date,sum,pay_state,price_id,price_type,discount,last_name,first_name,"
                              "mid_name,pay_kind,comment,tickets_count,cashier_id) VALUES "
                              "('%1',99999.99,1,1,1,'10','Мещеряков','Константин','Андреевич','Банковская карта',"
                              "'День рождения',3,4);")
                   .arg(now);
    // The cash page's day holds the long names and services too.
    sql << QStringLiteral("INSERT INTO payments (pay_date,sum,pay_state,price_id,price_type,discount,last_name,first_name,"
                          "mid_name,pay_kind,comment,tickets_count,cashier_id) VALUES "
                          "('%1',1800,1,3,1,'','Константинопольская','Анна-Мария','Владимировна','Подарочный сертификат','',1,4),"
                          "('%1',1500,1,1,1,'','Featherstonehaugh-Cholmondeley','Alexandra','','Перевод по QR-коду','',1,4);")
               .arg(now);
    return MainDb::sqlite(sql.join(QLatin1Char(' '))).isEmpty();
}

// The program with every plug-in, the probe playing the desk's part in starting runs and the
// decoder's in sending passings, a layout saved by an older version and a day's data.
struct Walk : ProgramWithProbe
{
    bool prepare(const QString &lang, int fontSize)
    {
        if (!ProgramWithProbe::prepare(lang, fontSize,
                                       {{"sent", QJsonArray{"start_run", "close_run", "transponder_hit"}},
                                        {"received", QJsonArray{"run_saved_to_db", "refresh_run_results", "top_results_info",
                                                                "ack_transponder_hit"}}}))
            return false;
        QSettings layout(LapvanePaths::dataFile(QStringLiteral("gui.ini")), QSettings::IniFormat);
        layout.setValue(QStringLiteral("splitter"), resultsBesideLog());
        layout.sync();
        QSettings desk(QStringLiteral("ru.marvot42"), QStringLiteral("prices"));
        desk.setValue(QStringLiteral("paymethods"), QJsonDocument(QJsonArray::fromStringList(payMethods)).toJson(QJsonDocument::Compact));
        desk.sync();
        return layout.status() == QSettings::NoError && desk.status() == QSettings::NoError && seedDatabase() && seedCheckIn();
    }
};

QJsonObject send(const QString &event, const QJsonObject &payload = {})
{
    return {{"event", event}, {"payload", payload}};
}

// A run of the twelve karts as the desk starts it.
QJsonObject startRun(const QString &name)
{
    QJsonArray preparation;
    for (int k = 1; k <= kartCount; ++k)
        preparation.append(QJsonObject{{"name", racerName(k)}, {"carId", k}, {"competitorId", k}, {"sourceSet", true}});
    return {{"runName", name}, {"useAutoFinish", "LAPS"}, {"autoFinishParam", 99}, {"sortMode", 0},
            {"preparation", preparation}, {"runQueueGuid", QStringLiteral("{walk-%1}").arg(name)}};
}

// Laps of 36 to 45 seconds that differ from lap to lap, so that places change by several on every
// lap, the last one in sight too.
QJsonArray passings(qint64 start, int laps)
{
    QJsonArray hits;
    for (int k = 1; k <= kartCount; ++k) {
        qint64 at = start + k * 400;
        for (int lap = 0; lap <= laps; ++lap) {
            hits.append(QJsonObject{{"transponderId", 2000 + k}, {"hitTimestamp", at}, {"lineId", 0}, {"batteryVoltage", 3000}});
            at += 36000 + (k * 7919 + lap * 104729) % 9000;
        }
    }
    return hits;
}

} // namespace

class TestScreenWalk : public QObject
{
    Q_OBJECT
private slots:
    void walk_everyTabDockAndDialogShowsItsTexts_data();
    void walk_everyTabDockAndDialogShowsItsTexts();
};

void TestScreenWalk::walk_everyTabDockAndDialogShowsItsTexts_data()
{
    TextFit::addFitRows();
}

void TestScreenWalk::walk_everyTabDockAndDialogShowsItsTexts()
{
    QFETCH(QString, language);
    QFETCH(int, fontSize);
    // At a larger font a list or page may scroll sideways; its texts stay whole.
    const bool large = fontSize > TextFit::defaultFontSize();
    Walk walk;
    QVERIFY(walk.prepare(language, fontSize));
    HostRun host(*walk.app);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The X server's screen, as the operator's.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}: %{message}"));
    host.process().setProcessEnvironment(env);
    QVERIFY(host.start());
    E2E::LogTail log(walk.log);
    QVERIFY2(waitFor([&] { return log.count(QStringLiteral("load_complete")) > 0 && log.count(QStringLiteral("__control_ready")) > 0; },
                     scaled(60000)),
             qPrintable(host.output()));
    ProbeScreen screen(walk.control, log);
    QStringList faults;
    QStringList pictures;
    const auto take = [&](const QString &where, const QJsonObject &answer) {
        if (!answer.value(QStringLiteral("found")).toBool()) {
            faults << where + QStringLiteral(": not found");
            return;
        }
        const QJsonArray pages = answer.value(QStringLiteral("pages")).toArray();
        for (int i = 0; i < pages.size(); ++i)
            pictures << QStringLiteral("%1 %2: %3").arg(where).arg(i).arg(pages.at(i).toString());
        for (const QJsonValue &f : answer.value(QStringLiteral("faults")).toArray())
            faults << where + QStringLiteral(": ") + f.toString();
    };

    // The screen the window opened on: on a wide one the desk gets a racer of a longer name.
    const QJsonObject room = screen.ask({{"resize", "MainWindow"}}, QStringLiteral("__resized"));
    const QSize screenSize(room.value(QStringLiteral("screenWidth")).toInt(), room.value(QStringLiteral("screenHeight")).toInt());
    QVERIFY2(screenSize.width() >= ScreenLimits::smallestScreen().width(), ProbeScreen::text(room).constData());
    const bool wide = screenSize.width() > ScreenLimits::smallestScreen().width();
    const QString size = QStringLiteral("%1x%2").arg(screenSize.width()).arg(screenSize.height());
    const auto picture = [&](const QString &form) {
        return TextFit::pictureName(form + QLatin1Char('-') + size, language, fontSize);
    };

    // A run stored, then a run on track.
    QVERIFY(sendToProbe(walk.control, send(QStringLiteral("start_run"), startRun(QStringLiteral("Заезд №1")))));
    QVERIFY(waitFor([&] { return log.count(QStringLiteral("refresh_run_results")) > 0; }, scaled(20000)));
    qint64 start = LapvaneClock::currentMSecsSinceEpoch();
    QVERIFY(sendToProbe(walk.control, send(QStringLiteral("transponder_hit"), {{"hits", passings(start, 5)}})));
    QVERIFY(waitFor([&] { return log.count(QStringLiteral("ack_transponder_hit")) > 0; }, scaled(20000)));
    QVERIFY(sendToProbe(walk.control, send(QStringLiteral("close_run"))));
    QVERIFY(waitFor([&] { return log.count(QStringLiteral("run_saved_to_db")) > 0; }, scaled(30000)));
    const int resultsBefore = log.count(QStringLiteral("refresh_run_results"));
    QVERIFY(sendToProbe(walk.control, send(QStringLiteral("start_run"), startRun(QStringLiteral("Заезд №2")))));
    QVERIFY(waitFor([&] { return log.count(QStringLiteral("refresh_run_results")) > resultsBefore; }, scaled(20000)));
    start = LapvaneClock::currentMSecsSinceEpoch();
    const int acksBefore = log.count(QStringLiteral("ack_transponder_hit"));
    QVERIFY(sendToProbe(walk.control, send(QStringLiteral("transponder_hit"), {{"hits", passings(start, 4)}})));
    QVERIFY(waitFor([&] { return log.count(QStringLiteral("ack_transponder_hit")) > acksBefore; }, scaled(20000)));

    // The window as large as the screen leaves it under a panel and its title bar, once the X
    // server has given it that size.
    const QSize windowSize(screenSize.width(), screenSize.height() - 68);
    QVERIFY(screen.ask({{"resize", "MainWindow"}, {"width", windowSize.width()}, {"height", windowSize.height()}},
                       QStringLiteral("__resized")).value(QStringLiteral("ok")).toBool());
    QJsonObject resized;
    QVERIFY2(waitFor([&] {
        resized = screen.ask({{"walk", "MainWindow"}, {"sizesOnly", true}}, QStringLiteral("__walk"));
        return QSize(resized.value(QStringLiteral("width")).toInt(), resized.value(QStringLiteral("height")).toInt()) == windowSize;
    }, scaled(20000)), ProbeScreen::text(resized).constData());

    // The stored run loaded from the archive, the records in.
    QJsonObject archive;
    QVERIFY2(screen.waitWidget(QStringLiteral("tvRunArchive"), [](const QJsonObject &w) { return w.value("rows").toInt() > 0; },
                               false, scaled(20000), &archive),
             ProbeScreen::text(archive).constData());
    QVERIFY(screen.ask({{"doubleClick", "tvRunArchive"}, {"row", 0}, {"column", 0}}, QStringLiteral("__doubleClicked"))
                .value(QStringLiteral("ok")).toBool());
    QJsonObject records;
    QVERIFY2(screen.waitWidget(QStringLiteral("tvTopDayResults"), [](const QJsonObject &w) { return w.value("rows").toInt() > 0; },
                               false, scaled(20000), &records),
             ProbeScreen::text(records).constData());

    // A window the operator opened, once the X server has given it the size its layout asks
    // (named, or the active modal dialog for ""): walked page by page, and inside the screen's
    // available part. Returns its class, empty when it did not show.
    const auto walkWindow = [&](const QString &form, const QString &name) {
        QJsonObject sizes;
        const bool laidOut = waitFor([&] {
            sizes = screen.ask({{"walk", name}, {"sizesOnly", true}}, QStringLiteral("__walk"));
            return sizes.value(QStringLiteral("found")).toBool()
                && sizes.value(QStringLiteral("width")).toInt() >= sizes.value(QStringLiteral("minWidth")).toInt()
                && sizes.value(QStringLiteral("height")).toInt() >= sizes.value(QStringLiteral("minHeight")).toInt();
        }, scaled(20000));
        if (!sizes.value(QStringLiteral("found")).toBool()) {
            QStringList shown;
            for (const QJsonValue &w : screen.windows())
                if (w.toObject().value(QStringLiteral("visible")).toBool())
                    shown << w.toObject().value(QStringLiteral("className")).toString();
            faults << form + QStringLiteral(": not shown; windows in sight: ") + shown.join(QStringLiteral(", "));
            return QString();
        }
        if (!laidOut)
            faults << form + QStringLiteral(": smaller than its layout needs: ") + ProbeScreen::text(sizes);
        const QJsonObject walked = screen.ask({{"walk", name}, {"picture", picture(QStringLiteral("walk-") + form)}, {"sideways", !large}},
                                              QStringLiteral("__walk"), scaled(60000));
        take(form, walked);
        const QString beyond = ProbeScreen::outside(screen.ask({{"geometry", name}}, QStringLiteral("__geometry")));
        if (!beyond.isEmpty())
            faults << form + QStringLiteral(": ") + beyond;
        return walked.value(QStringLiteral("className")).toString();
    };
    // The active modal dialog of that class answered (OK or Cancel); true once it is gone.
    const auto closeDialog = [&](const QString &className, bool accept, const QJsonObject &how = {}) {
        QJsonObject closing = how;
        closing.insert(QStringLiteral("accept"), accept);
        sendToProbe(walk.control, {{"modal", closing}});
        return waitFor([&] { return screen.ask({{"walk", ""}, {"sizesOnly", true}}, QStringLiteral("__walk"))
                                        .value(QStringLiteral("className")).toString() != className; },
                       scaled(20000));
    };
    // The operator's hand that opens a dialog: a button or an action by its name.
    const auto byClick = [&](const QString &name) { return std::function<bool()>([&screen, name] { return screen.click(name); }); };
    // A dialog opened as the operator opens it (a button, a menu entry, a cell), walked, then
    // closed with OK or Cancel; what it shows may be filled in first.
    const auto dialog = [&](const QString &form, const std::function<bool()> &open, bool accept, const QList<QJsonObject> &fill = {},
                            const QJsonObject &how = {}) {
        // No opener: the dialog that the one before opened.
        if (open && !open()) {
            faults << form + QStringLiteral(": cannot be opened");
            return false;
        }
        const QString className = walkWindow(form, QString());
        if (className.isEmpty())
            return false;
        for (const QJsonObject &command : fill)
            screen.ask(command, QStringLiteral("__set"));
        return closeDialog(className, accept, how);
    };
    // A page of the main window's tabs made current by its title in either language.
    const auto showTab = [&](const QStringList &titles) {
        const QJsonArray tabs = screen.widget(QStringLiteral("mainTabContainer")).value(QStringLiteral("tabs")).toArray();
        for (int i = 0; i < tabs.size(); ++i)
            if (titles.contains(tabs.at(i).toString()))
                return screen.ask({{"set", "mainTabContainer"}, {"value", i}}, QStringLiteral("__set")).value("ok").toBool();
        return false;
    };
    // An entry of the menu a right click on a cell opens, by the text of its action.
    const auto fromMenu = [&](const QString &view, int row, int column, const QString &action) {
        return std::function<bool()>([&screen, view, row, column, action] {
            const QString text = screen.widget(action).value(QStringLiteral("text")).toString();
            const bool opened = screen.contextMenu(view, row, column);
            const QJsonObject chosen = opened ? screen.ask({{"menuAction", ""}, {"text", text}}, QStringLiteral("__menuAction"))
                                              : QJsonObject();
            if (!chosen.value(QStringLiteral("ok")).toBool())
                qWarning("menu of %s: entry \"%s\", menu opened %d, answer %s", qPrintable(view), qPrintable(text), opened,
                         QJsonDocument(chosen).toJson(QJsonDocument::Compact).constData());
            return chosen.value(QStringLiteral("ok")).toBool();
        });
    };
    // The button a view shows on the cell under the mouse, clicked.
    const auto cellButton = [&](const QString &view, const QJsonObject &cell, const QString &button) {
        return std::function<bool()>([&screen, view, cell, button] {
            QJsonObject hover = cell;
            hover.insert(QStringLiteral("hover"), view);
            return screen.ask(hover, QStringLiteral("__hovered")).value(QStringLiteral("ok")).toBool()
                && screen.click(view + QLatin1Char('/') + button);
        });
    };
    // A print button pressed with Ctrl held: the preview instead of the printer.
    const auto ctrlClick = [&](const QString &name) {
        return std::function<bool()>([&screen, name] {
            return screen.ask({{"click", name}, {"ctrl", true}}, QStringLiteral("__clicked")).value(QStringLiteral("ok")).toBool();
        });
    };

    // The cashier reaches the status column of every row without scrolling sideways, at any font.
    const auto statusInSight = [&](const QString &when) {
        const int statusColumn = 8; // the check-in list's own order
        const QJsonObject list = screen.widget(QStringLiteral("tvCheckIn"));
        const int end = list.value(QStringLiteral("columnPositions")).toArray().at(statusColumn).toInt()
            + list.value(QStringLiteral("columnWidths")).toArray().at(statusColumn).toInt();
        if (end > list.value(QStringLiteral("viewportWidth")).toInt())
            faults << QStringLiteral("tvCheckIn %1: the status column ends at %2 past the list's %3 px")
                          .arg(when)
                          .arg(end)
                          .arg(list.value(QStringLiteral("viewportWidth")).toInt());
    };
    // The desk's rows as restored at start, before any racer is added: laid out as rows added later.
    WALK_STEP(showTab({QStringLiteral("Касса"), QStringLiteral("Cash desk")}));
    WALK_STEP(screen.waitWidget(QStringLiteral("tvCheckIn"), [](const QJsonObject &w) { return w.value("rows").toInt() >= 4; }, false,
                                scaled(20000)));
    take(QStringLiteral("desk at start"), screen.ask({{"walk", "tvCheckIn"}, {"picture", picture("walk-deskatstart")}, {"sideways", !large}},
                                                      QStringLiteral("__walk"), scaled(60000)));
    statusInSight(QStringLiteral("at start"));
    // The desk's new racer, a surname longer than the name column.
    const QString lastName = QStringLiteral("Константинопольская");
    WALK_STEP(dialog(QStringLiteral("newracer"), byClick(QStringLiteral("bAddRacer")), true,
                   {{{"set", "leLastName"}, {"value", lastName}}, {{"set", "leFirstName"}, {"value", "Александра"}}}));
    // The new racer (the list's top row) sold the usual service and paid by bank card as the cashier
    // does it: the method picked in its cell, then the status clicked. No column of the list moves
    // under the mouse meanwhile.
    const int serviceColumn = 2, methodColumn = 7, statusColumn = 8; // the check-in list's own order
    const auto topCell = [&](int column) {
        return screen.widget(QStringLiteral("tvCheckIn"), true).value(QStringLiteral("cells")).toArray().at(0).toArray().at(column).toString();
    };
    // Where the list's columns start once it has settled: two readings alike.
    const auto columnsAt = [&] {
        QJsonArray last;
        QJsonArray now;
        waitFor([&] {
            last = now;
            now = screen.widget(QStringLiteral("tvCheckIn")).value(QStringLiteral("columnPositions")).toArray();
            return !now.isEmpty() && now == last;
        }, scaled(10000));
        return now;
    };
    const auto cellAsk = [&](const QString &what, int column, const QString &text = QString()) {
        QJsonObject command{{what, "tvCheckIn"}, {"row", 0}, {"column", column}};
        if (!text.isEmpty())
            command.insert(QStringLiteral("text"), text);
        return screen.ask(command, what == QLatin1String("choose") ? QStringLiteral("__chosen") : QStringLiteral("__cellClicked"))
            .value(QStringLiteral("ok")).toBool();
    };
    WALK_STEP(showTab({QStringLiteral("Касса"), QStringLiteral("Cash desk")}));
    WALK_STEP(cellAsk(QStringLiteral("choose"), serviceColumn, QStringLiteral("Прокат карта 15 минут")));
    WALK_STEP(waitFor([&] { return topCell(serviceColumn) == QStringLiteral("Прокат карта 15 минут"); }, scaled(10000)));
    const QJsonArray columnsBefore = columnsAt();
    const QString paidByCard = QStringLiteral("SELECT count(*) FROM payments WHERE pay_kind='Банковская карта';");
    const int paidBefore = MainDb::sqlite(paidByCard).toInt();
    WALK_STEP(cellAsk(QStringLiteral("cellClick"), methodColumn));
    WALK_STEP(cellAsk(QStringLiteral("choose"), methodColumn, payMethods.at(1)));
    WALK_STEP(waitFor([&] { return topCell(methodColumn) == payMethods.at(1); }, scaled(10000)));
    WALK_STEP(cellAsk(QStringLiteral("cellClick"), statusColumn));
    WALK_STEP(waitFor([&] { return MainDb::sqlite(paidByCard).toInt() > paidBefore; }, scaled(20000)));
    const QJsonArray columnsAfter = columnsAt();
    statusInSight(QStringLiteral("after a payment"));
    if (columnsAfter != columnsBefore)
        faults << QStringLiteral("tvCheckIn: columns moved when a row was paid by bank card: %1 -> %2")
                      .arg(QString::fromUtf8(QJsonDocument(columnsBefore).toJson(QJsonDocument::Compact)),
                           QString::fromUtf8(QJsonDocument(columnsAfter).toJson(QJsonDocument::Compact)));
    // The tabs the operator opens from the menus.
    for (const char *action : {"actionStatistics", "actionGarage", "actionNewRace"})
        QVERIFY2(screen.click(QString::fromLatin1(action)), action);
    WALK_STEP(screen.waitWidget(QStringLiteral("RaceManagerForm"), [](const QJsonObject &w) { return w.value("visible").toBool(); },
                              false, scaled(20000)));
    // Statistics of today: the cars, the money by service and in detail, the records.
    WALK_STEP(screen.click(QStringLiteral("pbDayStats")));
    WALK_STEP(screen.click(QStringLiteral("cbMoneyInDetails")));
    WALK_STEP(screen.click(QStringLiteral("pbLoadRecords")));
    for (const char *list : {"tvCarsStats", "tvMoney", "tvTopMonth"})
        QVERIFY2(screen.waitWidget(QString::fromLatin1(list), [](const QJsonObject &w) { return w.value("rows").toInt() > 0; }, false,
                                   scaled(20000)),
                 list);
    take(QStringLiteral("main window"),
         screen.ask({{"walk", "MainWindow"}, {"picture", picture("walk-mainwindow")}, {"sideways", !large}}, QStringLiteral("__walk"),
                    scaled(60000)));
    // The docks beside the pages show their lists and buttons whole at either font: nothing in them
    // scrolls sideways.
    for (const QString &dock : {QStringLiteral("dockWidgetRunPreparation"), QStringLiteral("dockWidgetBestDayResults")})
        take(dock, screen.ask({{"walk", dock}, {"picture", picture(QStringLiteral("walk-") + dock)}, {"sideways", true}},
                              QStringLiteral("__walk"), scaled(60000)));

    // On the wide screen every column of the desk's list, the run's results and its log is as wide
    // as its rows in sight need on one line: the spare width went to what they hold.
    if (wide && !large) {
        const QJsonArray tabs = screen.widget(QStringLiteral("mainTabContainer")).value(QStringLiteral("tabs")).toArray();
        const QList<QPair<QStringList, QStringList>> pages{
            {{QStringLiteral("Касса"), QStringLiteral("Cash desk")}, {QStringLiteral("tvCheckIn")}},
            {{QStringLiteral("Управление заездом"), QStringLiteral("Run control")},
             {QStringLiteral("tvCurrentRunResults"), QStringLiteral("tvCurrentRunLog")}}};
        for (const auto &page : pages) {
            int index = -1;
            for (int i = 0; i < tabs.size(); ++i)
                if (page.first.contains(tabs.at(i).toString()))
                    index = i;
            QVERIFY2(index >= 0, qPrintable(page.first.join(QLatin1Char('/'))));
            WALK_STEP(screen.ask({{"set", "mainTabContainer"}, {"value", index}}, QStringLiteral("__set")).value("ok").toBool());
            for (const QString &view : page.second) {
                QJsonObject shown;
                const bool whole = screen.waitWidget(view, [](const QJsonObject &w) {
                    const QJsonArray widths = w.value(QStringLiteral("columnWidths")).toArray();
                    const QJsonArray contents = w.value(QStringLiteral("columnContents")).toArray();
                    for (int c = 0; c < widths.size(); ++c)
                        if (widths.at(c).toInt() < contents.at(c).toInt())
                            return false;
                    return !widths.isEmpty();
                }, false, scaled(10000), &shown);
                if (!whole)
                    faults << view + QStringLiteral(": columns narrower than what they hold: ") + ProbeScreen::text(shown);
            }
        }
    }

    // Settings: the password, then every plug-in's page, and from the garage's page the limits of
    // a service for a kart model.
    WALK_STEP(dialog(QStringLiteral("password"), byClick(QStringLiteral("actionSettings")), true, {}, {{"text", "3784"}}));
    const QString settings = walkWindow(QStringLiteral("settings"), QString());
    WALK_STEP(!settings.isEmpty());
    WALK_STEP(dialog(QStringLiteral("servicelimits"), [&] {
        return screen.ask({{"doubleClick", "tvServiceReglament"}, {"row", 0}, {"column", 2}}, QStringLiteral("__doubleClicked"))
            .value(QStringLiteral("ok")).toBool();
    }, false));
    WALK_STEP(closeDialog(settings, false));
    // The desk's other dialogs.
    WALK_STEP(dialog(QStringLiteral("racerfromdb"), byClick(QStringLiteral("bAddRacerFromDb")), false));
    WALK_STEP(dialog(QStringLiteral("sale"), byClick(QStringLiteral("pbSimplePayment")), false));
    WALK_STEP(dialog(QStringLiteral("addruns"), byClick(QStringLiteral("bAddRun")), false));

    // The garage's service record, for a service and as a complaint about a kart.
    WALK_STEP(showTab({QStringLiteral("Гараж"), QStringLiteral("Garage")}));
    WALK_STEP(screen.waitWidget(QStringLiteral("tvMaintainanceTable"), [](const QJsonObject &w) { return w.value("rows").toInt() > 0; },
                              false, scaled(20000)));
    WALK_STEP(dialog(QStringLiteral("service"), cellButton(QStringLiteral("tvMaintainanceTable"), {{"row", 0}, {"column", 3}},
                                                         QStringLiteral("serviceButton")), false));
    WALK_STEP(dialog(QStringLiteral("complaint"), cellButton(QStringLiteral("tvMaintainanceTable"), {{"row", 0}, {"column", 1}},
                                                           QStringLiteral("attentionButton")), false));

    // The run on track: its results printed with a preview, a penalty in laps and in time, a kart
    // replaced; the stored run's results printed with a preview.
    WALK_STEP(showTab({QStringLiteral("Управление заездом"), QStringLiteral("Run control")}));
    // At any font every button of the page is in sight whole, without scrolling sideways: the
    // operator reaches "Печать F8" as "Старт F5".
    for (const char *button : {"pbOpenWarmup", "buttonStartRun", "buttonFinishRun", "bCloseRun", "bSetParamsForCurrent",
                               "buttonRefreshScoreboard", "buttonClearScoreboard", "pbPlayStopVideo", "bLightsOff",
                               "buttonPrintResults"}) {
        const QJsonObject b = screen.widget(QStringLiteral("tabRunControl/") + QLatin1String(button));
        if (!b.value(QStringLiteral("found")).toBool()) {
            faults << QStringLiteral("run control: %1 not found").arg(QLatin1String(button));
        } else if (b.value(QStringLiteral("visible")).toBool()
                   && b.value(QStringLiteral("inSight")) != b.value(QStringLiteral("inWindow"))) {
            faults << QStringLiteral("run control: %1 \"%2\" at %3, in sight only %4")
                          .arg(QLatin1String(button), b.value(QStringLiteral("text")).toString(),
                               QString::fromUtf8(QJsonDocument(b.value(QStringLiteral("inWindow")).toArray()).toJson(QJsonDocument::Compact)),
                               QString::fromUtf8(QJsonDocument(b.value(QStringLiteral("inSight")).toArray()).toJson(QJsonDocument::Compact)));
        }
    }
    WALK_STEP(dialog(QStringLiteral("printpreview"), ctrlClick(QStringLiteral("borromFrame/buttonPrintResults")), false));
    // The results' column of a cell, as their model keeps it under the role after the display's.
    const int columnKeyRole = Qt::UserRole + 1;
    WALK_STEP(dialog(QStringLiteral("lapspenalty"), cellButton(QStringLiteral("tvCurrentRunResults"),
                                                             {{"row", 0}, {"role", columnKeyRole}, {"key", "LAPS"}},
                                                             QStringLiteral("editButton")), false));
    WALK_STEP(dialog(QStringLiteral("timepenalty"), cellButton(QStringLiteral("tvCurrentRunResults"),
                                                             {{"row", 0}, {"role", columnKeyRole}, {"key", "TOTAL_TIME"}},
                                                             QStringLiteral("editButton")), false));
    WALK_STEP(dialog(QStringLiteral("replacekart"), fromMenu(QStringLiteral("tvCurrentRunResults"), 0, 1, QStringLiteral("actionSwitchCar")),
                   false));
    WALK_STEP(showTab({QStringLiteral("Архив заездов"), QStringLiteral("Runs archive")}));
    WALK_STEP(dialog(QStringLiteral("archivepreview"), ctrlClick(QStringLiteral("pbPrintArchive")), false));

    // The race tab's: its parameters, a run added, its starting grid, a racer distributed to the
    // runs, the points schemes and what one gives, the pit manager, and the race loaded.
    WALK_STEP(showTab({QStringLiteral("Управление гонкой"), QStringLiteral("Race management")}));
    // The parameters with a points scheme tried on ten racers.
    WALK_STEP(screen.click(QStringLiteral("pbAdditionalParams")));
    const QString params = walkWindow(QStringLiteral("raceparams"), QString());
    WALK_STEP(!params.isEmpty());
    WALK_STEP(screen.select(QStringLiteral("lvPointSchemes"), 0, 0));
    WALK_STEP(dialog(QStringLiteral("pointscount"), byClick(QStringLiteral("pbTestScript")), true));
    WALK_STEP(dialog(QStringLiteral("assignedpoints"), nullptr, false));
    WALK_STEP(closeDialog(params, false));
    WALK_STEP(dialog(QStringLiteral("runsettings"), byClick(QStringLiteral("actionAddRun")), true));
    WALK_STEP(screen.click(QStringLiteral("RaceManagerForm/actionAddRacer")));
    WALK_STEP(screen.select(QStringLiteral("tvRacersList"), 0, 0));
    WALK_STEP(screen.ask({{"edit", "tvRacersList"}, {"row", 0}, {"column", 1}, {"value", racerName(1)}}, QStringLiteral("__edited"))
                .value(QStringLiteral("ok")).toBool());
    WALK_STEP(screen.select(QStringLiteral("tvRacersList"), 0, 1));
    WALK_STEP(dialog(QStringLiteral("distribute"), fromMenu(QStringLiteral("tvRacersList"), 0, 1, QStringLiteral("actionDistributeToRuns")),
                   false));
    // The starting grid, its results list holding the race's racers, with the karts placed on its
    // run and the results picked by a pattern.
    WALK_STEP(screen.click(QStringLiteral("pbStartingGrid")));
    WALK_STEP(screen.waitWidget(QStringLiteral("StartingGridForm/cbResultType"), [](const QJsonObject &w) { return w.value("visible").toBool(); },
                              false, scaled(20000)));
    const int registrationList = 3; // the builder's choice of what the results list holds
    WALK_STEP(screen.ask({{"set", "StartingGridForm/cbResultType"}, {"value", registrationList}}, QStringLiteral("__set")).value("ok").toBool());
    WALK_STEP(screen.waitWidget(QStringLiteral("StartingGridForm/lvResults"), [](const QJsonObject &w) { return w.value("rows").toInt() > 0; },
                              false, scaled(20000)));
    const QString grid = walkWindow(QStringLiteral("startinggrid"), QString());
    WALK_STEP(!grid.isEmpty());
    WALK_STEP(dialog(QStringLiteral("gridkarts"), byClick(QStringLiteral("actionSelectCars")), false));
    WALK_STEP(dialog(QStringLiteral("gridpattern"), byClick(QStringLiteral("actionSelectN")), false));
    WALK_STEP(closeDialog(grid, false));
    WALK_STEP(dialog(QStringLiteral("pointsscheme"), byClick(QStringLiteral("pbAssignPointsToRace")), false));
    WALK_STEP(screen.click(QStringLiteral("pbPitManager")));
    WALK_STEP(!walkWindow(QStringLiteral("pitmanager"), QStringLiteral("PitManagerForm")).isEmpty());
    WALK_STEP(screen.ask({{"close", "PitManagerForm"}}, QStringLiteral("__closeResult")).value(QStringLiteral("closed")).toBool());
    WALK_STEP(dialog(QStringLiteral("loadrace"), byClick(QStringLiteral("actionLoadRace")), false));

    // The whole list beside the pictures: a failure's message is cut short.
    QFile list(QStringLiteral(LAPVANE_TESTS_BIN_DIR "/../screenshots/") + picture(QStringLiteral("walk-faults")) + QStringLiteral(".txt"));
    if (list.open(QIODevice::WriteOnly | QIODevice::Truncate))
        list.write((faults.join(QLatin1Char('\n')) + QStringLiteral("\n\nPictures:\n") + pictures.join(QLatin1Char('\n'))).toUtf8());
    // Cancelling the race's loading closes the open race and its tab, the dialog's owner: the
    // program goes on.
    QVERIFY2(host.process().state() == QProcess::Running, qPrintable(host.output().right(3000)));
    QVERIFY2(sendToProbe(walk.control, {{"quit", true}}), qPrintable(host.output().right(3000)));
    QVERIFY(host.waitForExit(60000));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestScreenWalk)
#include "tst_screenwalk.moc"
