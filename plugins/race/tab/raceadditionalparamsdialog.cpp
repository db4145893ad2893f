/*
 * Edits a race's extra limits and its point schemes, and can copy chosen sections of another
 * stored race into importResult. Limits enter through setRaceParams and leave through
 * getRaceParams. A single text box serves all schemes, so its text has to move to the model
 * whenever the selection changes and when the dialog is accepted; much of the order in the scheme
 * methods follows from this. The database connection serves the race list and the import, and is
 * released by name in the destructor.
 */
#include "raceadditionalparamsdialog.h"
#include "ui_raceadditionalparamsdialog.h"

#include "dbwrite.h"
#include "showassignedpointsdialog.h"
#include "vexorace.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// These keys name entries of importResult; kRaceParams is also the key looked up in the stored
// record.
const QString kAction = QStringLiteral("action");
const QString kImportData = QStringLiteral("import_data");
const QString kImportList = QStringLiteral("importList");
const QString kRaceParams = QStringLiteral("raceParams");

// A maximum of 0 means "no limit": it never moves and never moves its minimum.
void raiseMaximum(QSpinBox *minimal, QSpinBox *maximal)
{
    // With minimum 5 and maximum 3 the maximum becomes 5. With minimum 5 and maximum 0 nothing
    // moves.
    if (maximal->value() != 0 && minimal->value() > maximal->value())
        maximal->setValue(minimal->value());
}

void lowerMinimum(QSpinBox *minimal, QSpinBox *maximal)
{
    // The counterpart, used after the maximum was edited: with minimum 5 and maximum 3 the minimum
    // becomes 3. The field just edited keeps its value and the other one follows.
    if (maximal->value() != 0 && maximal->value() < minimal->value())
        minimal->setValue(maximal->value());
}

} // namespace

RaceAdditionalParamsDialog::RaceAdditionalParamsDialog(qint64 raceId, QWidget *parent)
    : QDialog(parent), ui(new Ui::RaceAdditionalParamsDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &RaceAdditionalParamsDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    ui->tvRacesList->setItemDelegate(&mDelegate);
    ui->tvRacesList->setModel(&mRacesModel);
    mRacesModel.setColumnsWidth(ui->tvRacesList);
    ui->lvPointSchemes->setModel(&mSchemesModel);

    mConnectionName = QStringLiteral("raceDbLd") + QString::number(QDateTime::currentMSecsSinceEpoch());
    mDb = DbWrite::openConnection(mConnectionName, VexoRace::mainDatabaseFile(),
                                  [](const QString &m) { qWarning() << "race parameters:" << m; });
    if (mDb.isOpen()) {
        QSqlQuery pragma(mDb);
        pragma.exec(QStringLiteral("PRAGMA encoding=UTF8"));
    }
    fillRaces(raceId);

    // setModel gives the view its selection model, so this connection has to come after it.
    // Another setModel call later would bring a new selection model and leave this connection on
    // the old one.
    connect(ui->lvPointSchemes->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RaceAdditionalParamsDialog::schemesSelectionChanged);
}

RaceAdditionalParamsDialog::~RaceAdditionalParamsDialog()
{
    // The views go before the models and the delegate they show.
    delete ui->tvRacesList;
    // Deleting a child widget also takes it out of its parent, so the dialog does not delete it
    // again.
    delete ui->lvPointSchemes;
    delete ui;
    mDb.close();
    // removeDatabase expects that no handle to the connection is left. Without this assignment the
    // member would still hold one and Qt would warn that the connection is in use.
    mDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(mConnectionName);
}

void RaceAdditionalParamsDialog::fillRaces(qint64 raceId)
{
    mRacesModel.setRaces(RaceArchiveModel::readRaces(mDb, raceId, "race parameters:"));
    // The operator picks the source race; none is preselected.
    ui->tvRacesList->setCurrentIndex(QModelIndex());
}

