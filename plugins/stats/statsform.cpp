/*
 * Runs the statistics page: it reads a period and filters from the widgets, queries the SQLite
 * database for cars and money, and lets three record models load themselves. The constructor opens
 * a named connection that the two queries look up again, and the destructor closes it. Period
 * buttons set both dates and reload everything, while editing a date by hand only keeps begin and
 * end in order until a load is asked for. Export and print work from the rows already in the
 * models, not from a new query.
 */
#include "statsform.h"
#include "ui_statsform.h"

#include "buttonfit.h"
#include "carsstatsdelegate.h"
#include "carsstatsmodel.h"
#include "columnfit.h"
#include "datefieldfit.h"
#include "dbwrite.h"
#include "filedialogs.h"
#include "fontwatch.h"
#include "lapvanepaths.h"
#include "moneysstatsdelegate.h"
#include "moneystatsmodel.h"
#include "topresultsmodel.h"
#include "utctext.h"
#include "xlsxworkbook.h"

#include <QDebug>
#include <QDir>
#include <QSettings>
#include <QHash>
#include <QHeaderView>
#include <QJsonArray>
#include <QLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

// The constructor, both queries and the destructor reach the connection by this name alone, so no
// handle is kept in the form.
const char *const StatsForm::connectionName = "statsDbReader";

namespace {

QString mainDatabaseFile()
{
    return QDir::cleanPath(LapvanePaths::dataDir()) + QStringLiteral("/DB/lapvane.sqlite");
}

// Columns of a statistics list as wide as their titles and usual values: what a load brings
// widens them further.
void fitToTitlesAndValues(QTreeView *view, const QList<ColumnInfo> &columns)
{
    // One entry for each column, in column order.
    QList<QPair<int, QString>> least;
    for (const ColumnInfo &c : columns)
        least.append({0, c.colId});
    ColumnFit::fitColumns(view, least);
}

// A list of karts or models as wide as its longest entry with its check box: the cars'
// statistics take the rest of the page.
void fitListWidth(QListWidget *list)
{
    // The scroll bar's width is counted even while none is shown, so a growing list does not cover
    // its entries.
    list->setFixedWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth()
                        + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list));
}

// Leading decimal digits of a kart number; one that has none sorts after every other.
quint64 carNumberKey(const QString &text)
{
    // "7a" gives 7 and "12" gives 12, so 7a comes first, where a text comparison would put 12
    // first.
    int end = 0;
    while (end < text.size() && text.at(end).isDigit())
        ++end;
    bool ok = false;
    const quint64 value = text.left(end).toULongLong(&ok);
    // An empty prefix fails to parse and a value over the 32-bit range is cut to its maximum, so
    // both sort last.
    return ok && value <= std::numeric_limits<quint32>::max() ? value : std::numeric_limits<quint32>::max();
}

} // namespace

