/*
 * Declares the modal form in which a grid's settings are edited; values go in through the setters
 * before exec and come out through the getters after acceptance.
 */
#ifndef STARTINGGRIDSETUPDIALOG_H
#define STARTINGGRIDSETUPDIALOG_H

#include <QDialog>

namespace Ui {
class StartingGridSetupDialog;
}

// Setup of a starting grid element: font, size, places per row, pole side, names.
class StartingGridSetupDialog : public QDialog
{
    Q_OBJECT
public:
    explicit StartingGridSetupDialog(QWidget *parent = nullptr);
    ~StartingGridSetupDialog() override;

    void setFontName(const QString &name);
    void setFontSize(double size);
    void setInRowCount(int count);
    void setPolePosition(int position);
    void setPrintNames(bool on);
    QString fontName() const { return m_fontName; }
    // In hundredths of a millimetre; 0 if the accepted text was no number.
    double fontSize() const { return m_fontSize; }
    int inRowCount() const { return m_inRowCount; }
    int polePosition() const { return m_polePosition; }
    bool printNames() const { return m_printNames; }

public Q_SLOTS:
    void accept() override;

private:
    // Owned here and deleted in the destructor; the widgets it points to belong to the dialog.
    Ui::StartingGridSetupDialog *ui;
    QString m_fontName = QStringLiteral("Tahoma");
    double m_fontSize = 500;
    int m_inRowCount = 2;
    int m_polePosition = 0;
    bool m_printNames = true;
};

#endif // STARTINGGRIDSETUPDIALOG_H
