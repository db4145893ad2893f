/*
 * Edits the column count, font family and size of a rental results element. The caller fills the
 * fields through the setters, runs the dialog and reads the getters; the widgets hold the values
 * in between, and range checks are left to the caller.
 */
#include "printresultsrentalsetupdialog.h"

#include "ui_printresultsrentalsetupdialog.h"

#include <QFont>

PrintResultsRentalSetupDialog::PrintResultsRentalSetupDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::PrintResultsRentalSetupDialog)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

PrintResultsRentalSetupDialog::~PrintResultsRentalSetupDialog()
{
    delete ui;
}

[[maybe_unused]] static QString sizeText(double size)
{
    return size != 0 ? QString::asprintf("%.1f", size / 100.0) : QStringLiteral("3.0");
}

static double sizeValue(QString text)
{
    bool ok = false;
    const double mm = text.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok ? mm * 100 : 0;
}

void PrintResultsRentalSetupDialog::setColumnsCount(int count) { ui->leColCount->setText(QString::asprintf("%d", count)); }
void PrintResultsRentalSetupDialog::setFontName(const QString &name) { ui->cbFont->setCurrentFont(QFont(name)); }
void PrintResultsRentalSetupDialog::setFontSize(double size) { ui->leFontSize->setText(QString::asprintf("%.1f", size / 100.0)); }
int PrintResultsRentalSetupDialog::columnsCount() const { return ui->leColCount->text().toInt(); }
QString PrintResultsRentalSetupDialog::fontName() const { return ui->cbFont->currentFont().family(); }
double PrintResultsRentalSetupDialog::fontSize() const { return sizeValue(ui->leFontSize->text()); }
