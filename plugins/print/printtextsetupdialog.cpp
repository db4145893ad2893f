/*
 * Edits a text element's rich text together with its font, size, alignment and styles. setValues()
 * loads the widgets, and the getters convert their contents back after the dialog has run. The
 * style boxes have two roles: a change formats the text in the editor, and their state is read
 * back as a flag. Loading the bold and italic flags must therefore not trigger the slots.
 */
#include "printtextsetupdialog.h"

#include "ui_printtextsetupdialog.h"

#include <QDomDocument>
#include <QTextCharFormat>

PrintTextSetupDialog::PrintTextSetupDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::PrintTextSetupDialog)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

PrintTextSetupDialog::~PrintTextSetupDialog()
{
    delete ui;
}

void PrintTextSetupDialog::setValues(const QString &text, const QString &fontName, double fontSize, int alignment,
                                     bool bold, bool italic, bool underlined)
{
    ui->teText->setHtml(text);
    ui->cbFont->setCurrentFont(QFont(fontName));
    ui->leSize->setText(QString::asprintf("%.1f", fontSize / 100.0));
    // setChecked() emits stateChanged(), whose slots would merge the style into the loaded text's
    // format. The underline box needs no blocking, because its slot is named for clicked(), which
    // setChecked() does not emit.
    ui->cbBoldStye->blockSignals(true);
    ui->cbItalicStyle->blockSignals(true);
    ui->cbBoldStye->setChecked(bold);
    ui->cbItalicStyle->setChecked(italic);
    ui->cbUnderlineStyle->setChecked(underlined);
    ui->cbBoldStye->blockSignals(false);
    ui->cbItalicStyle->blockSignals(false);
    // Maps the code to a list index; alignment() is the inverse. An unknown code leaves the box
    // unchanged.
    switch (alignment) {
    case 1: ui->cbAlignment->setCurrentIndex(1); break;
    case 2: ui->cbAlignment->setCurrentIndex(2); break;
    case 8: ui->cbAlignment->setCurrentIndex(0); break;
    case 132: ui->cbAlignment->setCurrentIndex(3); break;
    default: break;
    }
}

QString PrintTextSetupDialog::richText() const
{
    // toHtml() gives a whole document, so it is parsed as XML and cut down to its body element; a
    // parse failure returns an empty string.
    QDomDocument doc;
    if (!doc.setContent(ui->teText->document()->toHtml()))
        return QString();
    QDomElement body = doc.elementsByTagName(QStringLiteral("body")).item(0).toElement();
    if (body.isNull())
        return QString();
    // The body's style attribute carries the editor's default font, which would otherwise travel
    // with the text.
    body.removeAttribute(QStringLiteral("style"));
    QString out;
    QTextStream stream(&out);
    body.save(stream, 0);
    return out;
}

QString PrintTextSetupDialog::fontFamily() const
{
    return ui->cbFont->currentFont().family();
}

double PrintTextSetupDialog::fontSizeValue() const
{
    bool ok = false;
    const double mm = ui->leSize->text().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok ? mm * 100 : 0;
}

int PrintTextSetupDialog::alignment() const
{
    switch (ui->cbAlignment->currentIndex()) {
    case 0: return 8;
    case 2: return 2;
    case 3: return 132;
    default: return 1;
    }
}

bool PrintTextSetupDialog::boldChecked() const { return ui->cbBoldStye->isChecked(); }
bool PrintTextSetupDialog::italicChecked() const { return ui->cbItalicStyle->isChecked(); }
bool PrintTextSetupDialog::underlineChecked() const { return ui->cbUnderlineStyle->isChecked(); }

void PrintTextSetupDialog::on_cbBoldStye_stateChanged(int state)
{
    QTextCharFormat f;
    f.setFontWeight(state == Qt::Checked ? 75 : 50);
    // Applies to the selection, or to what is typed next when nothing is selected.
    ui->teText->mergeCurrentCharFormat(f);
}

void PrintTextSetupDialog::on_cbItalicStyle_stateChanged(int state)
{
    QTextCharFormat f;
    f.setFontItalic(state == Qt::Checked);
    ui->teText->mergeCurrentCharFormat(f);
}

void PrintTextSetupDialog::on_cbUnderlineStyle_clicked()
{
    QTextCharFormat f;
    f.setUnderlineStyle(ui->cbUnderlineStyle->isChecked() ? QTextCharFormat::SingleUnderline
                                                            : QTextCharFormat::NoUnderline);
    ui->teText->mergeCurrentCharFormat(f);
}
