/*
 * Prints rental race results as a grid, competitors across and laps down, followed by the run's
 * comments. paint() draws one sheet per call: it takes its starting competitor, lap row and
 * comment from the state recorded for sheetIndex, draws what fits, and records where the next
 * sheet starts. It works through the laps of one group of competitors, then the next group, then
 * the comments, and hasMore tells the caller that another sheet is needed. Sheet 0 resets these
 * positions, so it has to be painted before the later ones.
 */
#include "rentalresultsprintelement.h"

#include "printresultsrentalsetupdialog.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QPainter>
#include <QTextLayout>

Q_LOGGING_CATEGORY(lcRental, "lapvane.print.rental")

RentalResultsPrintElement::RentalResultsPrintElement()
{
    itemType = QStringLiteral("results_rental");
    empty = false;
}

QJsonObject RentalResultsPrintElement::toJson(QSettings *settings, int index)
{
    itemJson.insert(QStringLiteral("columnsCount"), columnsCount);
    itemJson.insert(QStringLiteral("fontSize"), fontSize);
    itemJson.insert(QStringLiteral("fontName"), fontName);
    return AbstractPrintElement::toJson(settings, index);
}

void RentalResultsPrintElement::fromJson(const QJsonObject &json)
{
    // Missing keys give 0 or an empty name; paint() turns a count of 0 into one column.
    columnsCount = json.value(QStringLiteral("columnsCount")).toInt(0);
    fontSize = json.value(QStringLiteral("fontSize")).toDouble(0);
    fontName = json.value(QStringLiteral("fontName")).toString();
    AbstractPrintElement::fromJson(json);
}

void RentalResultsPrintElement::edit(QWidget *parent)
{
    Q_UNUSED(parent)
    PrintResultsRentalSetupDialog dialog;
    dialog.setColumnsCount(columnsCount);
    dialog.setFontName(fontName);
    dialog.setFontSize(fontSize);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A count below 1 would print no competitor at all; the element keeps its own then.
    if (dialog.columnsCount() >= 1)
        columnsCount = dialog.columnsCount();
    fontName = dialog.fontName();
    // Takes sizes from 1 mm up to but not including 300 mm: "3,5" arrives as 350 and is kept,
    // while "0,5" or an unreadable entry leaves the old size.
    const double size = dialog.fontSize();
    if (size >= 100 && size < 30000)
        fontSize = size;
}

// A name in at most two lines of the column: the first as laid out, the rest elided.
static void drawName(QPainter *painter, const QFont &font, const QString &text, const QRectF &cell, double ls)
{
    QTextLayout layout(text, font, painter->device());
    QTextOption opt(Qt::AlignHCenter);
    opt.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(opt);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    // The second line is created only to learn where it starts, so it is given no width; it is
    // invalid when the first line holds the whole text.
    QTextLine second;
    if (first.isValid()) {
        first.setLineWidth(cell.width());
        second = layout.createLine();
    }
    layout.endLayout();
    if (!first.isValid())
        return;
    const QFontMetricsF fm(font, painter->device());
    const QString line1 = text.mid(first.textStart(), first.textLength());
    painter->drawText(QRectF(cell.left(), cell.top(), cell.width(), ls), Qt::AlignCenter, line1.trimmed());
    if (second.isValid()) {
        // Elides everything after the first line, so a long name ends in an ellipsis within two
        // lines.
        const QString rest = fm.elidedText(text.mid(second.textStart()).trimmed(), Qt::ElideRight, cell.width());
        painter->drawText(QRectF(cell.left(), cell.top() + ls, cell.width(), ls), Qt::AlignCenter, rest);
    }
}

