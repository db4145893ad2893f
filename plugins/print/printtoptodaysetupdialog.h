/*
 * Takes and returns the font size in hundredths of a millimetre; fontSize() also gives 0 when the
 * entry is not a number.
 */
#ifndef PRINTTOPTODAYSETUPDIALOG_H
#define PRINTTOPTODAYSETUPDIALOG_H

#include <QDialog>

namespace Ui {
class PrintTopTodaySetupDialog;
}

// Setup of a top-of-the-day element: font and size.
class PrintTopTodaySetupDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PrintTopTodaySetupDialog(QWidget *parent = nullptr);
    ~PrintTopTodaySetupDialog() override;

    void setFontName(const QString &name);
    void setFontSize(double size);
    QString fontName() const;
    double fontSize() const;


private:
    Ui::PrintTopTodaySetupDialog *ui;
};

#endif // PRINTTOPTODAYSETUPDIALOG_H
