#ifndef RESULTCOLUMN_H
#define RESULTCOLUMN_H

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// One configured column of a results table: width in 0.01 mm, caption, the key of the printed
// value and the cells' alignment (1 left, 2 right, 132 centred).
struct ResultColumn
{
    double width = 1500;
    QString caption;
    QString dataRef;
    int align = 1;

    bool operator==(const ResultColumn &o) const
    {
        return width == o.width && caption == o.caption && dataRef == o.dataRef && align == o.align;
    }

    // The template record of a column list: {"width", "colHeader", "colDataRef", "dataAlign"}.
    static QJsonArray toJson(const QList<ResultColumn> &columns)
    {
        QJsonArray array;
        for (const ResultColumn &c : columns)
            array.append(QJsonObject{{QStringLiteral("width"), c.width},
                                     {QStringLiteral("colHeader"), c.caption},
                                     {QStringLiteral("colDataRef"), c.dataRef},
                                     {QStringLiteral("dataAlign"), c.align}});
        return array;
    }
    static QList<ResultColumn> fromJson(const QJsonArray &array)
    {
        QList<ResultColumn> columns;
        for (const QJsonValue &v : array) {
            const QJsonObject o = v.toObject();
            columns.append({o.value(QStringLiteral("width")).toDouble(0), o.value(QStringLiteral("colHeader")).toString(),
                            o.value(QStringLiteral("colDataRef")).toString(), o.value(QStringLiteral("dataAlign")).toInt(0)});
        }
        return columns;
    }
};

#endif // RESULTCOLUMN_H