void RaceAdditionalParamsDialog::setRaceParams(const QJsonObject &p)
{
    // A missing key, or one that is not a number, gives 0, which for the paired maximums means no
    // limit. setValue does not emit editingFinished, so the pairs are not adjusted while loading.
    ui->sbMinimalPitTime->setValue(p.value(QStringLiteral("minimalPitTime")).toInt(0));
    ui->sbMinimalSessionTime->setValue(p.value(QStringLiteral("minimalSessionTime")).toInt(0));
    ui->sbMaximalSessionTime->setValue(p.value(QStringLiteral("maximalSessionTime")).toInt(0));
    ui->sbMaximalTeamDiff->setValue(p.value(QStringLiteral("maximalTeamDiff")).toInt(0));
    ui->sbMinimalTotalTime->setValue(p.value(QStringLiteral("minimalTotalTime")).toInt(0));
    ui->sbMaximalTotalTime->setValue(p.value(QStringLiteral("maximalTotalTime")).toInt(0));
    ui->sbMinimalSessionsCount->setValue(p.value(QStringLiteral("minimalSessionsCount")).toInt(0));
    ui->sbMaximalSessionsCount->setValue(p.value(QStringLiteral("maximalSessionsCount")).toInt(0));
    ui->sbMinimalPitsCount->setValue(p.value(QStringLiteral("minimalPitsCount")).toInt(0));
    ui->sbMaximalPitsCount->setValue(p.value(QStringLiteral("maximalPitsCount")).toInt(0));
    ui->cbPitInAsLap->setChecked(p.value(QStringLiteral("pitInAsLap")).toBool(false));
    ui->cbPitOutAsLap->setChecked(p.value(QStringLiteral("pitOutAsLap")).toBool(false));
}

QJsonObject RaceAdditionalParamsDialog::getRaceParams() const
{
    // Writes the same twelve keys that setRaceParams reads. A new limit has to be added to both,
    // or it is lost on the way through the dialog.
    return {{QStringLiteral("minimalPitTime"), ui->sbMinimalPitTime->value()},
            {QStringLiteral("minimalSessionTime"), ui->sbMinimalSessionTime->value()},
            {QStringLiteral("maximalSessionTime"), ui->sbMaximalSessionTime->value()},
            {QStringLiteral("maximalTeamDiff"), ui->sbMaximalTeamDiff->value()},
            {QStringLiteral("minimalTotalTime"), ui->sbMinimalTotalTime->value()},
            {QStringLiteral("maximalTotalTime"), ui->sbMaximalTotalTime->value()},
            {QStringLiteral("minimalSessionsCount"), ui->sbMinimalSessionsCount->value()},
            {QStringLiteral("maximalSessionsCount"), ui->sbMaximalSessionsCount->value()},
            {QStringLiteral("minimalPitsCount"), ui->sbMinimalPitsCount->value()},
            {QStringLiteral("maximalPitsCount"), ui->sbMaximalPitsCount->value()},
            {QStringLiteral("pitInAsLap"), ui->cbPitInAsLap->isChecked()},
            {QStringLiteral("pitOutAsLap"), ui->cbPitOutAsLap->isChecked()}};
}

void RaceAdditionalParamsDialog::setPointsSchemes(const QMap<int, QJsonObject> &schemes)
{
    mSchemesModel.setSchemes(schemes);
}

void RaceAdditionalParamsDialog::accept()
{
    const QModelIndex current = ui->lvPointSchemes->currentIndex();
    // The text of the current scheme has not reached the model if the selection did not change
    // since the last edit, so it is stored here.
    if (current.isValid() && current.row() >= 0)
        mSchemesModel.setScript(current.row(), ui->teScript->toPlainText());
    // Set on every accept, whether or not a scheme was edited; an import ends here too.
    mSchemesModel.modified = true;
    QDialog::accept();
}

void RaceAdditionalParamsDialog::closeEvent(QCloseEvent *event)
{
    // The import tests whether the connection is open, so it reads nothing once this has run.
    mDb.close();
    QDialog::closeEvent(event);
}