StatsForm::StatsForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::StatsForm)
{
    // The three lists run in parallel: an index of the grouping box picks the column to group by,
    // the column to show and the title. Add, remove or reorder entries in all of them together,
    // and in the box as well.
    groupColumns = QStringList{QStringLiteral("price_id"), QStringLiteral("pay_kind"), QStringLiteral("price_type"),
                    QStringLiteral("discount"), QStringLiteral("cashier_id")};
    groupLabelColumns = QStringList{QStringLiteral("sales_item"), QStringLiteral("pay_kind"), QStringLiteral("name"),
                         QStringLiteral("discount"), QStringLiteral("operator_name")};
    groupTitles = QStringList{tr("Вид услуги"), tr("Способ оплаты"), tr("Тип цены"), tr("Скидка"), tr("Кассир")};
    recordsDelegate = new GridDelegate(this);
    // The index is the model's kind and must match the order of the views in topViews below:
    // today, week, month.
    for (int kind = 0; kind < 3; ++kind)
        topModels[kind] = new TopResultsModel(kind, this);
    carsDelegate = new CarsStatsDelegate(this);
    carsModel = new CarsStatsModel(this);
    moneyDelegate = new MoneysStatsDelegate(this);
    moneyModel = new MoneyStatsModel(this);

    {
        // The starting value comes from the settings of another plugin; later changes arrive
        // through setRecordsMinimalTime.
        QSettings dbSettings(QStringLiteral("ru.marvot42"), QStringLiteral("database_plugin"));
        minimalRecordTime = dbSettings.value(QStringLiteral("trackRecordsMinimalTime"), 0).toInt();
    }
    for (TopResultsModel *model : topModels)
        model->minimalTime = minimalRecordTime;

    // This also connects the on_object_signal slots by name, so renaming a widget or such a slot
    // breaks the connection without a compile error.
    ui->setupUi(this);
    ui->deBeginPeriod->setDate(QDate::currentDate());
    ui->deEndPeriod->setDate(QDate::currentDate());
    ui->twStats->setCurrentWidget(ui->tabCars);

    ui->tvCarsStats->setItemDelegate(carsDelegate);
    ui->tvCarsStats->setModel(carsModel);
    carsModel->setColumnsWidth(ui->tvCarsStats);
    // The columns as wide as their titles and values, the bars take what is left.
    fitToTitlesAndValues(ui->tvCarsStats, carsModel->columnsInfo());
    ui->tvCarsStats->header()->setStretchLastSection(true);
    ui->tvMoney->setItemDelegate(moneyDelegate);
    ui->tvMoney->setModel(moneyModel);
    moneyModel->setColumnsWidth(ui->tvMoney);
    // The columns of words are as wide as their texts need on two lines (below), not their
    // usual value on one.
    QList<ColumnInfo> moneyColumns = moneyModel->columnsInfo();
    // The list is a copy, so blanking an id here leaves the model's own keys, which data() depends
    // on, as they are.
    for (ColumnInfo &c : moneyColumns)
        if (c.colId == QLatin1String("NAME") || c.colId == QLatin1String("CASHIERNAME"))
            c.colId.clear();
    fitToTitlesAndValues(ui->tvMoney, moneyColumns);
    // Its columns take what the loaded rows hold, names and services on two lines where they
    // have two words or more, so that the page's width shows them all; a text longer than the
    // usual takes more lines and a word too long is broken, it never widens the list.
    ui->tvMoney->setWordWrap(true);
    ui->tvMoney->setUniformRowHeights(false);
    const QHash<QString, QString> usualWidest{{QStringLiteral("PAYKIND"), QStringLiteral("Банковская карта по QR-коду")},
                                              {QStringLiteral("NAME"), QStringLiteral("Константин Мещеряков")},
                                              {QStringLiteral("SALESITEM"), QStringLiteral("Прокат двухместного карта 10 минут")},
                                              {QStringLiteral("CASHIERNAME"), QStringLiteral("Константин Мещеряков")},
                                              {QStringLiteral("COMMENT"), QStringLiteral("День рождения")}};
    for (int column = 0; column < moneyModel->columnCount(); ++column) {
        const QString key = moneyModel->columnKey(column);
        // Dates, sums, counts and discounts are not treated as words; the other columns are.
        const bool words = key != QLatin1String("PAYDATE") && key != QLatin1String("PAYSUM") && key != QLatin1String("TICKETSCOUNT")
            && key != QLatin1String("DISCOUNT");
        // A key without an entry in the table, such as PAYDATE, passes an empty text.
        ColumnFit::fitToModelTexts(ui->tvMoney, column, words, usualWidest.value(key));
    }
    for (QPushButton *b : ui->gbLoadParams->findChildren<QPushButton *>())
        ButtonFit::keepTextWidth(b);
    DateFieldFit::keepWhole(ui->deBeginPeriod);
    DateFieldFit::keepWhole(ui->deEndPeriod);
    for (QListWidget *list : {ui->lwModels, ui->lwCars})
        FontWatch::onFontChange(list, QStringLiteral("statsListWidth"), [list] { fitListWidth(list); });
    // The splitter's own resizes decide how the records are laid out, see eventFilter.
    ui->spTop->installEventFilter(this);
    QTreeView *topViews[3] = {ui->tvTopToday, ui->tvTopWeek, ui->tvTopMonth};
    for (int kind = 0; kind < 3; ++kind) {
        topViews[kind]->setItemDelegate(recordsDelegate);
        topViews[kind]->setModel(topModels[kind]);
        topModels[kind]->setColumnsWidth(topViews[kind]);
        connect(topModels[kind], &TopResultsModel::updateInfo, this, &StatsForm::updateRecordsInfo);
    }

    // Messages from opening go to the log only; the page is still built.
    DbWrite::openConnection(QLatin1String(connectionName), mainDatabaseFile(), [](const QString &message) {
        qDebug().noquote() << "stats:" << message;
    });
}

StatsForm::~StatsForm()
{
    // Closed, not removed: a tab opened later takes the same name over.
    QSqlDatabase::database(QLatin1String(connectionName), false).close();
    delete ui;
}

