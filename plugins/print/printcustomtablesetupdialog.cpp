/*
 * Moves table settings between callers and the form: setters fill only the widgets, and accept
 * copies the widgets into the members. Sizes are held in hundredths of the unit displayed.
 */
#include "printcustomtablesetupdialog.h"

#include "ui_printcustomtablesetupdialog.h"

#include <QFont>

PrintCustomTableSetupDialog::PrintCustomTableSetupDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::PrintCustomTableSetupDialog)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

PrintCustomTableSetupDialog::~PrintCustomTableSetupDialog()
{
    delete ui;
}

[[maybe_unused]] static QString sizeText(double size)
{
    // Zero counts as unset and shows 3.5; 342 shows as "3.4", so accepting it unedited stores 340.
    return size != 0 ? QString::asprintf("%.1f", size / 100.0) : QStringLiteral("3.5");
}

static double sizeValue(QString text)
{
    bool ok = false;
    const double mm = text.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok ? mm * 100 : 0;
}

void PrintCustomTableSetupDialog::setFontName(const QString &name)
{
    ui->cbFont->setCurrentFont(QFont(name.isEmpty() ? QStringLiteral("tahoma") : name));
}
void PrintCustomTableSetupDialog::setTableName(const QString &name) { ui->leTableName->setText(name); }
void PrintCustomTableSetupDialog::setFontSize(double size) { ui->leFontSize->setText(sizeText(size)); }

void PrintCustomTableSetupDialog::accept()
{
    m_tableName = ui->leTableName->text();
    m_fontSize = sizeValue(ui->leFontSize->text());
    m_fontName = ui->cbFont->currentFont().family();
    QDialog::accept();
}
