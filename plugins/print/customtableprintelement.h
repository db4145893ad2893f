#ifndef CUSTOMTABLEPRINTELEMENT_H
#define CUSTOMTABLEPRINTELEMENT_H

#include "abstractprintelement.h"

#include <QList>
#include <QVector>

// A table the job carries ready-made under the element's "tableName": caption, headers, rows.
class CustomTablePrintElement : public AbstractPrintElement
{
public:
    CustomTablePrintElement();

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget = nullptr) override;
    void edit(QWidget *parent) override;
    QJsonObject toJson(QSettings *settings, int index) override;
    void fromJson(const QJsonObject &json) override;

    // Effective column widths of a header list on an element width, with W the advance of "W".
    static QVector<double> columnWidths(const QJsonArray &headers, double width, double advanceW);

    QString fontName = QStringLiteral("Tahoma");
    double fontSize = 350;
    QString tableName;
    int startRow = 0;
    QList<int> sheetStarts;
};

#endif // CUSTOMTABLEPRINTELEMENT_H