// Fills both check lists anew with everything checked, so an earlier choice of cars is lost. The
// arguments are copied before sorting and the caller's lists keep their order.
void StatsForm::setCarsLists(const QStringList &models, const CarEntryList &cars)
{
    ui->lwModels->clear();
    QStringList sortedModels = models;
    std::sort(sortedModels.begin(), sortedModels.end());
    for (const QString &model : qAsConst(sortedModels)) {
        auto *item = new QListWidgetItem(model);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Set before the item joins the list, so on_lwModels_itemChanged does not run for each new
        // model.
        item->setCheckState(Qt::Checked);
        ui->lwModels->addItem(item);
    }

    ui->lwCars->clear();
    CarEntryList sortedCars = cars;
    // Cars go by model first and by the leading number within it, so number 2 stands before number
    // 10. Equal keys, such as "7" and "7a", come in no fixed order.
    std::sort(sortedCars.begin(), sortedCars.end(), [](const CarEntry &a, const CarEntry &b) {
        if (a.model != b.model)
            return a.model < b.model;
        return carNumberKey(a.number) < carNumberKey(b.number);
    });
    for (const CarEntry &car : qAsConst(sortedCars)) {
        auto *item = new QListWidgetItem(car.model + QLatin1Char(' ') + car.number);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        // The id feeds the query in loadCarsStats. The model is kept apart because the visible
        // text joins it with the number, and on_lwModels_itemChanged compares the model alone.
        item->setData(Qt::UserRole, car.id);
        item->setData(Qt::UserRole + 1, car.model);
        ui->lwCars->addItem(item);
    }
    fitListWidth(ui->lwModels);
    fitListWidth(ui->lwCars);
}

bool StatsForm::eventFilter(QObject *watched, QEvent *event)
{
    // The splitter already has its new width when this event arrives. The event is then passed on,
    // so the splitter still handles it.
    if (watched == ui->spTop && event->type() == QEvent::Resize)
        arrangeRecords();
    return QWidget::eventFilter(watched, event);
}

// The day's, week's and month's records side by side where the page has room for all their
// columns, else one above the other.
void StatsForm::arrangeRecords()
{
    int needs = 0;
    for (QTreeView *view : {ui->tvTopToday, ui->tvTopWeek, ui->tvTopMonth}) {
        // Room for a scroll bar is counted whether or not it shows, so the layout does not depend
        // on how many rows were loaded.
        needs += 2 * view->frameWidth() + view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
        for (int column = 0; column < view->header()->count(); ++column)
            needs += ColumnFit::needs(view, column);
        // The group box's frame and margins around the list.
        const QWidget *box = view->parentWidget();
        const QMargins inner = box->layout() ? box->layout()->contentsMargins() : QMargins();
        needs += box->contentsMargins().left() + box->contentsMargins().right() + inner.left() + inner.right();
    }
    // Three lists have two handles between them: lists needing 400 pixels each with handles of 6
    // make 1212, and a splitter 1211 wide is stacked.
    needs += 2 * ui->spTop->handleWidth();
    const Qt::Orientation orientation = ui->spTop->width() >= needs ? Qt::Horizontal : Qt::Vertical;
    // Setting the orientation only on a change avoids a new layout at every resize.
    if (ui->spTop->orientation() != orientation)
        ui->spTop->setOrientation(orientation);
}

void StatsForm::setRecordsMinimalTime(const QJsonObject &params)
{
    // A missing or non-numeric value counts as 0. The lists on screen are not reloaded here; the
    // new limit is handed to the models for later use.
    minimalRecordTime = params.value(QStringLiteral("topResultMinimalTime")).toInt(0);
    for (TopResultsModel *model : topModels)
        model->minimalTime = minimalRecordTime;
}

