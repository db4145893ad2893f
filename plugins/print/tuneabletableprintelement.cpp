/*
 * Prints the job's rows under tableId as a table that runs over as many sheets as it needs. paint
 * draws the header and rows until the sheet is full, then notes in sheetStates where the next
 * sheet starts and sets hasMore. Sheet 0 clears those notes, so the sheets after it have to be
 * painted in order once; from then until sheet 0 is painted anew, a repeated sheet finds its own
 * start row.
 */
#include "tuneabletableprintelement.h"

#include "printresultssetupdialog.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QPainter>

Q_LOGGING_CATEGORY(lcTuneable, "lapvane.print.tuneable")

TuneableTablePrintElement::TuneableTablePrintElement()
{
    itemType = QStringLiteral("tuneable_table");
    empty = false;
    columns = defaultColumns();
}

QList<ResultColumn> TuneableTablePrintElement::defaultColumns()
{
    // The last number is a Qt alignment flag that paint combines with AlignVCenter: 1 is left, 2
    // is right. The widths add up to 11600.
    return {{1500, QObject::tr("Место"), QStringLiteral("pos"), 2},
            {1500, QObject::tr("Номер"), QStringLiteral("num"), 2},
            {5000, QObject::tr("Имя"), QStringLiteral("name"), 1},
            {1800, QObject::tr("Лучший круг"), QStringLiteral("bestLapTime"), 2},
            {1800, QObject::tr("Очки"), QStringLiteral("racePoints"), 2}};
}

QJsonObject TuneableTablePrintElement::toJson(QSettings *settings, int index)
{
    itemJson.insert(QStringLiteral("fontSize"), fontSize);
    itemJson.insert(QStringLiteral("fontName"), fontName);
    itemJson.insert(QStringLiteral("tableId"), tableId);
    itemJson.insert(QStringLiteral("columns"), ResultColumn::toJson(columns));
    return AbstractPrintElement::toJson(settings, index);
}

void TuneableTablePrintElement::fromJson(const QJsonObject &json)
{
    fontSize = json.value(QStringLiteral("fontSize")).toDouble(0);
    fontName = json.value(QStringLiteral("fontName")).toString();
    tableId = json.value(QStringLiteral("tableId")).toString();
    columns = ResultColumn::fromJson(json.value(QStringLiteral("columns")).toArray());
    AbstractPrintElement::fromJson(json);
}

void TuneableTablePrintElement::edit(QWidget *parent)
{
    Q_UNUSED(parent)
    PrintResultsSetupDialog dialog(nullptr, true);
    dialog.setFontName(fontName);
    dialog.setFontSize(fontSize);
    dialog.setTableId(tableId);
    dialog.setColumns(columns);
    if (dialog.exec() != QDialog::Accepted)
        return;
    fontName = dialog.fontName();
    columns = dialog.columns();
    tableId = dialog.tableId();
    const double size = dialog.fontSize();
    if (size >= 100 && size < 30000)
        fontSize = size;
}

void TuneableTablePrintElement::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    hasMore = false;
    if (sheetIndex == 0) {
        startRow = 0;
        sheetStates.clear();
    }
    // A sheet already noted is repeated from its stored start; a new one starts where startRow
    // stands.
    if (sheetIndex < sheetStates.size())
        startRow = sheetStates.at(sheetIndex).startRow;
    else
        while (sheetStates.size() <= sheetIndex)
            sheetStates.append({startRow, 0, false});

    const QRectF R = itemRect;
    QFont font(fontName);
    font.setPixelSize(qMax(1, int(usableFontSize(fontSize, 350))));
    const double t = QFontMetricsF(font, painter->device()).boundingRect(QStringLiteral("A")).height();
    // Two lines are set aside for the header: a height of 10000 with t at 400 gives 25 - 2 = 23
    // rows. The header may be taller than that, so the loop also stops near the lower edge.
    rowsPerPage = int(R.height() / t - 2);
    const int endRow = startRow + rowsPerPage;
    const QJsonArray rows = jobData.value(tableId).toArray();

    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(Qt::black, 30, Qt::SolidLine));
    painter->setFont(font);
    int i = startRow;
    if (startRow < rows.size() || designMode) {
        painter->setRenderHint(QPainter::Antialiasing);
        // The margin of 100 keeps the outer lines, which are 30 wide, from being cut in half.
        painter->setClipRect(R.adjusted(-100, -100, 100, 100));
        const double H = SportResultsPrintElement::headerHeight(painter, columns);
        SportResultsPrintElement::drawHeader(painter, columns, R.left(), R.top(), H);
        double y = R.top() + H;
        // Design mode has no rows to run out of, so it goes on until endRow or the lower edge,
        // with each column's dataRef as the cell text.
        while (i < endRow) {
            if (!designMode && i >= rows.size())
                break;
            double x = R.left();
            const QJsonObject row = designMode ? QJsonObject() : rows.at(i).toObject();
            for (const ResultColumn &c : columns) {
                const QRectF cell(x, y, c.width, t);
                painter->drawRect(cell);
                painter->drawText(cell.adjusted(100, 0, -100, 0), c.align | Qt::AlignVCenter,
                                  designMode ? c.dataRef : SportResultsPrintElement::valueText(row.value(c.dataRef)));
                x += c.width;
            }
            y += t;
            ++i;
            if (y > R.bottom() - t)
                break;
        }
    }
    // The next sheet starts with the first row not printed here.
    if (!designMode && i < rows.size()) {
        // Only a sheet that printed something asks for another; otherwise the same row would be
        // tried on new sheets without end. With rows 0 to 22 printed, i is 23 and sheet 1 starts
        // there.
        if (i > startRow) {
            startRow = i;
            hasMore = true;
            while (sheetStates.size() <= sheetIndex + 1)
                sheetStates.append({startRow, 0, false});
            sheetStates[sheetIndex + 1] = {startRow, 0, false};
        } else {
            qCWarning(lcTuneable) << "tuneable table" << tableId << ": no row fits on a sheet; the printout ends here";
        }
    }
    // The entry exists by now, because the start of paint extended the list to cover sheetIndex.
    sheetStates[sheetIndex].moreAfter = hasMore;
    painter->restore();
    AbstractPrintElement::paint(painter, option, widget);
}
