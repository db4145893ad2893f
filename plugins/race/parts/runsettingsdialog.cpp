/*
 * Loads a run's settings from the public fields into the widgets when the dialog is shown, and
 * reads the widgets back into the fields when OK is pressed. The run type and the points schemes
 * take no part in that loading, so the caller hands them over through setRunType() and
 * setPointsSchemes() before exec(). Two slots, connected by name in setupUi(), adjust other
 * widgets while the operator edits the finish type and the run name.
 */
#include "runsettingsdialog.h"
#include "ui_runsettingsdialog.h"

#include <QMessageBox>
#include <QRegularExpression>

namespace {
// A type's position here is its item number in cbRunType: setRunType() goes from type to item and
// accept() back again, so the two orders must match.
const QStringList kRunTypes = {QStringLiteral("practice"), QStringLiteral("qualify"), QStringLiteral("race")};
}

RunSettingsDialog::RunSettingsDialog(QWidget *parent)
    : QDialog(parent)
    , runName(tr("Новый заезд"))
    , ui(new Ui::RunSettingsDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

RunSettingsDialog::~RunSettingsDialog()
{
    delete ui;
}

void RunSettingsDialog::setRunType(const QString &type)
{
    const int item = kRunTypes.indexOf(type);
    if (item >= 0)
        ui->cbRunType->setCurrentIndex(item);
    runType = type;
}

void RunSettingsDialog::setPointsSchemes(const QMap<int, QJsonObject> &schemes, int schemeId)
{
    // Item 0 stays selected when schemeId is not among the keys, and accept() turns item 0 into
    // -1. With one item already in the list, schemes 3 and 7 become items 1 and 2, and schemeId 7
    // selects item 2.
    int select = 0;
    for (auto it = schemes.cbegin(); it != schemes.cend(); ++it) {
        ui->cbPointsScheme->addItem(it.value().value(QStringLiteral("name")).toString(), it.key());
        if (it.key() == schemeId)
            select = ui->cbPointsScheme->count() - 1;
    }
    ui->cbPointsScheme->setCurrentIndex(select);
}

void RunSettingsDialog::showEvent(QShowEvent *event)
{
    ui->leRunName->setText(runName);
    ui->leShortRunName->setText(shortRunName);
    // Only a run without a short name gets one made from the name being typed.
    shortNameWasEmpty = shortRunName.isEmpty();
    ui->cbWaitFirstPassing->setChecked(waitFirstPassing);
    ui->cbFinishType->setCurrentIndex(finishType);
    ui->sbFinishParam->setValue(finishParam);
    ui->cbStopAfterFinish->setChecked(closeAfterFinish);
    // Set after cbFinishType, whose handler may just have put its own sort order here; the stored
    // one has to win.
    ui->cbSortParam->setCurrentIndex(sortType);
    ui->leRunName->setFocus();
    ui->sbExtraLaps->setValue(extraLaps);
    ui->sbRunPriority->setValue(runPriority);
    ui->cbStartLightsVariant->setCurrentIndex(startLightsVariant);
    ui->cbPointsByGroups->setChecked(pointsByGroups);
    QDialog::showEvent(event);
}

void RunSettingsDialog::on_cbFinishType_currentIndexChanged(int index)
{
    switch (index) {
    case 0:
        ui->sbExtraLaps->setEnabled(false);
        break;
    case 1:
        ui->cbSortParam->setCurrentIndex(0);
        ui->sbExtraLaps->setEnabled(true);
        break;
    case 2:
        ui->cbSortParam->setCurrentIndex(1);
        ui->sbExtraLaps->setEnabled(false);
        break;
    default:
        break;
    }
}

void RunSettingsDialog::on_leRunName_textEdited(const QString &text)
{
    // The start of the name picks the run type in any letter case: "Полуфинал" selects item 2.
    // With no match the type stays as it was.
    const QString upper = text.toUpper();
    if (upper.left(4) == tr("ТРЕН"))
        ui->cbRunType->setCurrentIndex(0);
    else if (upper.left(4) == tr("КВАЛ"))
        ui->cbRunType->setCurrentIndex(1);
    else if (upper.left(5) == tr("ПОЛУФ") || upper.left(3) == tr("ФИН"))
        ui->cbRunType->setCurrentIndex(2);

    if (!shortNameWasEmpty)
        return;
    // Group 1 takes the first letter of the name, group 2 that of a later word; a match fills just
    // one of them, and lastCapturedIndex() tells which. "Новый заезд 2" gives "Нз2".
    static const QRegularExpression firstLetters(QStringLiteral("^\\s*(\\S{1})|\\s+(\\S{1})"));
    QString shortName;
    auto it = firstLetters.globalMatch(ui->leRunName->text());
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        shortName += m.captured(m.lastCapturedIndex());
    }
    ui->leShortRunName->setText(shortName);
}

void RunSettingsDialog::accept()
{
    runName = ui->leRunName->text();
    shortRunName = ui->leShortRunName->text();
    waitFirstPassing = ui->cbWaitFirstPassing->isChecked();
    finishType = ui->cbFinishType->currentIndex();
    finishParam = ui->sbFinishParam->value();
    closeAfterFinish = ui->cbStopAfterFinish->isChecked();
    sortType = ui->cbSortParam->currentIndex();
    extraLaps = ui->sbExtraLaps->value();
    runPriority = ui->sbRunPriority->value();
    startLightsVariant = ui->cbStartLightsVariant->currentIndex();
    pointsByGroups = ui->cbPointsByGroups->isChecked();
    const int typeItem = ui->cbRunType->currentIndex();
    if (typeItem >= 0 && typeItem < kRunTypes.size())
        runType = kRunTypes.at(typeItem);
    const int schemeItem = ui->cbPointsScheme->currentIndex();
    pointsScheme = schemeItem >= 1 ? ui->cbPointsScheme->currentData().toInt() : -1;

    // Any answer but Yes returns before QDialog::accept(), so the dialog stays open for changes.
    if (finishType == 2 && closeAfterFinish
        && QMessageBox::question(this, tr("Уточнение"),
                                 tr("Установлен режим финиша по кругам.\nЗаезд будет закрыт сразу после финиша лидера.\n"
                                    "Использовать этот режим?"),
                                 QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
        return;
    QDialog::accept();
}