// Sums up the laps of the checked cars, one row for each car that has laps in the period. The old
// rows go first, so with no car checked the table ends up empty.
void StatsForm::loadCarsStats()
{
    // Ids go into the statement as text: only whole numbers are let through.
    QStringList ids;
    for (int i = 0; i < ui->lwCars->count(); ++i) {
        const QListWidgetItem *item = ui->lwCars->item(i);
        if (item->checkState() == Qt::Unchecked)
            continue;
        bool ok = false;
        const int id = item->data(Qt::UserRole).toInt(&ok);
        if (ok)
            ids.append(QString::number(id));
    }

    carsModel->clear();
    if (!ids.isEmpty()) {
        // A lap belongs to a local day when its instant lies in it; the stored times are UTC.
        const QString from = StatsPeriod::utcDayStart(ui->deBeginPeriod->date());
        // The end is the start of the day after the last one and is compared with "<", so the last
        // day counts in full.
        const QString to = StatsPeriod::utcDayStart(ui->deEndPeriod->date().addDays(1));
        // The false keeps the lookup from opening the connection, which is the constructor's job.
        QSqlQuery query(QSqlDatabase::database(QLatin1String(connectionName), false));
        // Lap times are divided by 1000 to give seconds. Laps without a positive time, or with bit
        // 8 or 16 set in lap_type, are left out. The left join keeps laps whose car is no longer
        // in the cars table, with an empty name and number. The id list is pasted in because one
        // placeholder cannot stand for a list.
        const QString sql = QStringLiteral(
            "SELECT sum(sum_sectors)/1000.0 as total_time,count(distinct run_id) as runs_count,"
            "count(car_id) as laps_count,cars.name,cars.num FROM laps LEFT JOIN cars ON laps.car_id=cars.id "
            "WHERE laps.car_id IN (%1) AND laps.lap_timestamp>=:dtFrom AND laps.lap_timestamp<:dtTo "
            "AND laps.sum_sectors>0 AND (laps.lap_type&24)=0 GROUP BY laps.car_id")
                                .arg(ids.join(QLatin1Char(',')));
        if (query.prepare(sql)) {
            query.bindValue(QStringLiteral(":dtFrom"), from);
            query.bindValue(QStringLiteral(":dtTo"), to);
            if (query.exec()) {
                while (query.next()) {
                    CarStatsRow row;
                    // Rounded to whole seconds after summing, so the laps' fractions are not lost
                    // one by one.
                    row.totalTime = qRound(query.value(0).toDouble());
                    row.runCount = query.value(1).toInt();
                    row.lapsCount = query.value(2).toInt();
                    row.model = query.value(3).toString();
                    row.number = query.value(4).toString();
                    carsModel->addRow(row);
                }
            }
        }
    }
    carsModel->resort();
}