void RaceAdditionalParamsDialog::on_pbImportScheme_clicked()
{
    // The checks run from cheap to final: something ticked, a source chosen, then the question. A
    // return at any of them leaves importResult as it was.
    if (!ui->cbRacersAndTeams->isChecked() && !ui->cbGroups->isChecked() && !ui->cbRuns->isChecked()
        && !ui->cbDocumentFileName->isChecked()) {
        QMessageBox::warning(this, tr("Ошибка"), tr("Не отмечено ни одного параметра импорта"));
        return;
    }
    const QModelIndex current = ui->tvRacesList->currentIndex();
    const RaceArchiveItem *source = current.isValid() ? mRacesModel.itemAt(current.row()) : nullptr;
    if (!source) {
        QMessageBox::warning(this, tr("Ошибка"), tr("Не выбрана исходная гонка"));
        return;
    }
    if (QMessageBox::question(this, tr("Подтверждение"),
                              tr("При импорте данных, существующие будут перезаписаны, продолжить?"),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;

    // Starts empty, so sections from an earlier import cannot mix with this one.
    importResult = QJsonObject();
    // Holds the keys of the ticked sections. One tick can add two: groups together with racers and
    // teams gives "groups", "racers", "teams".
    QJsonArray list;
    if (ui->cbGroups->isChecked())
        list.append(QStringLiteral("groups"));
    if (ui->cbRuns->isChecked())
        list.append(QStringLiteral("runs"));
    if (ui->cbRacersAndTeams->isChecked()) {
        list.append(QStringLiteral("racers"));
        list.append(QStringLiteral("teams"));
    }
    if (ui->cbDocumentFileName->isChecked())
        list.append(QStringLiteral("documentFileName"));

    if (source->id >= 0 && mDb.isOpen()) {
        QSqlQuery q(mDb);
        q.prepare(QStringLiteral("SELECT race_data FROM races WHERE id=?"));
        q.addBindValue(source->id);
        // Three outcomes are told apart: a failed query is logged, a race no longer in the table
        // gives no row and is passed over, and a row found is parsed.
        if (!q.exec())
            qWarning() << "race parameters: reading race" << source->id << "failed:" << q.lastError().text();
        else if (q.next()) {
            const QJsonDocument doc = QJsonDocument::fromJson(q.value(0).toByteArray());
            // Text that cannot be parsed gives a null document, which fails this test just as a
            // JSON array would.
            if (doc.isObject()) {
                const QJsonObject record = doc.object();
                // A key the record lacks gives an undefined value, and inserting that into a
                // QJsonObject removes the key. Such a section is then named in importList but has
                // no entry of its own.
                for (const QJsonValue &key : qAsConst(list))
                    importResult.insert(key.toString(), record.value(key.toString()));
                // Copied with every record read, although no checkbox stands for it and importList
                // does not name it.
                importResult.insert(kRaceParams, record.value(kRaceParams));
            } else {
                qWarning() << "race parameters: race" << source->id << "holds no race record";
            }
        }
    }
    // Added after the read and outside its conditions, so both entries are present even when no
    // section could be copied.
    importResult.insert(kAction, kImportData);
    importResult.insert(kImportList, list);
    // Closes the dialog by the same path as the OK button, including storing the script being
    // edited.
    accept();
}

void RaceAdditionalParamsDialog::on_pbAddScheme_clicked()
{
    const QModelIndex added = mSchemesModel.addScheme();
    // If a scheme is still selected, clearing the selection runs schemesSelectionChanged, which
    // stores the text box under that scheme before the new one takes its place.
    ui->lvPointSchemes->clearSelection();
    ui->lvPointSchemes->setCurrentIndex(added);
    ui->lvPointSchemes->selectionModel()->select(added, QItemSelectionModel::ClearAndSelect);
    // Opens the inline editor on the new entry at once, so it can be changed without a further
    // click.
    ui->lvPointSchemes->edit(added);
}

void RaceAdditionalParamsDialog::schemesSelectionChanged(const QItemSelection &selected,
                                                         const QItemSelection &deselected)
{
    // Storing has to come before loading. Going from row 0 to row 2, the text is first saved to
    // row 0 and then replaced by the script of row 2; in reverse order row 0 would receive the
    // script of row 2.
    if (!deselected.isEmpty() && !deselected.indexes().isEmpty())
        mSchemesModel.setScript(deselected.indexes().first().row(), ui->teScript->toPlainText());
    // When nothing is newly selected, the text box keeps what it shows.
    if (!selected.isEmpty() && !selected.indexes().isEmpty()) {
        const int row = selected.indexes().first().row();
        if (row >= 0 && row < mSchemesModel.schemes.size())
            ui->teScript->setPlainText(mSchemesModel.schemes.at(row).script);
    }
}

void RaceAdditionalParamsDialog::on_pbSaveSchemes_clicked()
{
    mSchemesModel.modified = true;
}

void RaceAdditionalParamsDialog::on_pbTestScript_clicked()
{
    // Requires a current scheme, although the script itself is taken from the text box below.
    if (!ui->lvPointSchemes->currentIndex().isValid())
        return;
    bool ok = false;
    // The prompt starts at 10 and accepts 0 to 200 in steps of 1. Cancelling leaves ok false,
    // which is the way to tell it from an entered number.
    const int count = QInputDialog::getInt(this, tr("Ввод параметров"), tr("Кол-во участников"), 10, 0, 200, 1, &ok,
                                           windowFlags() & ~Qt::WindowContextHelpButtonHint);
    if (!ok)
        return;
    QJsonObject result;
    {
        // A throw-away race, so the test never touches the open one.
        VexoRace testRace;
        // Runs the text as it stands in the editor, so changes not yet stored in a scheme are
        // tested too. The outcome comes back through result.
        testRace.testScript(count, ui->teScript->toPlainText(), result);
    }
    // A missing "error" entry reads as false, so the points are then shown.
    if (result.value(QStringLiteral("error")).toBool()) {
        QMessageBox::warning(this, tr("Ошибка"), result.value(QStringLiteral("errorMsg")).toString());
        return;
    }
    ShowAssignedPointsDialog dialog(this);
    dialog.setAssignedPoints(result.value(QStringLiteral("assignedPoints")).toArray());
    dialog.exec();
}

void RaceAdditionalParamsDialog::on_pbRemoveScheme_clicked()
{
    const QModelIndex current = ui->lvPointSchemes->currentIndex();
    if (!current.isValid())
        return;
    if (QMessageBox::question(this, tr("Подтверждение"), tr("Точно удалить?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Clearing the selection comes before the removal, because it makes schemesSelectionChanged
    // write the text box to this row while the row still exists. Done afterwards, with row 1 of
    // three removed, the text would land on the former row 2, which has moved up to 1.
    const int row = current.row();
    ui->lvPointSchemes->clearSelection();
    mSchemesModel.removeScheme(row);
}

void RaceAdditionalParamsDialog::on_sbMinimalSessionTime_editingFinished()
{
    // The pairs are matched when editing is finished and not on every change. With a minimum of 5,
    // typing 12 as the maximum passes through 1, and reacting to that would pull the minimum down
    // to 1.
    raiseMaximum(ui->sbMinimalSessionTime, ui->sbMaximalSessionTime);
}

void RaceAdditionalParamsDialog::on_sbMaximalSessionTime_editingFinished()
{
    lowerMinimum(ui->sbMinimalSessionTime, ui->sbMaximalSessionTime);
}

void RaceAdditionalParamsDialog::on_sbMinimalTotalTime_editingFinished()
{
    // The total time pair is matched on its own; session times are not compared with it.
    raiseMaximum(ui->sbMinimalTotalTime, ui->sbMaximalTotalTime);
}

void RaceAdditionalParamsDialog::on_sbMaximalTotalTime_editingFinished()
{
    lowerMinimum(ui->sbMinimalTotalTime, ui->sbMaximalTotalTime);
}

void RaceAdditionalParamsDialog::on_sbMinimalSessionsCount_editingFinished()
{
    raiseMaximum(ui->sbMinimalSessionsCount, ui->sbMaximalSessionsCount);
}

void RaceAdditionalParamsDialog::on_sbMaximalSessionsCount_editingFinished()
{
    lowerMinimum(ui->sbMinimalSessionsCount, ui->sbMaximalSessionsCount);
}

void RaceAdditionalParamsDialog::on_sbMaximalPitsCount_editingFinished()
{
    // Entering 0 here lifts the limit and leaves the minimum alone. Entering 2 with a minimum of 4
    // brings the minimum down to 2.
    lowerMinimum(ui->sbMinimalPitsCount, ui->sbMaximalPitsCount);
}

void RaceAdditionalParamsDialog::on_sbMinimalPitsCount_editingFinished()
{
    // With the maximum at 0 any minimum stands; with a maximum of 2, entering 4 raises it to 4.
    raiseMaximum(ui->sbMinimalPitsCount, ui->sbMaximalPitsCount);
}
