#include "statsform.h"
#include "ui_statsform.h"

#include "carsstatsdelegate.h"
#include "carsstatsmodel.h"
#include "dbwrite.h"
#include "lapvanepaths.h"

#include <QDebug>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

const char *const StatsForm::connectionName = "statsDbReader";

namespace {

const char *const keyLastSaveDir = "lastSaveXLSDir";

QString mainDatabaseFile()
{
    return QDir::cleanPath(LapvanePaths::dataDir()) + QStringLiteral("/DB/lapvane.sqlite");
}

// Leading decimal digits of a kart number; one that has none sorts after every other.
quint64 carNumberKey(const QString &text)
{
    int end = 0;
    while (end < text.size() && text.at(end).isDigit())
        ++end;
    bool ok = false;
    const quint64 value = text.left(end).toULongLong(&ok);
    return ok && value <= std::numeric_limits<quint32>::max() ? value : std::numeric_limits<quint32>::max();
}

} // namespace

StatsForm::StatsForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::StatsForm)
    , settings(QStringLiteral("ru.marvot42"), QStringLiteral("stats_plugin"))
{
    groupColumns = QStringList{QStringLiteral("price_id"), QStringLiteral("pay_kind"), QStringLiteral("price_type"),
                    QStringLiteral("discount"), QStringLiteral("cashier_id")};
    groupLabelColumns = QStringList{QStringLiteral("sales_item"), QStringLiteral("pay_kind"), QStringLiteral("name"),
                         QStringLiteral("discount"), QStringLiteral("operator_name")};
    groupTitles = QStringList{tr("Вид услуги"), tr("Способ оплаты"), tr("Тип цены"), tr("Скидка"), tr("Кассир")};
    carsDelegate = new CarsStatsDelegate(this);
    carsModel = new CarsStatsModel(this);

    lastSaveXLSDir = settings.value(QLatin1String(keyLastSaveDir)).toString();
    {
        QSettings dbSettings(QStringLiteral("ru.marvot42"), QStringLiteral("database_plugin"));
        minimalRecordTime = dbSettings.value(QStringLiteral("trackRecordsMinimalTime"), 0).toInt();
    }

    ui->setupUi(this);
    ui->deBeginPeriod->setDate(QDate::currentDate());
    ui->deEndPeriod->setDate(QDate::currentDate());
    ui->twStats->setCurrentWidget(ui->tabCars);

    ui->tvCarsStats->setItemDelegate(carsDelegate);
    ui->tvCarsStats->setModel(carsModel);
    carsModel->setColumnsWidth(ui->tvCarsStats);

    DbWrite::openConnection(QLatin1String(connectionName), mainDatabaseFile(), [](const QString &message) {
        qDebug().noquote() << "stats:" << message;
    });
}

StatsForm::~StatsForm()
{
    settings.setValue(QLatin1String(keyLastSaveDir), lastSaveXLSDir);
    // Closed, not removed: a tab opened later takes the same name over.
    QSqlDatabase::database(QLatin1String(connectionName), false).close();
    delete ui;
}

void StatsForm::setCarsLists(const QStringList &models, const CarEntryList &cars)
{
    ui->lwModels->clear();
    QStringList sortedModels = models;
    std::sort(sortedModels.begin(), sortedModels.end());
    for (const QString &model : qAsConst(sortedModels)) {
        auto *item = new QListWidgetItem(model);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        ui->lwModels->addItem(item);
    }

    ui->lwCars->clear();
    CarEntryList sortedCars = cars;
    std::sort(sortedCars.begin(), sortedCars.end(), [](const CarEntry &a, const CarEntry &b) {
        if (a.model != b.model)
            return a.model < b.model;
        return carNumberKey(a.number) < carNumberKey(b.number);
    });
    for (const CarEntry &car : qAsConst(sortedCars)) {
        auto *item = new QListWidgetItem(car.model + QLatin1Char(' ') + car.number);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setData(Qt::UserRole, car.id);
        item->setData(Qt::UserRole + 1, car.model);
        ui->lwCars->addItem(item);
    }
}

void StatsForm::setRecordsMinimalTime(const QJsonObject &params)
{
    minimalRecordTime = params.value(QStringLiteral("topResultMinimalTime")).toInt(0);
}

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
        const QString to = StatsPeriod::utcDayStart(ui->deEndPeriod->date().addDays(1));
        QSqlQuery query(QSqlDatabase::database(QLatin1String(connectionName), false));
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

void StatsForm::loadMoneyStats()
{
}

void StatsForm::reloadRecords()
{
}

void StatsForm::loadAll()
{
    loadCarsStats();
    loadMoneyStats();
    reloadRecords();
}

void StatsForm::setPeriod(StatsPeriod::Kind kind)
{
    const StatsPeriod::Range range = StatsPeriod::forKind(kind, QDate::currentDate());
    ui->deBeginPeriod->setDate(range.begin);
    ui->deEndPeriod->setDate(range.end);
    periodKind = kind;
    loadAll();
}

void StatsForm::stepPeriod(bool forward)
{
    const StatsPeriod::Step s = StatsPeriod::step(StatsPeriod::Kind(periodKind),
                                                  {ui->deBeginPeriod->date(), ui->deEndPeriod->date()}, forward);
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
    emit closeStats();
}

void StatsForm::on_lwModels_itemChanged(QListWidgetItem *item)
{
    const QString model = item->text();
    const Qt::CheckState state = item->checkState();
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
}

void StatsForm::on_cbGroupMethod_activated(int)
{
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
