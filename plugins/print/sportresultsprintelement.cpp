/*
 * Prints a run's results as a table that may continue over several sheets, followed by either the
 * laps element or the run's comments. Each paint call draws one sheet: it finds the sheet's
 * starting row and comment in sheetStates, draws what fits, sets hasMore and stores where the next
 * sheet begins. Sheet 0 resets this progress, so a printout has to begin there and go on in order;
 * a sheet already reached can be painted again from its stored start. In design mode sample values
 * replace the job data.
 */
#include "sportresultsprintelement.h"

#include "lapsprintelement.h"
#include "printresultssetupdialog.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QPainter>
#include <QTextDocument>

Q_LOGGING_CATEGORY(lcSport, "lapvane.print.results")

SportResultsPrintElement::SportResultsPrintElement()
{
    itemType = QStringLiteral("results_sport");
    empty = false;
    columns = defaultColumns();
    runName = QObject::tr("Название заезда");
    raceName = QObject::tr("Название гонки");
}

// Widths are in 0.01 mm and add up to 17200, a table 172 mm wide. The last number is the
// alignment, and the third names the field that resolve looks up.
QList<ResultColumn> SportResultsPrintElement::defaultColumns()
{
    return {{1500, QObject::tr("Место"), QStringLiteral("pos"), 2},
            {1500, QObject::tr("Номер"), QStringLiteral("num"), 2},
            {2000, QObject::tr("Модель"), QStringLiteral("model"), 1},
            {5000, QObject::tr("Имя"), QStringLiteral("name"), 1},
            {1800, QObject::tr("Лучший результат"), QStringLiteral("bestLapTime"), 2},
            {1800, QObject::tr("Лучший круг"), QStringLiteral("bestLapNum"), 2},
            {1800, QObject::tr("Кол-во кругов"), QStringLiteral("laps"), 2},
            {1800, QObject::tr("Разн. лидер."), QStringLiteral("diff"), 2}};
}

QJsonObject SportResultsPrintElement::toJson(QSettings *settings, int index)
{
    // The element's own keys go into itemJson ahead of the base call, whose result is returned.
    itemJson.insert(QStringLiteral("fontSize"), fontSize);
    itemJson.insert(QStringLiteral("fontName"), fontName);
    itemJson.insert(QStringLiteral("columns"), ResultColumn::toJson(columns));
    return AbstractPrintElement::toJson(settings, index);
}

// Missing keys replace the constructor's defaults: no "columns" gives an empty table, no
// "fontSize" gives 0, which paint passes through usableFontSize.
void SportResultsPrintElement::fromJson(const QJsonObject &json)
{
    fontSize = json.value(QStringLiteral("fontSize")).toDouble(0);
    fontName = json.value(QStringLiteral("fontName")).toString();
    columns = ResultColumn::fromJson(json.value(QStringLiteral("columns")).toArray());
    AbstractPrintElement::fromJson(json);
}

void SportResultsPrintElement::edit(QWidget *parent)
{
    Q_UNUSED(parent)
    PrintResultsSetupDialog dialog(nullptr, false);
    dialog.setFontName(fontName);
    dialog.setFontSize(fontSize);
    dialog.setColumns(columns);
    // The dialog works on copies, so cancelling leaves the element unchanged.
    if (dialog.exec() != QDialog::Accepted)
        return;
    fontName = dialog.fontName();
    columns = dialog.columns();
    const double size = dialog.fontSize();
    // A size outside 100 to 29999.99 is ignored and the old one kept, while the font name and
    // columns are still taken over.
    if (size >= 100 && size < 30000)
        fontSize = size;
}

QString SportResultsPrintElement::valueText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble())
        return value.toVariant().toString();
    // Missing fields, arrays and objects print as nothing, like null.
    return QString();
}

// The row counts from 0, so the first result prints as place 1. References without a special
// format fall through to the field of the same name, so a template can name further fields of a
// result.
QString SportResultsPrintElement::resolve(const QString &dataRef, const QJsonObject &r, int row)
{
    if (dataRef == QLatin1String("pos"))
        return QString::number(row + 1);
    if (dataRef == QLatin1String("num"))
        return r.value(QStringLiteral("num")).toString();
    if (dataRef == QLatin1String("model"))
        return r.value(QStringLiteral("carModel")).toString();
    // Null characters are stripped so that they don't reach the drawn text.
    if (dataRef == QLatin1String("name"))
        return r.value(QStringLiteral("name")).toString().remove(QChar(0));
    if (dataRef == QLatin1String("bestLapTime") || dataRef == QLatin1String("totalTime")
        || dataRef == QLatin1String("avgLapTime"))
        return formatTime(r.value(dataRef).toInt(0));
    if (dataRef == QLatin1String("bestLapNum") || dataRef == QLatin1String("laps")) {
        const int v = r.value(dataRef).toInt(0);
        // Zero, which also stands for a missing field, leaves the cell blank.
        return v == 0 ? QString() : QString::number(v);
    }
    if (dataRef == QLatin1String("diff") || dataRef == QLatin1String("gap"))
        return formatGap(r.value(dataRef).toInt(0));
    return valueText(r.value(dataRef));
}

