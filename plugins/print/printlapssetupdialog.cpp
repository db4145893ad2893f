/*
 * Passes font, size and sector count straight between caller and widgets, with no copies kept.
 * Sizes are in hundredths outside and in whole units with one decimal in the field: 350 shows as
 * "3.5", while 354 comes back as 350.
 */
#include "printlapssetupdialog.h"

#include "ui_printlapssetupdialog.h"

PrintLapsSetupDialog::PrintLapsSetupDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::PrintLapsSetupDialog)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

PrintLapsSetupDialog::~PrintLapsSetupDialog()
{
    delete ui;
}

void PrintLapsSetupDialog::setFontName(const QString &name) { ui->cbFont->setCurrentFont(QFont(name)); }
void PrintLapsSetupDialog::setFontSize(double size) { ui->leFontSize->setText(QString::asprintf("%.1f", size / 100)); }
void PrintLapsSetupDialog::setSectorsCount(int count) { ui->cbSectors->setCurrentText(QString::asprintf("%d", count)); }
QString PrintLapsSetupDialog::fontName() const { return ui->cbFont->currentFont().family(); }
// Text that is not a number reads as 0.
int PrintLapsSetupDialog::sectorsCount() const { return ui->cbSectors->currentText().toInt(); }

double PrintLapsSetupDialog::fontSize() const
{
    bool ok = false;
    const double mm = QLocale::c().toDouble(ui->leFontSize->text(), &ok);
    return ok ? mm * 100 : 0;
}
