/*
 * Fills a combo box with track names, keeps the id as each entry's data and returns the current
 * entry's id, which is empty text without a selection.
 */
#include "selecttrackdialog.h"

#include "ui_selecttrackdialog.h"

SelectTrackDialog::SelectTrackDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::SelectTrackDialog)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

SelectTrackDialog::~SelectTrackDialog()
{
    delete ui;
}

void SelectTrackDialog::addTrack(const QString &name, const QString &id)
{
    ui->cbTracksList->addItem(name, id);
}

QString SelectTrackDialog::selectedTrackId() const
{
    return ui->cbTracksList->currentData().toString();
}