// Only the place depends on the row; an unknown reference gives an empty cell.
QString SportResultsPrintElement::designSample(const QString &dataRef, int row)
{
    if (dataRef == QLatin1String("pos"))
        return QString::number(row + 1);
    if (dataRef == QLatin1String("num"))
        return QStringLiteral("55");
    if (dataRef == QLatin1String("model"))
        return QStringLiteral("Model");
    if (dataRef == QLatin1String("name"))
        return QStringLiteral("Name");
    if (dataRef == QLatin1String("bestLapTime"))
        return QStringLiteral("1:04.231");
    if (dataRef == QLatin1String("bestLapNum"))
        return QStringLiteral("3");
    if (dataRef == QLatin1String("totalTime") || dataRef == QLatin1String("avgLapTime"))
        return QStringLiteral("1:43:32.322");
    if (dataRef == QLatin1String("laps"))
        return QStringLiteral("123");
    if (dataRef == QLatin1String("diff") || dataRef == QLatin1String("gap"))
        return QStringLiteral("+4.321");
    return QString();
}

// Measures with the painter's current font, so the table font must be set first. The 500 is not a
// limit: a caption that wraps further reports its full height. Without columns the result is 0.
double SportResultsPrintElement::headerHeight(QPainter *painter, const QList<ResultColumn> &cols)
{
    double H = 0;
    for (const ResultColumn &c : cols)
        H = qMax(H, painter->boundingRect(QRectF(0, 0, c.width, 500), Qt::AlignCenter | Qt::TextWordWrap, c.caption).height());
    return H;
}

// The height should come from headerHeight with the same font and columns, since captions wrap
// here at the same widths.
void SportResultsPrintElement::drawHeader(QPainter *painter, const QList<ResultColumn> &cols, double left, double top,
                                          double height)
{
    double x = left;
    for (const ResultColumn &c : cols) {
        const QRectF cell(x, top, c.width, height);
        painter->drawRect(cell);
        painter->drawText(cell, Qt::AlignCenter | Qt::TextWordWrap, c.caption);
        x += c.width;
    }
}

