/*
 * Shows an array of assigned points in a table view, through a model and a delegate that are
 * members of the dialog.
 */
#include "showassignedpointsdialog.h"
#include "ui_showassignedpointsdialog.h"

ShowAssignedPointsDialog::ShowAssignedPointsDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ShowAssignedPointsDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->tvPoints->setItemDelegate(&mDelegate);
    ui->tvPoints->setModel(&mModel);
    mModel.setColumnsWidth(ui->tvPoints);
}

ShowAssignedPointsDialog::~ShowAssignedPointsDialog()
{
    // The view goes before the model and delegate members it shows.
    delete ui->tvPoints;
    // Frees only the struct of widget pointers; the remaining widgets go as the dialog's children.
    delete ui;
}

void ShowAssignedPointsDialog::setAssignedPoints(const QJsonArray &points)
{
    mModel.setAssignedPoints(points);
}
