#ifndef PRINTRESULTSRENTALSETUPDIALOG_H
#define PRINTRESULTSRENTALSETUPDIALOG_H

#include <QDialog>

namespace Ui {
class PrintResultsRentalSetupDialog;
}

// Setup of a rental results element: columns per sheet, font and size.
class PrintResultsRentalSetupDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PrintResultsRentalSetupDialog(QWidget *parent = nullptr);
    ~PrintResultsRentalSetupDialog() override;

    void setColumnsCount(int count);
    void setFontName(const QString &name);
    void setFontSize(double size);
    // 0 when the entry is not a whole number.
    int columnsCount() const;
    QString fontName() const;
    // Size in page units (mm × 100); 0 when the entry is not a number.
    double fontSize() const;


private:
    Ui::PrintResultsRentalSetupDialog *ui;
};

#endif // PRINTRESULTSRENTALSETUPDIALOG_H
