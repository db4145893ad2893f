/*
 * Edits the columns of a results table in a tree view, next to its font, size and optional
 * identifier. The view, its delegate and the dialog share one model, which holds the columns as
 * rows, so the buttons change that model according to the view's selection. The caller sets the
 * values before running the dialog and reads them back afterwards; the dialog itself saves
 * nothing.
 */
#include "printresultssetupdialog.h"

#include "ui_printresultssetupdialog.h"

#include <QMessageBox>

PrintResultsSetupDialog::PrintResultsSetupDialog(QWidget *parent, bool showTableId)
    : QDialog(parent)
    , tableIdShown(showTableId)
    , ui(new Ui::PrintResultsSetupDialog)
{
    ui->setupUi(this);
    ui->tvResultColumns->setVariant(QEditableTreeView::PrintVariant);
    ui->tvResultColumns->setItemDelegate(&delegate);
    delegate.model = &model;
    ui->tvResultColumns->setModel(&model);
    model.setColumnsWidth(ui->tvResultColumns);
    ui->lTableID->setVisible(showTableId);
    ui->leTableID->setVisible(showTableId);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

PrintResultsSetupDialog::~PrintResultsSetupDialog()
{
    // The model is a member and is destroyed before the child widgets, which the base destructor
    // deletes, so the view lets go of it first.
    ui->tvResultColumns->setModel(nullptr);
    delete ui;
}

void PrintResultsSetupDialog::setFontName(const QString &name) { ui->cbFont->setCurrentFont(QFont(name)); }
void PrintResultsSetupDialog::setFontSize(double size) { ui->leFontSize->setText(QString::asprintf("%.1f", size / 100)); }
void PrintResultsSetupDialog::setTableId(const QString &id) { ui->leTableID->setText(id); }
QString PrintResultsSetupDialog::fontName() const { return ui->cbFont->currentFont().family(); }
QString PrintResultsSetupDialog::tableId() const { return ui->leTableID->text(); }

double PrintResultsSetupDialog::fontSize() const
{
    bool ok = false;
    const double mm = ui->leFontSize->text().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok ? mm * 100 : 0;
}

void PrintResultsSetupDialog::on_pbAddColumn_clicked()
{
    model.addColumn();
}

void PrintResultsSetupDialog::on_pbRemoveColumn_clicked()
{
    const QModelIndexList selected = ui->tvResultColumns->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    QMessageBox box(QMessageBox::Question, tr("Подтверждение"), tr("Точно удалить?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::NoButton);
    if (box.exec() == QMessageBox::Yes)
        model.removeColumns(selected);
}

void PrintResultsSetupDialog::move(int delta)
{
    QItemSelectionModel *sel = ui->tvResultColumns->selectionModel();
    const QModelIndexList selected = sel->selectedIndexes();
    // A refused move returns before the selection is touched.
    if (!model.moveColumns(selected, delta))
        return;
    // The indexes still name the old rows, so the selection is rebuilt at row + delta: row 3 moved
    // up is selected as row 2, and another click moves the same column on.
    sel->clearSelection();
    for (const QModelIndex &i : selected)
        sel->select(model.index(i.row() + delta, i.column()), QItemSelectionModel::Select);
}

void PrintResultsSetupDialog::on_pbMoveUp_clicked() { move(-1); }
void PrintResultsSetupDialog::on_pbMoveDown_clicked() { move(1); }
