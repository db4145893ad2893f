/*
 * Declares the widget that ties period buttons, date edits and the load, save and print actions to
 * the table models. It holds pointers to one cars model, one money model and three records models,
 * and its accessors hand these out. Outside code calls the public methods and hears back through
 * closeStats and pluginSignal. The period choice and the records threshold are kept as plain ints
 * beside the models.
 */
#ifndef STATSFORM_H
#define STATSFORM_H

#include "carentry.h"
#include "statsperiod.h"

#include <QDate>
#include <QJsonObject>
#include <QStringList>
#include <QWidget>

namespace Ui {
class StatsForm;
}

class QListWidgetItem;
class CarsStatsDelegate;
class CarsStatsModel;
class GridDelegate;
class MoneyStatsModel;
class MoneysStatsDelegate;
class TopResultsModel;

// The statistics tab: period controls, the car choice and the cars, money and records pages.
class StatsForm : public QWidget
{
    Q_OBJECT
public:
    static const char *const connectionName;

    explicit StatsForm(QWidget *parent = nullptr);
    ~StatsForm() override;

    void setCarsLists(const QStringList &models, const CarEntryList &cars);
    void setRecordsMinimalTime(const QJsonObject &params);

    void loadCarsStats();
    void loadMoneyStats();
    void reloadRecords();

    void saveCarsStatsXls();
    void saveMoneyStatsXls();
    // The print request of the cars page, as the print plug-in's "stats" template reads it.
    QJsonObject carsPrintRequest() const;

    CarsStatsModel *carsStatsModel() const { return carsModel; }
    MoneyStatsModel *moneyStatsModel() const { return moneyModel; }
    // The index goes straight into a three-element array, so kind must be 0, 1 or 2. The entry is
    // null until a model has been assigned to it.
    TopResultsModel *topResultsModel(int kind) const { return topModels[kind]; }
    int currentPeriodKind() const { return periodKind; }
    int recordsMinimalTime() const { return minimalRecordTime; }

Q_SIGNALS:
    void closeStats();
    void pluginSignal(QString event, QJsonObject jsonData);

private Q_SLOTS:
    // Qt can connect slots by the pattern on_object_signal, so renaming a widget or one of these
    // slots breaks that match without a compile error.
    void on_pbCloseRace_2_clicked();
    void on_lwModels_itemChanged(QListWidgetItem *item);
    void on_pbLoadStats_clicked();
    void on_deEndPeriod_userDateChanged(QDate date);
    void on_deBeginPeriod_userDateChanged(QDate date);
    void on_pbSaveXLS_clicked();
    void on_pbDayStats_clicked();
    void on_pbWeekStats_clicked();
    void on_pbMonthStats_clicked();
    void on_pbYearStats_clicked();
    void on_pbPrevPeriod_clicked();
    void on_pbNextPeriod_clicked();
    void on_cbMoneyInDetails_clicked();
    void on_pbPrintStats_clicked();
    void on_cbGroupMethod_activated(int index);
    void on_pbLoadRecords_clicked();
    void on_cbGroupByName_clicked();
    // The parameter matches TopResultsModel::updateInfo, whose object carries kind and period with
    // the result rows already removed.
    void updateRecordsInfo(QJsonObject json);

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void arrangeRecords();
    void setPeriod(StatsPeriod::Kind kind);
    void stepPeriod(bool forward);
    void loadAll();
    QString chooseXlsFile(const QString &prefix);
    void writePeriodHeader(class XlsxWorkbook &xlsx) const;
    void saveXlsx(class XlsxWorkbook &xlsx, const QString &fileName);

    Ui::StatsForm *ui;
    QStringList groupColumns;
    QStringList groupLabelColumns;
    QStringList groupTitles;
    CarsStatsDelegate *carsDelegate = nullptr;
    CarsStatsModel *carsModel = nullptr;
    MoneysStatsDelegate *moneyDelegate = nullptr;
    MoneyStatsModel *moneyModel = nullptr;
    GridDelegate *recordsDelegate = nullptr;
    TopResultsModel *topModels[3] = {nullptr, nullptr, nullptr};
    int minimalRecordTime = 0;
    // Holds a StatsPeriod::Kind value as an int; None means that no period button applies.
    int periodKind = StatsPeriod::None;
};

#endif // STATSFORM_H