void RentalResultsPrintElement::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    const QRectF R = itemRect;
    hasMore = false;
    if (sheetIndex == 0) {
        firstCompetitor = 0;
        nextComment = 0;
        firstRow = 0;
        sheetStates.clear();
    }
    if (!designMode) {
        runName = jobData.value(QStringLiteral("runName")).toString();
        startText = QDateTime::fromMSecsSinceEpoch(qint64(jobData.value(QStringLiteral("runStartTs")).toDouble(0)))
                        .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    // A sheet already recorded starts from its stored position, so it can be painted again and
    // show the same part.
    if (sheetIndex < sheetStates.size()) {
        const RentalSheetState &s = sheetStates.at(sheetIndex);
        firstCompetitor = s.firstCompetitor;
        firstRow = s.firstRow;
        nextComment = s.commentIndex;
        hasMore = s.more;
    } else {
        // An unrecorded sheet starts at the current position; the loop also fills any gap below
        // it, so that an entry exists at sheetIndex.
        while (sheetStates.size() <= sheetIndex)
            sheetStates.append({firstCompetitor, firstRow, nextComment, hasMore});
    }
    hasMore = false;
    // Kept for the check at the end that this sheet made progress.
    const int startCompetitor = firstCompetitor;
    const int startRow = firstRow;
    const int startComment = nextComment;
    const int columns = qMax(1, columnsCount);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipRect(R.adjusted(-100, -100, 100, 100));
    QFont font(fontName);
    // QFont ignores a pixel size of 0 or less, hence the lower bound of 1.
    font.setPixelSize(qMax(1, int(usableFontSize(fontSize, 300))));
    painter->setFont(font);
    const QFontMetricsF fm(font, painter->device());
    const double ls = fm.lineSpacing();
    // Five line heights go to the heading: title, place, two for the name, kart. With a height of
    // 10000 and a line spacing of 400, 25 lines leave 20 rows.
    rowsPerSheet = int(R.height() / ls) - 5;
    painter->setBrush(Qt::NoBrush);
    const QPen pen(Qt::black, 30, Qt::SolidLine);
    painter->setPen(pen);

    // Title line.
    QFont bold = font;
    bold.setBold(true);
    painter->setFont(bold);
    const QRectF titleRect(R.left(), R.top(), R.width(), ls);
    painter->drawText(titleRect, Qt::AlignLeft, runName);
    const QString sortText = jobData.value(QStringLiteral("sortType")).toInt(0) != 0 ? QObject::tr("по позиции на финише")
                                                                                    : QObject::tr("по лучшему кругу");
    painter->drawText(titleRect, Qt::AlignRight,
                      QObject::tr("Старт заезда: ") + startText + QStringLiteral("     ") + QObject::tr("Сортировка ")
                          + sortText);
    painter->setFont(font);

    const double wP = fm.horizontalAdvance(QObject::tr(" Отстав. "));
    const double wC = (R.width() - wP) / columns;
    const QJsonArray results = jobData.value(QStringLiteral("runResults")).toArray();
    auto columnX = [&](int i) { return R.left() + wP + i * wC; };
    // Index i counts columns on this sheet; past the last result it yields an empty object.
    auto competitor = [&](int i) -> QJsonObject {
        const int idx = firstCompetitor + i;
        return idx < results.size() ? results.at(idx).toObject() : QJsonObject();
    };
    auto hasCompetitor = [&](int i) { return !designMode && firstCompetitor + i < results.size(); };

    // Place row.
    double y = R.top() + ls;
    painter->drawLine(QPointF(R.left(), y), QPointF(R.right(), y));
    painter->drawText(QRectF(R.left(), y, wP, ls), Qt::AlignCenter, tr("Место"));
    // Places count on across groups: with 8 columns the second group starts at 9.
    for (int i = 0; i < columns; ++i)
        painter->drawText(QRectF(columnX(i), y, wC, ls), Qt::AlignCenter, QString::asprintf("%d", firstCompetitor + i + 1));

    // Name row.
    y = R.top() + 2 * ls;
    painter->drawLine(QPointF(R.left(), y), QPointF(R.right(), y));
    painter->drawLine(QPointF(R.left(), y + 2 * ls), QPointF(R.right(), y + 2 * ls));
    painter->drawText(QRectF(R.left(), y, wP, ls), Qt::AlignCenter, QObject::tr("Имя"));
    for (int i = 0; i < columns; ++i) {
        QString name;
        if (designMode)
            name = QString::asprintf(qPrintable(tr("Имя и Фамилия")), i + 1);
        else if (hasCompetitor(i))
            name = competitor(i).value(QStringLiteral("name")).toString().remove(QChar(0));
        if (!name.isEmpty())
            drawName(painter, font, name, QRectF(columnX(i), y, wC, 2 * ls), ls);
    }

    // Kart row.
    y = R.top() + 4 * ls;
    painter->drawText(QRectF(R.left(), y, wP, ls), Qt::AlignCenter, tr("Номер"));
    for (int i = 0; i < columns; ++i) {
        QString kart;
        if (designMode)
            kart = QString::asprintf("%d", i + 1);
        else if (hasCompetitor(i))
            kart = competitor(i).value(QStringLiteral("carModel")).toString() + QStringLiteral(" ")
                + competitor(i).value(QStringLiteral("num")).toString();
        painter->drawText(QRectF(columnX(i), y, wC, ls), Qt::AlignCenter, fm.elidedText(kart, Qt::ElideRight, wC));
    }
    const double yT = R.top() + 5 * ls;
    painter->drawLine(QPointF(R.left(), yT), QPointF(R.right(), yT));

    // Lap rows; at least the gap and the average row, and one lap row to move on.
    const int rows = rowsPerSheet;
    const int k0 = firstRow;
    // The table stops two rows after maxLapsCount or when the sheet is full. On a first sheet of
    // 20 rows, 12 laps give rowsEnd 14, gap row 12 and average row 13; 30 laps give rowsEnd 20, so
    // laps 1 to 18 stand above those two rows.
    int rowsEnd = k0 + rows;
    int maxLaps = jobData.value(QStringLiteral("maxLapsCount")).toInt(0);
    if (!designMode)
        rowsEnd = qMin(maxLaps + 2, rowsEnd);
    const int gapRow = rowsEnd - 2;
    const int avgRow = rowsEnd - 1;
    double yE = yT;
    for (int k = k0; k < rowsEnd; ++k) {
        // Rows are placed relative to k0, so a continued table begins at the top again while its
        // lap numbers go on.
        const double ry = yT + (k - k0) * ls;
        const QRectF first(R.left() + 100, ry, wP - 200, ls);
        if (k < gapRow)
            painter->drawText(first, Qt::AlignRight | Qt::AlignVCenter, QString::asprintf("%d", k + 1));
        else if (k == gapRow)
            painter->drawText(first, Qt::AlignRight | Qt::AlignVCenter, QObject::tr("Отстав."));
        else
            painter->drawText(first, Qt::AlignRight | Qt::AlignVCenter, QObject::tr("Средн."));
        for (int i = 0; i < columns; ++i) {
            const QRectF cell(columnX(i), ry, wC, ls);
            const QRectF inner = cell.adjusted(100, 0, -100, 0);
            QString text;
            if (designMode) {
                text = QStringLiteral("1:45.321");
            } else if (hasCompetitor(i)) {
                const QJsonObject c = competitor(i);
                const QJsonArray laps = c.value(QStringLiteral("lapsList")).toArray();
                const int best = c.value(QStringLiteral("bestLapTime")).toInt(0);
                maxLaps = qMax(maxLaps, int(laps.size()));
                // The limit at gapRow keeps the last two rows free when the competitor has more
                // laps than fit; a shorter lap list leaves its cells blank.
                if (k < laps.size() && k < gapRow) {
                    const QJsonObject lap = laps.at(k).toObject();
                    const int lapTime = lap.value(QStringLiteral("lapTime")).toInt(0);
                    const int flags = lap.value(QStringLiteral("lapFlags")).toInt(0);
                    text = formatTime(lapTime);
                    // The background is drawn before the time, and the save and restore keep its
                    // pen and brush away from the text.
                    painter->save();
                    // The first match wins: either bit of 0x820 hatches the cell, then 0x02 fills
                    // it, and only a lap without these flags can get the thick frame of the best
                    // time.
                    if (flags & 0x820) {
                        painter->setPen(Qt::NoPen);
                        painter->setBrush(QBrush(Qt::lightGray, Qt::BDiagPattern));
                        painter->drawRect(cell);
                    } else if (flags & 0x02) {
                        painter->setBrush(QBrush(Qt::lightGray));
                        painter->drawRect(cell);
                    } else if (best != 0 && best == lapTime) {
                        // A best time of 0 means none is given and would otherwise match laps
                        // without a time.
                        painter->setBrush(QBrush(Qt::lightGray));
                        painter->setPen(QPen(Qt::black, 75, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
                        painter->drawRect(cell);
                    }
                    painter->restore();
                } else if (k == gapRow) {
                    text = formatGap(c.value(QStringLiteral("diff")).toInt(0));
                } else if (k == avgRow) {
                    text = formatTime(c.value(QStringLiteral("avgLapTime")).toInt(0));
                }
            }
            painter->drawText(inner, Qt::AlignRight | Qt::AlignVCenter, text);
        }
        painter->drawLine(QPointF(R.left(), ry + ls), QPointF(R.right(), ry + ls));
        // The vertical lines end here and the comments begin here, so both wait for the loop to
        // finish.
        yE = ry + ls;
    }

    // Continuation.
    if (maxLaps < rowsEnd) {
        // The next group starts again at the first lap: with 8 columns and 20 results, the groups
        // start at indexes 0, 8 and 16.
        if (firstCompetitor + columns < results.size()) {
            firstCompetitor += columns;
            firstRow = 0;
            hasMore = true;
        } else {
            // No group is left; if comments need a further sheet, its table opens at the gap row
            // instead of repeating the laps.
            firstRow = maxLaps;
        }
    } else {
        // Two of the rows were the gap and the average, so 20 rows move the start on by 18 laps:
        // the next sheet begins with lap 19.
        firstRow += rows - 2;
        hasMore = true;
    }

    painter->drawLine(QPointF(R.left(), R.top() + ls), QPointF(R.left(), yE));
    painter->drawLine(QPointF(R.left() + wP, R.top() + ls), QPointF(R.left() + wP, yE));
    for (int i = 0; i < columns; ++i)
        painter->drawLine(QPointF(columnX(i) + wC, R.top() + ls), QPointF(columnX(i) + wC, yE));

    // Comments once the table is done.
    if (!designMode && !hasMore) {
        const QJsonArray comments = jobData.value(QStringLiteral("runComments")).toArray();
        const QRect viewport = painter->viewport();
        int c = nextComment;
        for (; c < comments.size(); ++c) {
            const QJsonObject comment = comments.at(c).toObject();
            // commentTime is read as seconds, while runStartTs above is in milliseconds.
            const QString text =
                QDateTime::fromSecsSinceEpoch(qint64(comment.value(QStringLiteral("commentTime")).toDouble(0)))
                    .toString(QStringLiteral("hh:mm:ss "))
                + comment.value(QStringLiteral("commentText")).toString();
            // Measures the wrapped height first, so that a comment is drawn whole or left for the
            // next sheet.
            QRectF box = painter->boundingRect(QRectF(R.left(), yE, R.width(), viewport.height()),
                                               Qt::TextWordWrap, text);
            box.moveTopLeft(QPointF(R.left(), yE));
            if (box.bottom() > R.bottom()) {
                hasMore = true;
                break;
            }
            painter->drawText(QRectF(R.left(), yE, R.width(), box.height()), Qt::TextWordWrap, text);
            yE += box.height();
        }
        // The first comment not drawn, or the number of comments when all are out.
        nextComment = c;
    }
    painter->restore();

    // A sheet that shows nothing new would repeat without end (a comment taller than the element).
    if (hasMore && firstCompetitor == startCompetitor && firstRow == startRow && nextComment == startComment) {
        qCWarning(lcRental) << "rental results: nothing more fits on a sheet; the printout ends here";
        hasMore = false;
    }
    sheetStates[sheetIndex].more = hasMore;
    // Records the next sheet's start, replacing an older entry when this sheet is painted again.
    if (sheetIndex + 1 >= sheetStates.size() && hasMore)
        sheetStates.append({firstCompetitor, firstRow, nextComment, false});
    else if (hasMore)
        sheetStates[sheetIndex + 1] = {firstCompetitor, firstRow, nextComment, false};
    AbstractPrintElement::paint(painter, option, widget);
}
