#ifndef ADDRACERFORM_H
#define ADDRACERFORM_H

#include "checkinitem.h"
#include "griddelegate.h"
#include "kidslistmodel.h"

#include <QDialog>
#include <QList>

namespace Ui {
class AddRacerForm;
}
class TicketPrompts;

// The name of a customer registering for runs and the kids who come along. The caller sets
// the fields, runs exec() and reads them back after OK.
class AddRacerForm : public QDialog
{
    Q_OBJECT
public:
    explicit AddRacerForm(QWidget *parent = nullptr);
    ~AddRacerForm() override;

    QString firstName;
    QString lastName;
    QString midName;
    QList<KidItem> kids;
    bool printBlank = false;

    KidsListModel *kidsModel() { return &model; }
    // The deletion question goes through prompts (the real message box when none is set).
    void setPrompts(TicketPrompts *p) { prompts = p; }

public slots:
    void accept() override;
    void addKid();
    void removeKid();

private slots:
    void on_pushButton_clicked();
    void on_actionAddKid_triggered();
    void on_actionRemoveKid_triggered();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui::AddRacerForm *ui;
    GridDelegate delegate;
    KidsListModel model;
    TicketPrompts *prompts = nullptr;
};

#endif // ADDRACERFORM_H
