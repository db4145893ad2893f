/*
 * Connects the page's widgets to the kart and staff models and exchanges settings with the plug-in
 * as signals with JSON payloads. Data comes in through fillQueued() and fillPage(); the record
 * settings go out when the "settings_accepted" event passes through pluginSlot(). Every question
 * or message to the operator goes through prompts(). The model edits go to the plug-in separately,
 * so setDbPlugin() has to be called before they can reach it.
 */
#include "settingspage.h"
#include "ui_settingspage.h"

#include "carqrlabel.h"
#include "filedialogs.h"
#include "settingsprompts.h"

#include <QFileInfo>
#include <QMetaObject>

const QString SettingsPage::moduleName = QStringLiteral("settings_page");
const QString SettingsPage::keyRecordsStart = QStringLiteral("recordsStartDate");
const QString SettingsPage::keyRecordsMinimalTime = QStringLiteral("recordsMinimalLapTime");

namespace {

const QString eventSettingsAccepted = QStringLiteral("settings_accepted");
const QString eventSettingsClosed = QStringLiteral("settings_closed");
const QString eventChangePassword = QStringLiteral("change_password");

// Queued calls look types up by these exact names. Registering again is harmless, so both the
// constructor and fillQueued() call this.
void registerTypes()
{
    qRegisterMetaType<CarItem>("CarItem");
    qRegisterMetaType<QList<CarItem>>("QList<CarItem>");
    qRegisterMetaType<PersonalTableModel::PersonalItem>("PersonalTableModel::PersonalItem");
    qRegisterMetaType<QList<PersonalTableModel::PersonalItem>>("QList<PersonalTableModel::PersonalItem>");
}

} // namespace

SettingsPage::SettingsPage()
    : ownPrompts(new WidgetSettingsPrompts)
    , ui(new Ui::SettingsPage)
{
    registerTypes();
    // setupUi() also connects slots named on_<object>_<signal> by name, so renaming a widget or
    // such a slot breaks the link without a compile error.
    ui->setupUi(this);

    ui->tvClubCarsTable->setItemDelegate(&gridDelegate);
    ui->tvClubCarsTable->setModel(&clubCarsModel);
    // The table's keys lead to the same slots as the buttons, so both ways ask the same questions.
    connect(ui->tvClubCarsTable, &QClubCarsTreeView::ctrlReturnClicked, this, &SettingsPage::on_bAddClubCar_clicked);
    connect(ui->tvClubCarsTable, &QClubCarsTreeView::delClicked, this, &SettingsPage::on_bDeleteClubCar_clicked);
    clubCarsModel.setColumnsWidth(ui->tvClubCarsTable);

    ui->tvPersonalTable->setItemDelegate(&gridDelegate);
    ui->tvPersonalTable->setModel(&personalModel);
    personalModel.setColumnsWidth(ui->tvPersonalTable);

    ui->tvClubCarsTable->addAction(ui->actionCreateQR);
}

SettingsPage::~SettingsPage()
{
    // Frees only the struct of pointers; the widgets are children of the page and go with
    // QWidget's destructor.
    delete ui;
}

void SettingsPage::setDbPlugin(QObject *plugin)
{
    clubCarsModel.setDbPlugin(plugin);
    personalModel.setPlugin(plugin);
}

void SettingsPage::setPrompts(SettingsPrompts *prompts)
{
    testPrompts = prompts;
}

SettingsPrompts *SettingsPage::prompts() const
{
    return testPrompts ? testPrompts : ownPrompts.get();
}

