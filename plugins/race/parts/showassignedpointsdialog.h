/*
 * Declares a dialog that owns the model and the delegate its table view uses.
 */
#ifndef SHOWASSIGNEDPOINTSDIALOG_H
#define SHOWASSIGNEDPOINTSDIALOG_H

#include "assignedpointsmodel.h"
#include "griddelegate.h"

#include <QDialog>

namespace Ui {
class ShowAssignedPointsDialog;
}

// Shows what a points scheme's test gave: position and points.
class ShowAssignedPointsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ShowAssignedPointsDialog(QWidget *parent = nullptr);
    ~ShowAssignedPointsDialog() override;

    void setAssignedPoints(const QJsonArray &points);
    AssignedPointsModel &model() { return mModel; }

private:
    // Members are destroyed before the QDialog base deletes the child widgets, so the destructor
    // has to delete the view first.
    GridDelegate mDelegate;
    AssignedPointsModel mModel;
    Ui::ShowAssignedPointsDialog *ui;
};

#endif // SHOWASSIGNEDPOINTSDIALOG_H
