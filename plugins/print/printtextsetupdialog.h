/*
 * Gives the caller typed access to a text element's setup: one call loads everything, and separate
 * getters return the values after the dialog closes. Sizes cross this interface in hundredths of a
 * millimetre, unlike the millimetres shown in the field.
 */
#ifndef PRINTTEXTSETUPDIALOG_H
#define PRINTTEXTSETUPDIALOG_H

#include <QDialog>

namespace Ui {
class PrintTextSetupDialog;
}

// Setup of a text element: the rich text, font, size in millimetres, alignment and styles.
class PrintTextSetupDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PrintTextSetupDialog(QWidget *parent = nullptr);
    ~PrintTextSetupDialog() override;

    void setValues(const QString &text, const QString &fontName, double fontSize, int alignment, bool bold,
                   bool italic, bool underlined);
    QString richText() const;
    QString fontFamily() const;
    double fontSizeValue() const;
    // One of 1, 2, 8 and 132.
    int alignment() const;
    bool boldChecked() const;
    bool italicChecked() const;
    bool underlineChecked() const;

private Q_SLOTS:
    void on_cbBoldStye_stateChanged(int state);
    void on_cbItalicStyle_stateChanged(int state);
    void on_cbUnderlineStyle_clicked();

private:
    Ui::PrintTextSetupDialog *ui;
};

#endif // PRINTTEXTSETUPDIALOG_H