// Fetches the total, the groups and, with details on, the single payments in one statement. Each
// row carries a blockType of 1, 2 or 3 that tells the reading loop which fields to fill.
void StatsForm::loadMoneyStats()
{
    const bool details = ui->cbMoneyInDetails->isChecked();
    // A box with nothing chosen reports -1, which becomes the first grouping.
    const int i = qBound(0, ui->cbGroupMethod->currentIndex(), groupColumns.size() - 1);
    const QString groupColumn = groupColumns.at(i);
    const QString labelColumn = groupLabelColumns.at(i);
    moneyModel->setSecondColumnTitle(details ? tr("Способ оплаты") : groupTitles.at(i));

    // UNION ALL matches columns by position, so the blocks share this column list and differ only
    // in the sums and the tag put in for %1. A new column goes in here once for all of them. In
    // operator_name, IFNULL matters because joining text with NULL gives NULL, and one missing
    // name part would blank the whole name.
    auto block = [](const QString &values) {
        return QStringLiteral(
                   "SELECT p.pay_date as pay_date,p.last_name as last_name,p.first_name as first_name,"
                   "p.mid_name as mid_name,p.car_model as car_model,p.discount as discount,p.pay_kind as pay_kind,"
                   "p.tickets_count as tickets_count,pl.sales_item as sales_item,p.comment as comment,"
                   "TRIM(IFNULL(pr.last_name,'')||' '||IFNULL(pr.first_name,'')||' '||IFNULL(pr.mid_name,'')) as operator_name,"
                   "pt.name as name,p.pay_state as pay_state,%1 "
                   "FROM payments p left join price_list pl on p.price_id=pl.common_id and p.price_type=pl.price_type "
                   "left join price_types pt on p.price_type=pt.id left join personal pr on p.cashier_id=pr.id "
                   "where datetime(p.pay_date)>=:dtStart AND datetime(p.pay_date)<:dtEnd")
            .arg(values);
    };
    const QString total = block(QStringLiteral("sum(p.sum) as ps,sum(p.tickets_count) as ts,1 as blockType"));
    // A column name cannot be bound as a value, so it is pasted in; it comes from the fixed list
    // filled in the constructor. The prefix is needed because price_type exists in the price list
    // as well.
    const QString groups = block(QStringLiteral("sum(p.sum) as ps,sum(p.tickets_count) as ts,2 as blockType"))
        + QStringLiteral(" group by p.") + groupColumn;
    QString sql;
    if (details) {
        const QString payments = block(QStringLiteral("p.sum as ps,0 as ts,3 as blockType"))
            + QStringLiteral(" order by datetime(p.pay_date)");
        // SQLite takes ORDER BY only at the end of a compound select, so the sorted blocks are
        // wrapped in selects of their own.
        sql = total + QStringLiteral(" union all select * from (") + groups + QStringLiteral(" order by ps desc)")
            + QStringLiteral(" union all select * from (") + payments + QStringLiteral(")");
    } else {
        sql = total + QStringLiteral(" union all ") + groups + QStringLiteral(" order by ps desc ");
    }

    // The whole local days from begin to end, as UTC bounds; the end bound is exclusive.
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    // At UTC+3 a period of the 5th alone runs from 21:00 on the 4th up to, but not including,
    // 21:00 on the 5th.
    const QString start = QDateTime(ui->deBeginPeriod->date(), QTime(0, 0), Qt::LocalTime).toUTC().toString(format);
    const QString end = QDateTime(ui->deEndPeriod->date().addDays(1), QTime(0, 0), Qt::LocalTime).toUTC().toString(format);

    moneyModel->clear();
    QSqlQuery query(QSqlDatabase::database(QLatin1String(connectionName), false));
    bool ok = query.prepare(sql);
    if (ok) {
        // The two names occur in every block and are bound once for all of them.
        query.bindValue(QStringLiteral(":dtStart"), start);
        query.bindValue(QStringLiteral(":dtEnd"), end);
        ok = query.exec();
    }
    if (!ok) {
        qDebug().noquote() << "stats load error: " << query.lastError().text();
        // The old rows are already gone, so after an error the table stays empty.
        return;
    }
    int maxGroup = 0;
    bool any = false;
    // The total has no GROUP BY, so it yields a row even for a period without payments; its empty
    // sum reads as 0.
    while (query.next()) {
        any = true;
        MoneyStatsRow row;
        row.sum = query.value(QStringLiteral("ps")).toDouble();
        switch (query.value(QStringLiteral("blockType")).toInt()) {
        case 1:
            row.dateText = tr("Всего за период");
            row.ticketsCount = query.value(QStringLiteral("ts")).toInt();
            break;
        case 2:
            row.secondText = query.value(labelColumn).toString().trimmed();
            row.ticketsCount = query.value(QStringLiteral("ts")).toInt();
            // Cut to whole units: groups of 900.50 and 300 give 900 and 300, and the second bar
            // fills a third of the cell. A group below zero gets no bar unless it is cut to 0, and
            // the largest value starts at 0, so it never turns negative.
            row.barValue = int(row.sum);
            maxGroup = qMax(maxGroup, row.barValue);
            break;
        default: {
            // pay_date is UTC: the desk writes "yyyy-MM-ddThh:mm:ss.zzz", SQLite's default "yyyy-MM-dd hh:mm:ss".
            row.dateText = UtcText::toDateTime(query.value(QStringLiteral("pay_date")).toString())
                               .toLocalTime()
                               .toString(QStringLiteral("dd.MM.yyyy hh:mm"));
            row.secondText = query.value(QStringLiteral("pay_kind")).toString();
            row.name = QStringList{query.value(QStringLiteral("last_name")).toString(),
                                   query.value(QStringLiteral("first_name")).toString(),
                                   query.value(QStringLiteral("mid_name")).toString()}
                           .join(QLatin1Char(' '));
            bool stateOk = false;
            const int state = query.value(QStringLiteral("pay_state")).toInt(&stateOk);
            // Refunds and zero sums keep -1, so the unpaid colour and the export's status appear
            // only on payments above zero.
            if (row.sum > 0 && stateOk)
                row.payState = state;
            row.carModel = query.value(QStringLiteral("car_model")).toString();
            row.discount = query.value(QStringLiteral("discount")).toString();
            row.ticketsCount = query.value(QStringLiteral("tickets_count")).toInt();
            row.salesItem = query.value(QStringLiteral("sales_item")).toString();
            row.comment = query.value(QStringLiteral("comment")).toString();
            row.cashierName = query.value(QStringLiteral("operator_name")).toString().trimmed();
            break;
        }
        }
        moneyModel->addRow(row);
    }
    if (any) {
        moneyModel->setMaxGroupSum(maxGroup);
        // The bars depend on the largest group, known only now.
        if (moneyModel->rowCount() > 0)
            emit moneyModel->dataChanged(moneyModel->index(0, 0),
                                         moneyModel->index(moneyModel->rowCount() - 1, moneyModel->columnCount() - 1));
    }
}

