/*
 * Edits the font family and size of a top-of-the-day element, with the widgets as the only storage
 * between setters and getters.
 */
#include "printtoptodaysetupdialog.h"

#include "ui_printtoptodaysetupdialog.h"

#include <QFont>

PrintTopTodaySetupDialog::PrintTopTodaySetupDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::PrintTopTodaySetupDialog)
{
    ui->setupUi(this);
}

PrintTopTodaySetupDialog::~PrintTopTodaySetupDialog()
{
    delete ui;
}

[[maybe_unused]] static QString sizeText(double size)
{
    return size != 0 ? QString::asprintf("%.1f", size / 100.0) : QStringLiteral("3.5");
}

// Accepts a decimal comma or dot, so "3,5" and "3.5" both give 350; an unreadable entry gives 0,
// which the caller has to tell from a size.
static double sizeValue(QString text)
{
    bool ok = false;
    const double mm = text.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok ? mm * 100 : 0;
}

void PrintTopTodaySetupDialog::setFontName(const QString &name) { ui->cbFont->setCurrentFont(QFont(name)); }
void PrintTopTodaySetupDialog::setFontSize(double size) { ui->leFontSize->setText(QString::asprintf("%.1f", size / 100.0)); }
QString PrintTopTodaySetupDialog::fontName() const { return ui->cbFont->currentFont().family(); }
double PrintTopTodaySetupDialog::fontSize() const { return sizeValue(ui->leFontSize->text()); }
