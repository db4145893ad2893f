/*
 * Offers setters and getters around the setup of a results table, with the column list kept in a
 * member model rather than in widgets. setColumns() fills that model, the button slots edit it and
 * columns() reads the result.
 */
#ifndef PRINTRESULTSSETUPDIALOG_H
#define PRINTRESULTSSETUPDIALOG_H

#include "resultcolumn.h"
#include "resultscolumnsmodel.h"
#include "resultstableitemdelegate.h"

#include <QDialog>

namespace Ui {
class PrintResultsSetupDialog;
}

// Columns, font and size of a results table; the table identifier only for the tuneable table.
class PrintResultsSetupDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PrintResultsSetupDialog(QWidget *parent = nullptr, bool showTableId = false);
    ~PrintResultsSetupDialog() override;

    void setFontName(const QString &name);
    void setFontSize(double size);
    void setTableId(const QString &id);
    void setColumns(const QList<ResultColumn> &list) { model.setColumns(list); }
    QString fontName() const;
    double fontSize() const;
    QString tableId() const;
    QList<ResultColumn> columns() const { return model.columns(); }

    // Points into the dialog, so it is valid only while the dialog exists.
    ResultsColumnsModel *columnsModel() { return &model; }

private Q_SLOTS:
    void on_pbAddColumn_clicked();
    void on_pbRemoveColumn_clicked();
    void on_pbMoveUp_clicked();
    void on_pbMoveDown_clicked();

private:
    // delta counts model rows; a negative value moves up.
    void move(int delta);

    ResultsTableItemDelegate delegate;
    ResultsColumnsModel model;
    bool tableIdShown;
    Ui::PrintResultsSetupDialog *ui;
};

#endif // PRINTRESULTSSETUPDIALOG_H
