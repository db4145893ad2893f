/*
 * Prints one named table from the job data, spread over as many sheets as its rows need. paint
 * draws a single sheet, chosen by sheetIndex, and leaves the first row of the next one in
 * sheetStarts with hasMore set. Sheets must therefore be painted in order the first time; after
 * that a recorded sheet can be painted again by itself. In design mode a sample grid with the
 * table's name is drawn instead of the data. The name and font come from the saved template or the
 * setup dialog.
 */
#include "customtableprintelement.h"

#include "printcustomtablesetupdialog.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QPainter>

Q_LOGGING_CATEGORY(lcCustomTable, "lapvane.print.table")

CustomTablePrintElement::CustomTablePrintElement()
{
    itemType = QStringLiteral("custom_table");
    // paint draws its own preview, so the crossed placeholder of the base class is turned off.
    empty = false;
}

QJsonObject CustomTablePrintElement::toJson(QSettings *settings, int index)
{
    // The base call writes the settings string, so these keys must be in itemJson before it.
    itemJson.insert(QStringLiteral("tableName"), tableName);
    itemJson.insert(QStringLiteral("fontName"), fontName);
    itemJson.insert(QStringLiteral("fontSize"), fontSize);
    return AbstractPrintElement::toJson(settings, index);
}

void CustomTablePrintElement::fromJson(const QJsonObject &json)
{
    tableName = json.value(QStringLiteral("tableName")).toString();
    fontName = json.value(QStringLiteral("fontName")).toString();
    // A missing size loads as 350; a stored zero is kept and paint replaces it through
    // usableFontSize.
    fontSize = json.value(QStringLiteral("fontSize")).toDouble(350);
    AbstractPrintElement::fromJson(json);
}

void CustomTablePrintElement::edit(QWidget *parent)
{
    Q_UNUSED(parent)
    PrintCustomTableSetupDialog dialog;
    dialog.setFontName(fontName);
    dialog.setTableName(tableName);
    dialog.setFontSize(fontSize);
    // The fields are read back only after acceptance, so cancelling leaves the element unchanged.
    if (dialog.exec() != QDialog::Accepted)
        return;
    fontName = dialog.fontName();
    fontSize = dialog.fontSize();
    tableName = dialog.tableName();
    update();
}

// Widths in the headers count W characters, and -1 asks for an equal share of what the fixed
// columns leave. With width 1000, advanceW 10 and headers 20, -1, -1 the result is 200, 400, 400.
// A header with no numeric width keeps width / colCount, and an empty header list gives one column
// of full width.
QVector<double> CustomTablePrintElement::columnWidths(const QJsonArray &headers, double width, double advanceW)
{
    const int colCount = qMax(1, int(headers.size()));
    QVector<double> widths(colCount, width / colCount);
    double free = width;
    int autoCount = 0;
    for (int i = 0; i < headers.size(); ++i) {
        const QJsonObject h = headers.at(i).toObject();
        if (!h.contains(QStringLiteral("width")))
            continue;
        const QJsonValue wv = h.value(QStringLiteral("width"));
        const int w = wv.isDouble() ? wv.toInt() : -2;
        if (w == -1) {
            widths[i] = -1;
            ++autoCount;
        } else if (w != -2) {
            widths[i] = w * advanceW;
            free -= w * advanceW;
        }
    }
    if (autoCount > 0) {
        double autoWidth = free / autoCount;
        // Fixed columns may use up the whole width; 1 keeps the shared columns from becoming
        // negative, or zero, which paint skips.
        if (autoWidth <= 0)
            autoWidth = 1;
        for (double &w : widths)
            if (w < 0)
                w = autoWidth;
    }
    return widths;
}

