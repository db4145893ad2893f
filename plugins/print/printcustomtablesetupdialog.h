/*
 * Keeps the values of a custom table setup as plain members. The inline getters read those members
 * and not the widgets, so a caller sees what was last stored in them.
 */
#ifndef PRINTCUSTOMTABLESETUPDIALOG_H
#define PRINTCUSTOMTABLESETUPDIALOG_H

#include <QDialog>

namespace Ui {
class PrintCustomTableSetupDialog;
}

// Setup of a custom table element: the job table it prints, font and size.
class PrintCustomTableSetupDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PrintCustomTableSetupDialog(QWidget *parent = nullptr);
    ~PrintCustomTableSetupDialog() override;

    void setFontName(const QString &name);
    void setTableName(const QString &name);
    void setFontSize(double size);
    QString fontName() const { return m_fontName; }
    QString tableName() const { return m_tableName; }
    double fontSize() const { return m_fontSize; }

public Q_SLOTS:
    void accept() override;

private:
    Ui::PrintCustomTableSetupDialog *ui;
    QString m_fontName;
    QString m_tableName;
    // Starts at 0 because a double member without an initializer would hold an indeterminate
    // value.
    double m_fontSize = 0;
};

#endif // PRINTCUSTOMTABLESETUPDIALOG_H
