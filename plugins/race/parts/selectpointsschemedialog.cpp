/*
 * Lists the schemes by name with their ids attached and leaves the chosen id in selectedSchemeId.
 * The OK button and a double click both end in accept(), while updateOkButton() follows the
 * current item.
 */
#include "selectpointsschemedialog.h"
#include "ui_selectpointsschemedialog.h"

#include <QPushButton>

SelectPointsSchemeDialog::SelectPointsSchemeDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::SelectPointsSchemeDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(ui->lwPointsSchemes, &QListWidget::currentItemChanged, this, [this] { updateOkButton(); });
    updateOkButton();
}

SelectPointsSchemeDialog::~SelectPointsSchemeDialog()
{
    delete ui;
}

void SelectPointsSchemeDialog::setRunName(const QString &name)
{
    ui->lRunName->setText(name);
}

void SelectPointsSchemeDialog::setPointsSchemes(const QMap<int, QJsonObject> &schemes)
{
    for (auto it = schemes.cbegin(); it != schemes.cend(); ++it) {
        // Built with the list as its parent, so it is appended at once and the list owns it.
        auto *item = new QListWidgetItem(it.value().value(QStringLiteral("name")).toString(), ui->lwPointsSchemes);
        item->setData(Qt::UserRole, it.key());
    }
    updateOkButton();
}

void SelectPointsSchemeDialog::updateOkButton()
{
    if (QPushButton *ok = ui->buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(ui->lwPointsSchemes->currentIndex().isValid() && ui->lwPointsSchemes->currentItem());
}

void SelectPointsSchemeDialog::accept()
{
    // A double click arrives here without the OK button, so the button's condition is tested
    // again; with no current item the dialog stays open.
    if (!ui->lwPointsSchemes->currentIndex().isValid() || !ui->lwPointsSchemes->currentItem())
        return;
    selectedSchemeId = ui->lwPointsSchemes->currentItem()->data(Qt::UserRole).toInt();
    QDialog::accept();
}

void SelectPointsSchemeDialog::on_lwPointsSchemes_doubleClicked(const QModelIndex &index)
{
    if (index.isValid())
        ui->lwPointsSchemes->setCurrentIndex(index);
    accept();
}