// Text that is not a whole number counts as 0: " 12 " gives 12, while "12.5" and an empty field
// give 0.
int SettingsPage::recordsMinimalLapTime() const
{
    bool ok = false;
    const int value = ui->leMinimalLapTime->text().trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

void SettingsPage::setRecordsMinimalLapTime(int seconds)
{
    ui->leMinimalLapTime->setText(QString::number(seconds));
}

// The editor shows local time and the rest of the program gets UTC: at UTC+3, 10:00 on screen
// becomes 07:00. setRecordsStartDate() is the inverse.
QDateTime SettingsPage::recordsStartDate() const
{
    return ui->deRecordsStart->dateTime().toUTC();
}

void SettingsPage::setRecordsStartDate(const QDateTime &start)
{
    ui->deRecordsStart->setDateTime(start.toLocalTime());
}

// A missing or unreadable date comes back invalid, so the caller has to check isValid() before
// using it.
QDateTime SettingsPage::acceptedRecordsStart(const QJsonObject &payload)
{
    QDateTime dt = QDateTime::fromString(payload.value(keyRecordsStart).toString(), Qt::ISODateWithMs);
    return dt.isValid() ? dt.toUTC() : dt;
}

// A missing or non-numeric value gives 0, the same as an unreadable field on the page.
int SettingsPage::acceptedRecordsMinimalTime(const QJsonObject &payload)
{
    return payload.value(keyRecordsMinimalTime).toInt(0);
}

void SettingsPage::fillQueued(SettingsPage *page, const QList<CarItem> &cars,
                              const QList<PersonalTableModel::PersonalItem> &staff,
                              int minimalLapTime, const QDateTime &recordsStart)
{
    registerTypes();
    // Runs at once when the caller is already in the page's thread, otherwise later from its event
    // loop. The slot is found by name and argument types, so a changed fillPage() signature must
    // be repeated here.
    QMetaObject::invokeMethod(page, "fillPage", Qt::AutoConnection,
                              Q_ARG(QList<CarItem>, cars),
                              Q_ARG(QList<PersonalTableModel::PersonalItem>, staff),
                              Q_ARG(int, minimalLapTime), Q_ARG(QDateTime, recordsStart));
}

void SettingsPage::fillPage(QList<CarItem> cars, QList<PersonalTableModel::PersonalItem> staff,
                            int minimalLapTime, QDateTime recordsStart)
{
    clubCarsModel.setCars(cars);
    // Old rows go first, so a second fill replaces the staff instead of doubling them. Neither
    // clear() nor addItem() reports to the plug-in, so filling causes no writes of staff.
    personalModel.clear();
    for (const PersonalTableModel::PersonalItem &item : staff)
        personalModel.addItem(item);
    setRecordsMinimalLapTime(minimalLapTime);
    setRecordsStartDate(recordsStart);
}

void SettingsPage::pluginSlot(QString moduleName, QString event, QJsonObject jsonData)
{
    Q_UNUSED(moduleName)
    if (event == eventSettingsAccepted) {
        // The record settings travel with the event: the plug-in's thread never reads
        // this page's widgets.
        jsonData.insert(keyRecordsStart, recordsStartDate().toString(Qt::ISODateWithMs));
        jsonData.insert(keyRecordsMinimalTime, recordsMinimalLapTime());
        // Qualified because the moduleName parameter hides the static member; the signal must
        // carry this page's name, not the sender's.
        emit pluginSignal(SettingsPage::moduleName, event, jsonData);
    } else if (event == eventSettingsClosed) {
        emit pluginSignal(SettingsPage::moduleName, event, jsonData);
    }
}

// An answer with a status other than "error" or "ok" shows nothing.
void SettingsPage::requestAnswer(QJsonObject jsonData)
{
    const QString status = jsonData.value(QStringLiteral("status")).toString();
    const QString message = jsonData.value(QStringLiteral("message")).toString();
    if (status == QLatin1String("error"))
        prompts()->warning(this, tr("Ошибка"), message);
    else if (status == QLatin1String("ok"))
        prompts()->information(this, tr("Информация"), message);
}

void SettingsPage::on_bDeleteClubCar_clicked()
{
    const QModelIndex current = ui->tvClubCarsTable->currentIndex();
    if (!prompts()->askYesNo(this, tr("Настройки"), tr("Точно удалить?")))
        return;
    // Row -1 tells the model that no cell was current.
    clubCarsModel.removeCarRow(current.isValid() ? current.row() : -1);
}

void SettingsPage::on_bAddClubCar_clicked()
{
    const QModelIndex current = ui->tvClubCarsTable->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    // Keeps the operator's column for the new kart; with no current cell, editing starts in column
    // 1.
    const int column = current.isValid() ? current.column() : 1;
    // The model decides where the kart lands, so the returned row is used rather than one computed
    // here.
    const int newRow = clubCarsModel.addCarRow(row);
    const QModelIndex cell = clubCarsModel.index(newRow, column);
    ui->tvClubCarsTable->setCurrentIndex(cell);
    ui->tvClubCarsTable->edit(cell);
}

void SettingsPage::on_actionCreateQR_triggered()
{
    const QModelIndex current = ui->tvClubCarsTable->currentIndex();
    if (!current.isValid())
        return;
    int size = 0;
    // Proposes 300 pixels and accepts 0 to 4000; cancelling ends the action before anything is
    // drawn.
    if (!prompts()->askInt(this, tr("Размер QR кода"), tr("Размер, пикс."), 300, 0, 4000, 1, &size))
        return;
    const CarItem car = clubCarsModel.car(current.row());
    const QImage image = CarQrLabel::render(car, size);
    // Offered by the kart's number: a folder of labels reads as the track's karts.
    const QString fileName = prompts()->askSaveFileName(this, tr("Имя файла"),
                                                        FileDialogs::safeFileName(tr("Карт %1").arg(car.num)),
                                                        tr("Изображение PNG (*.png)"));
    if (fileName.isEmpty())
        return;
    // A name typed without a suffix still gets a PNG rather than no file at all.
    const bool saved = QFileInfo(fileName).suffix().isEmpty() ? image.save(fileName, "PNG") : image.save(fileName);
    // Saving fails for a path that cannot be written and also for a typed suffix Qt has no image
    // writer for.
    if (!saved)
        prompts()->warning(this, tr("Ошибка"), tr("Не удалось сохранить файл %1").arg(fileName));
}

void SettingsPage::on_bSendToServer_clicked()
{
    clubCarsModel.resendAllCars();
}

// The row starts empty with id -1 and is not sent until its first edit. addItem() appends, so it
// is the last row, and column 1 is the first editable one.
void SettingsPage::on_bAddClubCar_2_clicked()
{
    personalModel.addItem(PersonalTableModel::PersonalItem());
    const QModelIndex cell = personalModel.index(personalModel.rowCount() - 1, 1);
    ui->tvPersonalTable->setCurrentIndex(cell);
    ui->tvPersonalTable->edit(cell);
}

void SettingsPage::on_bDeleteClubCar_2_clicked()
{
    const QModelIndex current = ui->tvPersonalTable->currentIndex();
    if (!prompts()->askYesNo(this, tr("Подтверждение"), tr("Точно удалить?")))
        return;
    // With no current row the index is invalid and removeItem() ignores it, even after a Yes.
    personalModel.removeItem(current);
}

// Checks only what the page can know: filled fields and two equal new passwords, compared exactly,
// so "abc" and "abc " differ. Whether the old password is right is left to the receiver of the
// signal. The first failed check shows its warning and nothing is emitted.
void SettingsPage::on_pbChangePassword_clicked()
{
    const QJsonObject request{{QStringLiteral("oldPassword"), ui->leOldPassword->text()},
                              {QStringLiteral("newPassword"), ui->leNewPassword->text()},
                              {QStringLiteral("newPassword2"), ui->leNewPassword2->text()}};
    if (ui->leOldPassword->text().isEmpty()) {
        prompts()->warning(this, tr("Ошибка"), tr("Введите текущий пароль"));
        return;
    }
    if (ui->leNewPassword->text().isEmpty()) {
        prompts()->warning(this, tr("Ошибка"), tr("Пустой пароль"));
        return;
    }
    if (ui->leNewPassword->text() != ui->leNewPassword2->text()) {
        prompts()->warning(this, tr("Ошибка"), tr("Пароли не совпадают"));
        return;
    }
    emit pluginSignal(moduleName, eventChangePassword, request);
}