void StatsForm::reloadRecords()
{
    const QDateTime start(ui->deBeginPeriod->date(), QTime(0, 0), Qt::LocalTime);
    const QDateTime end(ui->deEndPeriod->date(), QTime(0, 0), Qt::LocalTime);
    // Each model gets the current limit and grouping before it reloads.
    for (TopResultsModel *model : topModels) {
        model->limit = ui->sbLimitCount->value();
        model->groupByName = ui->cbGroupByName->isChecked();
        model->reload(start, end);
    }
}

// Puts the period a record model reports into the title of its group box. An unknown kind leaves
// all titles alone.
void StatsForm::updateRecordsInfo(QJsonObject json)
{
    const QString kind = json.value(QStringLiteral("kind")).toString();
    QGroupBox *box = nullptr;
    QString title;
    if (kind == QLatin1String("TOP_TODAY")) {
        box = ui->gbTopToday;
        title = tr("День");
    } else if (kind == QLatin1String("TOP_WEEK")) {
        box = ui->gbTopWeek;
        title = tr("Неделя");
    } else if (kind == QLatin1String("TOP_MONTH")) {
        box = ui->gbTopMonth;
        title = tr("Месяц");
    }
    // Both texts go in with one call, so a "%" sign in the period is not taken for a placeholder.
    if (box)
        box->setTitle(QStringLiteral("%1 %2").arg(title, json.value(QStringLiteral("period")).toString()));
}

// The proposed name is the prefix and both dates, as in stats_cars_010321_070321.xlsx. Both
// exports take an empty result as a cancelled dialog and stop.
QString StatsForm::chooseXlsFile(const QString &prefix)
{
    const QString proposed = prefix + ui->deBeginPeriod->date().toString(QStringLiteral("ddMMyy")) + QLatin1Char('_')
        + ui->deEndPeriod->date().toString(QStringLiteral("ddMMyy")) + QStringLiteral(".xlsx");
    return FileDialogs::saveFileName(this, tr("Сохранить XLS"), proposed, tr("XLS файл (*.xlsx)"));
}

void StatsForm::writePeriodHeader(XlsxWorkbook &xlsx) const
{
    // Rows and columns count from 1. The header takes rows 1 and 2, so both exports put their
    // titles in row 3 and data from row 4 on; a longer header means moving those too.
    xlsx.writeString(1, 1, tr("Период"));
    xlsx.mergeCells(1, 1, 1, 6);
    xlsx.writeDate(2, 1, ui->deBeginPeriod->date());
    xlsx.mergeCells(2, 1, 2, 3);
    xlsx.writeDate(2, 4, ui->deEndPeriod->date());
    xlsx.mergeCells(2, 4, 2, 6);
}

void StatsForm::saveXlsx(XlsxWorkbook &xlsx, const QString &fileName)
{
    // The operator must know that the file is not there.
    if (!xlsx.saveAs(fileName)) {
        qDebug().noquote() << "stats export failed:" << fileName << xlsx.errorString();
        QMessageBox::warning(this, tr("Сохранить XLS"),
                             tr("Не удалось сохранить файл %1: %2").arg(QDir::toNativeSeparators(fileName),
                                                                        xlsx.errorString()));
    }
}

void StatsForm::saveCarsStatsXls()
{
    // With nothing loaded the user is not even asked for a file name.
    if (carsModel->rowCount() == 0)
        return;
    const QString file = chooseXlsFile(QStringLiteral("stats_cars_"));
    if (file.isEmpty())
        return;
    XlsxWorkbook xlsx;
    writePeriodHeader(xlsx);
    const QStringList headers{QStringLiteral("#"), tr("Модель"), tr("Номер"), tr("Кол-во\nзаездов"),
                              tr("Общее\nвремя"), tr("Кол-во\nкругов")};
    for (int c = 0; c < headers.size(); ++c)
        xlsx.writeString(3, c + 1, headers.at(c));
    xlsx.setColumnWidth(3, xlsx.columnWidth(2) * 2);
    const QList<CarStatsRow> &rows = carsModel->rows();
    for (int k = 0; k < rows.size(); ++k) {
        const CarStatsRow &row = rows.at(k);
        const int r = 4 + k;
        xlsx.writeNumber(r, 1, k + 1);
        xlsx.writeString(r, 2, row.model);
        xlsx.writeString(r, 3, row.number);
        xlsx.writeNumber(r, 4, row.runCount);
        // Spreadsheets keep a duration as a part of a day: 5400 seconds become 0.0625 and show as
        // 01:30:00. The brackets in [hh] let hours run past 24, so 90000 seconds show as 25:00:00.
        // The conversion to double comes first, else whole-number division would drop the
        // fraction.
        xlsx.writeNumber(r, 5, double(row.totalTime) / 24 / 3600, QStringLiteral("[hh]:mm:ss"));
        xlsx.writeNumber(r, 6, row.lapsCount);
    }
    saveXlsx(xlsx, file);
}