void CustomTablePrintElement::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    hasMore = false;
    if (sheetIndex == 0) {
        startRow = 0;
        if (sheetStarts.isEmpty())
            sheetStarts.append(0);
    }
    // A sheet whose start was never recorded goes on with the startRow left by the last paint.
    startRow = sheetIndex < sheetStarts.size() ? sheetStarts.at(sheetIndex) : startRow;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF R = itemRect;
    QFont font(fontName);
    font.setPixelSize(qMax(1, int(usableFontSize(fontSize, 350))));
    QFont bold = font;
    bold.setWeight(75);
    // Measuring for the painter's device keeps line heights and column widths in step with the
    // text drawn there.
    const QFontMetricsF fm(font, painter->device());
    const double lh = int(fm.height());
    painter->setPen(QPen(Qt::black, 30, Qt::SolidLine));
    painter->setFont(font);

    auto caption = [&](const QString &text) {
        const QRectF r(R.left(), R.top(), R.width(), lh);
        painter->save();
        painter->setFont(bold);
        painter->setClipRect(r);
        painter->drawText(r, Qt::AlignLeft, text);
        painter->restore();
    };

    if (designMode) {
        caption(QObject::tr("Заголовок таблицы"));
        const int lines = int((R.height() - lh) / lh);
        const QRectF G(R.left(), R.top() + lh, R.width(), lines * lh);
        for (int i = 1; i <= 4; ++i)
            painter->drawLine(QPointF(R.left() + i * R.width() / 5, G.top()), QPointF(R.left() + i * R.width() / 5, G.bottom()));
        for (int i = 1; i < lines; ++i)
            painter->drawLine(QPointF(G.left(), G.top() + i * lh), QPointF(G.right(), G.top() + i * lh));
        painter->drawRect(G);
        painter->save();
        QFont big = font;
        big.setPixelSize(1000);
        painter->setFont(big);
        painter->setClipRect(G);
        painter->drawText(G, Qt::AlignCenter, tableName);
        painter->restore();
    } else if (!tableName.isEmpty() && jobData.contains(tableName)) {
        const QJsonObject table = jobData.value(tableName).toObject();
        caption(table.value(QStringLiteral("tableCaption")).toString());
        const QJsonArray headers = table.value(QStringLiteral("tableHeaders")).toArray();
        const QJsonArray rows = table.value(QStringLiteral("tableData")).toArray();
        const int rowCount = rows.size();
        const int colCount = qMax(1, int(headers.size()));
        const int gridLines = int((R.height() - lh) / lh);
        // The grid leaves out the caption line, the row count the caption and one header line.
        // With height 7000 and lh 400 that is 16 grid lines and 15 rows.
        const int rowsFit = int((R.height() - 2 * lh) / lh);
        const double W = fm.horizontalAdvance(QLatin1Char('W'));
        const QVector<double> widths = columnWidths(headers, R.width(), W);
        const double k = table.contains(QStringLiteral("headerHeightK"))
            ? table.value(QStringLiteral("headerHeightK")).toDouble(1)
            : 1;
        const double hh = k * lh;
        auto alignOf = [&](int j) {
            return j < headers.size() ? headers.at(j).toObject().value(QStringLiteral("textAlign")).toInt(130) : 130;
        };

        double x = R.left();
        double y = R.top() + lh;
        painter->setFont(bold);
        for (int j = 0; j < colCount; ++j) {
            if (widths.at(j) == 0)
                continue;
            const QRectF cell(x, y, widths.at(j), hh);
            painter->save();
            painter->setClipRect(cell);
            painter->drawText(cell, Qt::AlignCenter | Qt::TextWordWrap,
                              j < headers.size() ? headers.at(j).toObject().value(QStringLiteral("caption")).toString()
                                                 : QString());
            painter->restore();
            x += widths.at(j);
        }
        painter->setFont(font);
        const double space = fm.horizontalAdvance(QLatin1Char(' '));
        y = R.top() + lh + hh;
        int i = 0;
        while (i < rowsFit && startRow + i < rowCount) {
            // rowsFit assumes a header one line high, so a taller one is caught here: with the
            // same sizes and headerHeightK 2, rows start 1200 below the top and 14 fit.
            if (y + lh >= R.bottom())
                break;
            const QJsonArray row = rows.at(startRow + i).toArray();
            x = R.left();
            for (int j = 0; j < colCount; ++j) {
                if (widths.at(j) == 0)
                    continue;
                const QRectF C(x, y, widths.at(j), lh);
                // A row shorter than the header gets blank cells.
                const QJsonObject cell = j < row.size() ? row.at(j).toObject() : QJsonObject();
                if (cell.value(QStringLiteral("type")).toString() == QLatin1String("histogram")) {
                    painter->save();
                    painter->setPen(Qt::transparent);
                    painter->setBrush(QBrush(Qt::lightGray));
                    // value is a fraction of the cell width: 0.25 fills a quarter.
                    painter->drawRect(QRectF(C.left(), C.top(), C.width() * cell.value(QStringLiteral("value")).toDouble(0), lh));
                    painter->restore();
                } else {
                    const QRectF inner = C.adjusted(space, 0, -space, 0);
                    int flags = alignOf(j);
                    if (!cell.value(QStringLiteral("noWrap")).toBool(false))
                        flags |= Qt::TextWordWrap;
                    painter->save();
                    painter->setClipRect(inner);
                    painter->drawText(inner, flags, cell.value(QStringLiteral("printValue")).toString());
                    painter->restore();
                }
                x += widths.at(j);
            }
            y += lh;
            ++i;
        }
        if (startRow + i < rowCount) {
            if (i == 0) {
                // Not one row fits under the header: further sheets would repeat this one.
                qCWarning(lcCustomTable) << "custom table" << tableName << ": no row fits; the printout ends here";
            } else {
                // With 40 rows and 15 to a sheet, sheet 0 records 15 for sheet 1, sheet 1 records
                // 30 for sheet 2, and sheet 2 draws the last 10 with hasMore still false.
                hasMore = true;
                while (sheetStarts.size() <= sheetIndex + 1)
                    sheetStarts.append(0);
                sheetStarts[sheetIndex + 1] = startRow + i;
            }
        }

        // Drawn after the cells so that lines stay visible over histogram bars, and to its full
        // height even when the last rows do not fill it.
        const QRectF G(R.left(), R.top() + lh, R.width(), gridLines * lh);
        double gx = R.left();
        for (int j = 1; j < colCount; ++j) {
            gx += widths.at(j - 1);
            painter->drawLine(QPointF(gx, G.top()), QPointF(gx, G.bottom()));
        }
        if (gridLines > 1)
            for (int kk = 0; kk <= gridLines - 2; ++kk)
                painter->drawLine(QPointF(G.left(), G.top() + hh + kk * lh), QPointF(G.right(), G.top() + hh + kk * lh));
        painter->drawRect(G);
    }
    painter->restore();
    // Called after restore() so the selection frame lands on top of the table, with the painter as
    // it was passed in.
    AbstractPrintElement::paint(painter, option, widget);
}
