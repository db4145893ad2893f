/*
 * Puts a presented card's UID into a text field and accepts the dialog closeDelayMs later, so the
 * caller can read uid() afterwards.
 */
#include "scannfctagdialog.h"
#include "ui_scannfctagdialog.h"

ScanNFCTagDialog::ScanNFCTagDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ScanNFCTagDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    closeTimer.setSingleShot(true);
}

ScanNFCTagDialog::~ScanNFCTagDialog()
{
    delete ui;
}

QString ScanNFCTagDialog::uid() const
{
    return ui->leUid->text();
}

void ScanNFCTagDialog::cardStatus(bool cardPresent, QJsonObject cardData)
{
    if (!cardPresent)
        return;
    // Through QVariant a numeric UID also becomes text; QJsonValue::toString() would return an
    // empty string for it.
    ui->leUid->setText(cardData.value(QStringLiteral("UID")).toVariant().toString());
    // One connection however many cards come: the dialog closes once.
    connect(&closeTimer, &QTimer::timeout, this, &ScanNFCTagDialog::accept, Qt::UniqueConnection);
    // Another card during the delay restarts the countdown and replaces the UID.
    closeTimer.start(closeDelayMs);
}

void ScanNFCTagDialog::accept()
{
    QDialog::accept();
}
