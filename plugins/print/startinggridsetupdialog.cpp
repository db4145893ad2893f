/*
 * Carries the grid settings between the caller and the form: the setters fill both a member and
 * its widget before exec, accept reads the widgets back into the members, and the getters return
 * those, so a cancelled dialog still reports what was set.
 */
#include "startinggridsetupdialog.h"

#include "ui_startinggridsetupdialog.h"

#include <QFont>

StartingGridSetupDialog::StartingGridSetupDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::StartingGridSetupDialog)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

StartingGridSetupDialog::~StartingGridSetupDialog()
{
    delete ui;
}

[[maybe_unused]] static QString sizeText(double size)
{
    // Sizes are kept in hundredths of a millimetre: 350 shows as 3.5, and 0 shows as 5.0.
    return size != 0 ? QString::asprintf("%.1f", size / 100.0) : QStringLiteral("5.0");
}

static double sizeValue(QString text)
{
    bool ok = false;
    const double mm = text.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    // Both "3,5" and "3.5" give 350; text that is no number gives 0.
    return ok ? mm * 100 : 0;
}

void StartingGridSetupDialog::setFontName(const QString &name)
{
    m_fontName = name;
    ui->cbFont->setCurrentFont(QFont(name.isEmpty() ? QStringLiteral("tahoma") : name));
}
void StartingGridSetupDialog::setFontSize(double size)
{
    m_fontSize = size;
    ui->leFontSize->setText(sizeText(size));
}
void StartingGridSetupDialog::setInRowCount(int count)
{
    m_inRowCount = qMax(1, count);
    ui->sbInRowCount->setValue(m_inRowCount);
}
void StartingGridSetupDialog::setPolePosition(int position)
{
    m_polePosition = position;
    (position != 0 ? ui->rbPoleRight : ui->rbPoleLeft)->setChecked(true);
}
void StartingGridSetupDialog::setPrintNames(bool on)
{
    m_printNames = on;
    ui->cbPrintNames->setChecked(on);
}

void StartingGridSetupDialog::accept()
{
    m_inRowCount = ui->sbInRowCount->value();
    m_polePosition = ui->rbPoleLeft->isChecked() ? 0 : 1;
    m_printNames = ui->cbPrintNames->isChecked();
    m_fontName = ui->cbFont->currentFont().family();
    m_fontSize = sizeValue(ui->leFontSize->text());
    // Comes last because it ends exec, after which the caller reads the members.
    QDialog::accept();
}
