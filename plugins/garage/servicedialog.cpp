/*
 * Fills the operation and person lists, and on accept copies the choices into public members for
 * the caller. Both lists have a "--" entry with id -1 for no choice. Call setOperations before
 * selectOperation and setPersonalList before setPersonalName, since the second of each pair only
 * searches entries already added. A cancelled dialog leaves the members at their defaults.
 */
#include "servicedialog.h"
#include "ui_servicedialog.h"

#include <QJsonObject>

ServiceDialog::ServiceDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ServiceDialog)
{
    ui->setupUi(this);
    ui->cbOperation->clear();
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->deOperationDateTime->setDateTime(QDateTime::currentDateTime());
    ui->deOperationDateTime->setCurrentSection(QDateTimeEdit::HourSection);
    ui->teComments->setFocus();
}

ServiceDialog::~ServiceDialog()
{
    delete ui;
}

// Replaces the whole title, so appendToTitle has to come after it.
void ServiceDialog::setComplaintMode()
{
    ui->lComment->setText(tr("Жалоба на карт\nили задание механику"));
    setWindowTitle(tr("Задание"));
}

void ServiceDialog::lockOperation()
{
    ui->cbOperation->setEnabled(false);
}

void ServiceDialog::appendToTitle(const QString &text)
{
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + text);
}

void ServiceDialog::setComment(const QString &text)
{
    ui->teComments->setPlainText(text);
}

void ServiceDialog::setDateTime(const QDateTime &dateTime)
{
    ui->deOperationDateTime->setDateTime(dateTime);
}

// Adds to the list without clearing it, so call it once per dialog. The "--" entry must stay last,
// because selectOperation falls back to the last entry for an unknown id.
void ServiceDialog::setOperations(const ServiceReglamentModel::ReglamentItem &row)
{
    for (const ServiceReglamentModel::OperationLimits &cell : row.limits)
        ui->cbOperation->addItem(cell.opName, cell.opId);
    ui->cbOperation->addItem(QStringLiteral("--"), -1);
}

void ServiceDialog::selectOperation(int id)
{
    const int found = ui->cbOperation->findData(id);
    ui->cbOperation->setCurrentIndex(found >= 0 ? found : ui->cbOperation->count() - 1);
}

void ServiceDialog::setPersonalList(const QJsonArray &personalList)
{
    ui->cbPersonal->clear();
    ui->cbPersonal->addItem(QStringLiteral("--"), -1);
    for (const QJsonValue &value : personalList) {
        const QJsonObject person = value.toObject();
        QStringList names;
        // Empty parts are skipped, so a missing firstName leaves no double space between the other
        // two.
        for (const char *key : {"lastName", "firstName", "midName"}) {
            const QString part = person.value(QLatin1String(key)).toString();
            if (!part.isEmpty())
                names << part;
        }
        ui->cbPersonal->addItem(names.join(QLatin1Char(' ')), person.value(QStringLiteral("id")).toInt(-1));
    }
}

void ServiceDialog::setPersonalName(const QString &name)
{
    // The text must match an entry in full, in the order last, first and middle name. An unknown
    // name leaves the selection as it was.
    const int found = ui->cbPersonal->findText(name);
    if (found >= 0)
        ui->cbPersonal->setCurrentIndex(found);
}

void ServiceDialog::accept()
{
    operationDateTime = ui->deOperationDateTime->dateTime();
    // With nothing selected the entry's data would convert to 0, which could pass for a real id;
    // hence the explicit -1.
    personalId = ui->cbPersonal->currentIndex() >= 0 ? ui->cbPersonal->currentData().toInt() : -1;
    operationId = ui->cbOperation->currentIndex() >= 0 ? ui->cbOperation->currentData().toInt() : -1;
    comment = ui->teComments->toPlainText();
    operationName = ui->cbOperation->currentText();
    if (operationName == QLatin1String("--"))
        operationName.clear();
    // Entry 0 is "--", so names start at 1.
    personalName = ui->cbPersonal->currentIndex() >= 1 ? ui->cbPersonal->currentText() : QString();
    QDialog::accept();
}