void StatsForm::saveMoneyStatsXls()
{
    if (moneyModel->rowCount() == 0)
        return;
    const QString file = chooseXlsFile(QStringLiteral("stats_money_"));
    if (file.isEmpty())
        return;
    XlsxWorkbook xlsx;
    writePeriodHeader(xlsx);
    // The second title follows the grouping of the last load, as on screen. The order here must
    // match the column numbers in the loop below.
    const QStringList headers{tr("Дата"), moneyModel->secondColumnTitle(), tr("Клиент"), tr("Вид услуги"),
                              tr("Сумма"), tr("Кол-во билетов"), tr("Скидка"), tr("Статус"), tr("Комментарий")};
    for (int c = 0; c < headers.size(); ++c)
        xlsx.writeString(3, c + 1, headers.at(c));
    const QList<MoneyStatsRow> &rows = moneyModel->rows();
    for (int k = 0; k < rows.size(); ++k) {
        const MoneyStatsRow &row = rows.at(k);
        const int r = 4 + k;
        xlsx.writeString(r, 1, row.dateText);
        xlsx.writeString(r, 2, row.secondText);
        xlsx.writeString(r, 3, row.name);
        xlsx.writeString(r, 4, row.salesItem);
        xlsx.writeNumber(r, 5, row.sum);
        xlsx.writeNumber(r, 6, row.ticketsCount);
        bool isNumber = false;
        const double discount = row.discount.toDouble(&isNumber);
        // Only a non-zero number gets the percent sign: "10" becomes "10 %", while "=150" and "0"
        // are written as they stand.
        if (isNumber && discount != 0.0)
            xlsx.writeString(r, 7, row.discount + QStringLiteral(" %"));
        else if (!row.discount.isEmpty())
            xlsx.writeString(r, 7, row.discount);
        if (row.payState == 0)
            xlsx.writeString(r, 8, tr("Не оплачен"));
        xlsx.writeString(r, 9, row.comment);
    }
    // The 9 is the number of titles above and has to grow with them.
    for (int c = 1; c <= 9; ++c)
        xlsx.setColumnWidth(c, 16);
    saveXlsx(xlsx, file);
}

// Builds the print request from the loaded rows. The seven captions and the seven cells of a row
// go by position, the last caption being empty above the histogram.
QJsonObject StatsForm::carsPrintRequest() const
{
    QJsonArray headers;
    for (const QString &caption : {QStringLiteral("#"), tr("Модель"), tr("Номер"), tr("Заезды"), tr("Время"),
                                   tr("Круги"), QString()})
        headers.append(QJsonObject{{QStringLiteral("caption"), caption}});
    auto cell = [](const QString &type, const QJsonValue &printValue, const QJsonValue &value) {
        QJsonObject o{{QStringLiteral("type"), type}, {QStringLiteral("value"), value}};
        // An undefined print value leaves the key out altogether; the histogram cell relies on
        // this and carries only its ratio.
        if (!printValue.isUndefined())
            o.insert(QStringLiteral("printValue"), printValue);
        return o;
    };
    QJsonArray data;
    const QList<CarStatsRow> &rows = carsModel->rows();
    for (int k = 0; k < rows.size(); ++k) {
        const CarStatsRow &row = rows.at(k);
        data.append(QJsonArray{
            cell(QStringLiteral("int"), QString::number(k + 1), k + 1),
            cell(QStringLiteral("string"), row.model, row.model),
            cell(QStringLiteral("string"), row.number, row.number),
            cell(QStringLiteral("int"), QString::number(row.runCount), row.runCount),
            cell(QStringLiteral("time"), formatTotalTime(row.totalTime), row.totalTime),
            cell(QStringLiteral("int"), QString::number(row.lapsCount), row.lapsCount),
            cell(QStringLiteral("histogram"), QJsonValue(QJsonValue::Undefined),
                 carsModel->histogramRatio(carsModel->index(k, carsModel->columnOf(QStringLiteral("HISTOGRAMM")))))});
    }
    // The table sits under its own key, cars_stats, beside the template's name.
    return {{QStringLiteral("preview"), true},
            {QStringLiteral("templateName"), QStringLiteral("stats")},
            {QStringLiteral("cars_stats"), QJsonObject{{QStringLiteral("tableCaption"), tr("Статистика по машинам")},
                                                       {QStringLiteral("tableHeaders"), headers},
                                                       {QStringLiteral("tableData"), data}}}};
}