// Draws the sheet given by sheetIndex. startRow and commentStart hold the sheet's start on entry
// and the next sheet's start at the end.
void SportResultsPrintElement::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    hasMore = false;
    if (sheetIndex == 0) {
        startRow = 0;
        commentStart = 0;
        sheetStates.clear();
        lapsFirstSheet = -1;
    }
    if (!designMode) {
        runName = jobData.value(QStringLiteral("runName")).toString();
        // The race name may contain markup; it is reduced to plain text with line breaks
        // collapsed, as the title has a single line.
        QTextDocument doc;
        doc.setHtml(jobData.value(QStringLiteral("raceName")).toString());
        raceName = doc.toPlainText().simplified();
    }
    // A sheet with a stored start goes back to it, so repainting it gives the same rows. Otherwise
    // it continues from where the last painted sheet stopped.
    if (sheetIndex < sheetStates.size()) {
        startRow = sheetStates.at(sheetIndex).startRow;
        commentStart = sheetStates.at(sheetIndex).commentStart;
    } else {
        while (sheetStates.size() <= sheetIndex)
            sheetStates.append({startRow, commentStart, false});
    }
    const int sheetStartRow = startRow;
    const int sheetCommentStart = commentStart;

    const QRectF R = itemRect;
    QFont font(fontName);
    // Qt rejects a pixel size below 1, hence the lower bound.
    font.setPixelSize(qMax(1, int(usableFontSize(fontSize, 350))));
    // Measuring for the painter's device keeps the row height in step with the text drawn on it.
    const QFontMetricsF fm(font, painter->device());
    const double t = fm.boundingRect(QStringLiteral("A")).height();
    // Two rows are set aside for the title and the header: a height of 10000 with rows of 400
    // gives 25 - 2 = 23. A higher header is caught by the check at the end of the row loop.
    rowsPerPage = int(R.height() / t - 2);
    int endRow = startRow + rowsPerPage;
    const QJsonArray results = jobData.value(QStringLiteral("runResults")).toArray();

    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(Qt::black, 30, Qt::SolidLine));
    painter->setFont(font);
    double y = R.top();
    // Stands when the table is skipped because its rows are used up; y then stays at the top, and
    // what follows begins there.
    int i = endRow;
    if (startRow < results.size() || designMode) {
        painter->setRenderHint(QPainter::Antialiasing);
        // The margin of 100 keeps the outer half of the 30-wide border lines visible at the
        // element's edges.
        painter->setClipRect(R.adjusted(-100, -100, 100, 100));
        QFont bold = font;
        bold.setWeight(75);
        painter->setFont(bold);
        const double hb = QFontMetricsF(bold, painter->device()).lineSpacing();
        const QRectF title(R.left(), R.top(), R.width(), hb);
        painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter, runName);
        painter->drawText(title, Qt::AlignRight | Qt::AlignVCenter, raceName);
        painter->setFont(font);
        // Needs the regular font back on the painter, since the header is measured and drawn with
        // it.
        const double H = headerHeight(painter, columns);
        drawHeader(painter, columns, R.left(), R.top() + hb, H);
        y = R.top() + hb + H;
        i = startRow;
        while (i < endRow) {
            if (!designMode && i >= results.size()) {
                endRow = i;
                break;
            }
            double x = R.left();
            const QJsonObject r = designMode ? QJsonObject() : results.at(i).toObject();
            for (const ResultColumn &c : columns) {
                const QRectF cell(x, y, c.width, t);
                painter->drawRect(cell);
                // The text keeps 1 mm clear of the cell's sides. The vertical flag is added
                // because the codes 1 and 2 are horizontal only.
                painter->drawText(cell.adjusted(100, 0, -100, 0), c.align | Qt::AlignVCenter,
                                  designMode ? designSample(c.dataRef, i) : resolve(c.dataRef, r, i));
                x += c.width;
            }
            y += t;
            ++i;
            // Stops when another row would cross the bottom edge: with the bottom at 10000 and
            // rows of 400, y = 9700 ends the sheet. As the check follows the drawing, a sheet with
            // rowsPerPage above 0 gets at least one row.
            if (y > R.bottom() - t)
                break;
        }
    }

    // The next sheet starts with the first result not printed here.
    if (!designMode && i < results.size()) {
        // Without this test, a table on which no row fits would ask for sheet after sheet at the
        // same row.
        if (i > startRow) {
            startRow = i;
            hasMore = true;
        } else {
            qCWarning(lcSport) << "results: no row fits on a sheet; the printout ends here";
        }
    } else {
        // At or past the result count, so that later sheets leave out the table.
        startRow = qMax(i, int(results.size()));
    }

    if (!designMode) {
        // The laps wait until the last result is printed. From then on they decide through their
        // own hasMore whether another sheet follows.
        if (lapsElement && !hasMore && !skipLaps) {
            lapsElement->standalone = true;
            QRectF lr = lapsElement->itemRect;
            // Moves only the top edge, one row below the table; the laps element's bottom edge
            // stays where the template put it.
            lr.setTop(y + t);
            lapsElement->setItemRect(lr);
            lapsElement->jobData = jobData;
            lapsElement->designMode = false;
            // An earlier sheet than the remembered one takes its place, which keeps the laps
            // element's sheet number from going negative.
            if (lapsFirstSheet < 0 || sheetIndex < lapsFirstSheet)
                lapsFirstSheet = sheetIndex;
            // The laps element counts from its own first sheet: if the table ends on sheet 2,
            // sheet 2 is its 0 and sheet 3 its 1.
            lapsElement->sheetIndex = sheetIndex - lapsFirstSheet;
            lapsElement->paint(painter, option, widget);
            hasMore = lapsElement->hasMore;
            lapsElement->standalone = false;
        }
        // Comments take the laps' place below the table, and only after the last result.
        if ((!lapsElement || skipLaps) && !hasMore && startRow >= results.size()) {
            const QJsonArray comments = jobData.value(QStringLiteral("runComments")).toArray();
            const QRect viewport = painter->viewport();
            int k = commentStart;
            for (; k < comments.size(); ++k) {
                const QJsonObject comment = comments.at(k).toObject();
                // The time is in seconds since the epoch; it is read as a double because toInt
                // can't hold values beyond 32 bits. It prints as local time.
                const QString text =
                    QDateTime::fromSecsSinceEpoch(qint64(comment.value(QStringLiteral("commentTime")).toDouble(0)))
                        .toString(QStringLiteral("hh:mm:ss "))
                    + comment.value(QStringLiteral("commentText")).toString();
                // The tall rectangle lets the comment wrap at the element's width and report its
                // full height.
                QRectF box = painter->boundingRect(QRectF(R.left(), y, R.width(), viewport.height()), Qt::TextWordWrap, text);
                box.moveTopLeft(QPointF(R.left(), y));
                // A comment is not split: if it would cross the bottom edge, it goes to the next
                // sheet whole.
                if (box.bottom() > R.bottom()) {
                    hasMore = true;
                    break;
                }
                painter->drawText(QRectF(R.left(), y, R.width(), box.height()), Qt::TextWordWrap, text);
                y += box.height();
            }
            // The first comment not printed yet, or the comment count when all are done.
            commentStart = k;
            if (hasMore && commentStart == sheetCommentStart && startRow == sheetStartRow) {
                qCWarning(lcSport) << "results: a comment is taller than the element; the printout ends here";
                hasMore = false;
            }
        }
    }
    sheetStates[sheetIndex].moreAfter = hasMore;
    if (hasMore) {
        while (sheetStates.size() <= sheetIndex + 1)
            sheetStates.append({startRow, commentStart, false});
        // Overwrites an entry left from an earlier pass, so the next sheet starts where this one
        // really ended.
        sheetStates[sheetIndex + 1] = {startRow, commentStart, false};
    }
    // Undoes the font, pen and clipping before the base class paints.
    painter->restore();
    AbstractPrintElement::paint(painter, option, widget);
}
