/*
 * Declares a table whose columns, font and data source come from a saved template, together with
 * the paging state its paint keeps between sheets.
 */
#ifndef TUNEABLETABLEPRINTELEMENT_H
#define TUNEABLETABLEPRINTELEMENT_H

#include "abstractprintelement.h"
#include "resultcolumn.h"
#include "sportresultsprintelement.h"

// A table of the job's row objects under "tableId", with the columns the template picks.
class TuneableTablePrintElement : public AbstractPrintElement
{
public:
    TuneableTablePrintElement();

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget = nullptr) override;
    void edit(QWidget *parent) override;
    QJsonObject toJson(QSettings *settings, int index) override;
    void fromJson(const QJsonObject &json) override;

    static QList<ResultColumn> defaultColumns();

    QList<ResultColumn> columns;
    // Indexed by sheetIndex; cleared whenever sheet 0 is painted.
    QList<ResultsSheetState> sheetStates;
    QString tableId;
    // Recomputed by each paint from the item and font height.
    int rowsPerPage = 25;
    double fontSize = 350;
    QString fontName = QStringLiteral("Tahoma");
    int startRow = 0;
};

#endif // TUNEABLETABLEPRINTELEMENT_H