void StatsForm::loadAll()
{
    loadCarsStats();
    loadMoneyStats();
    reloadRecords();
}

void StatsForm::setPeriod(StatsPeriod::Kind kind)
{
    // The range is counted from today, whatever dates were shown before.
    const StatsPeriod::Range range = StatsPeriod::forKind(kind, QDate::currentDate());
    ui->deBeginPeriod->setDate(range.begin);
    ui->deEndPeriod->setDate(range.end);
    // Remembered so that stepPeriod knows which kind of period to move by; dates edited by hand do
    // not change it.
    periodKind = kind;
    loadAll();
}

void StatsForm::stepPeriod(bool forward)
{
    const StatsPeriod::Step s = StatsPeriod::step(StatsPeriod::Kind(periodKind),
                                                  {ui->deBeginPeriod->date(), ui->deEndPeriod->date()}, forward);
    // Each date edit can pull the other along through the two userDateChanged slots. The step says
    // which end to move first, and the second call then puts its own date in place.
    if (s.endFirst) {
        ui->deEndPeriod->setDate(s.range.end);
        ui->deBeginPeriod->setDate(s.range.begin);
    } else {
        ui->deBeginPeriod->setDate(s.range.begin);
        ui->deEndPeriod->setDate(s.range.end);
    }
    loadAll();
}

void StatsForm::on_pbCloseRace_2_clicked()
{
    // The form only asks to be closed; it does not close or delete itself.
    emit closeStats();
}

void StatsForm::on_lwModels_itemChanged(QListWidgetItem *item)
{
    const QString model = item->text();
    const Qt::CheckState state = item->checkState();
    // A model's check mark is copied to all its cars. It does not work the other way round, and
    // nothing is reloaded until asked.
    for (int i = 0; i < ui->lwCars->count(); ++i) {
        QListWidgetItem *car = ui->lwCars->item(i);
        if (car->data(Qt::UserRole + 1).toString() == model)
            car->setCheckState(state);
    }
}

void StatsForm::on_pbLoadStats_clicked()
{
    loadAll();
}

void StatsForm::on_deEndPeriod_userDateChanged(QDate date)
{
    // The begin follows an end set before it: with the 10th to the 15th, an end on the 8th gives
    // the 8th to the 8th. The other slot then finds both dates equal and changes nothing, so the
    // two do not call each other endlessly.
    if (date < ui->deBeginPeriod->date())
        ui->deBeginPeriod->setDate(date);
}

void StatsForm::on_deBeginPeriod_userDateChanged(QDate date)
{
    if (ui->deEndPeriod->date() < date)
        ui->deEndPeriod->setDate(date);
}

void StatsForm::on_pbSaveXLS_clicked()
{
    // The export follows the visible tab; on a tab other than cars or money the button does
    // nothing.
    if (ui->twStats->currentWidget() == ui->tabCars)
        saveCarsStatsXls();
    else if (ui->twStats->currentWidget() == ui->tabMoney)
        saveMoneyStatsXls();
}

void StatsForm::on_pbDayStats_clicked()
{
    setPeriod(StatsPeriod::Day);
}

void StatsForm::on_pbWeekStats_clicked()
{
    setPeriod(StatsPeriod::Week);
}

void StatsForm::on_pbMonthStats_clicked()
{
    setPeriod(StatsPeriod::Month);
}

void StatsForm::on_pbYearStats_clicked()
{
    setPeriod(StatsPeriod::Year);
}

void StatsForm::on_pbPrevPeriod_clicked()
{
    stepPeriod(false);
}

void StatsForm::on_pbNextPeriod_clicked()
{
    stepPeriod(true);
}

void StatsForm::on_cbMoneyInDetails_clicked()
{
    loadAll();
}

void StatsForm::on_pbPrintStats_clicked()
{
    // Only the cars' table has a print form; on other tabs no signal is sent.
    if (ui->twStats->currentWidget() == ui->tabCars)
        emit pluginSignal(QStringLiteral("print_document"), carsPrintRequest());
}

void StatsForm::on_cbGroupMethod_activated(int)
{
    // The grouping affects the money table alone, so the other lists are left as they are.
    loadMoneyStats();
}

void StatsForm::on_pbLoadRecords_clicked()
{
    reloadRecords();
}

void StatsForm::on_cbGroupByName_clicked()
{
    reloadRecords();
}
