#ifndef PRINTLAPSSETUPDIALOG_H
#define PRINTLAPSSETUPDIALOG_H

#include <QDialog>

namespace Ui {
class PrintLapsSetupDialog;
}

// Setup of a laps element: font, size and the number of sector columns.
class PrintLapsSetupDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PrintLapsSetupDialog(QWidget *parent = nullptr);
    ~PrintLapsSetupDialog() override;

    void setFontName(const QString &name);
    void setFontSize(double size);
    // A count the list does not offer leaves the first item ("0") current.
    void setSectorsCount(int count);
    QString fontName() const;
    // Size in page units; only a point separates decimals here, anything else reads 0.
    double fontSize() const;
    int sectorsCount() const;

private:
    Ui::PrintLapsSetupDialog *ui;
};

#endif // PRINTLAPSSETUPDIALOG_H
