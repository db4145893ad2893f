/*
 * Paints the lap listing one sheet per paint call and keeps the reading position between calls. A
 * sheet starts from the competitor, lap and comment saved for it in sheetStates, fills columns
 * with competitor blocks and adds the run's comments once the competitors are done. It leaves the
 * next start in nextCompetitor, nextLap and nextComment, and hasMore tells that another sheet is
 * needed. Sheet 0 resets this state, so a first pass must go through the sheets in rising order; a
 * recorded sheet can then be painted again from the same start.
 */
#include "lapsprintelement.h"

#include "printlapssetupdialog.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QPainter>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcLaps, "lapvane.print.laps")

LapsPrintElement::LapsPrintElement()
{
    itemType = QStringLiteral("laps");
    empty = false;
}

QJsonObject LapsPrintElement::toJson(QSettings *settings, int index)
{
    itemJson.insert(QStringLiteral("sectorsCount"), sectorsCount);
    itemJson.insert(QStringLiteral("fontName"), fontName);
    itemJson.insert(QStringLiteral("fontSize"), fontSize);
    return AbstractPrintElement::toJson(settings, index);
}

void LapsPrintElement::fromJson(const QJsonObject &json)
{
    // A missing sectorsCount becomes 0, not the class default of 3, so such a list prints without
    // sector columns.
    sectorsCount = json.value(QStringLiteral("sectorsCount")).toInt(0);
    fontName = json.value(QStringLiteral("fontName")).toString();
    fontSize = json.value(QStringLiteral("fontSize")).toDouble(0);
    AbstractPrintElement::fromJson(json);
}

void LapsPrintElement::edit(QWidget *parent)
{
    Q_UNUSED(parent)
    PrintLapsSetupDialog dialog;
    dialog.setFontName(fontName);
    dialog.setFontSize(fontSize);
    dialog.setSectorsCount(sectorsCount);
    if (dialog.exec() != QDialog::Accepted)
        return;
    fontName = dialog.fontName();
    sectorsCount = dialog.sectorsCount();
    const double size = dialog.fontSize();
    // A size outside 100 to just under 30000 is dropped and the old one stays, while the font name
    // and sector count are still taken: entering 50 keeps 330.
    if (size >= 100 && size < 30000)
        fontSize = size;
}

// Draws the left edge, the right edge of each column and the bottom line of a run of rows; paint
// draws the row tops itself. heights gives the length of each column's line from the top of s, and
// a column without an entry runs down to s.bottom(), so an empty list gives a full grid.
void LapsPrintElement::sectionGrid(QPainter *painter, const QRectF &s, const QVector<double> &widths,
                                   const QVector<double> &heights)
{
    painter->drawLine(QPointF(s.left(), s.top()), QPointF(s.left(), s.bottom()));
    double x = s.left();
    for (int j = 0; j < widths.size(); ++j) {
        x += widths.at(j);
        const double bottom = j < heights.size() ? s.top() + heights.at(j) : s.bottom();
        painter->drawLine(QPointF(x, s.top()), QPointF(x, bottom));
    }
    painter->drawLine(QPointF(s.left(), s.bottom()), QPointF(s.right(), s.bottom()));
}

void LapsPrintElement::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    hasMore = false;
    // In a job the element draws nothing unless standalone is set. hasMore is cleared before this
    // return, so a silent element asks for no further sheet.
    if (!designMode && !standalone)
        return;
    if (sheetIndex == 0) {
        sheetStates.clear();
        nextCompetitor = -1;
        nextLap = 0;
        nextComment = 0;
    }
    if (sheetIndex < sheetStates.size()) {
        const LapsSheetState &s = sheetStates.at(sheetIndex);
        nextCompetitor = s.competitor;
        nextLap = s.lap;
        nextComment = s.comment;
        hasMore = s.more;
    } else {
        // Records where this sheet starts. startCompetitor gets the same value as competitor and
        // is what the split test below compares with; on sheet 0 both are -1, as nothing has been
        // listed yet. If a sheet index is skipped, the gap is filled with the same start position.
        while (sheetStates.size() <= sheetIndex)
            sheetStates.append({nextCompetitor, nextLap, nextComment, nextCompetitor, false});
    }
    hasMore = false;
    const LapsSheetState entry = sheetStates.at(sheetIndex);

    const QRectF R = itemRect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The clip is 100 units wider than the element so that the 30-wide border lines, which
    // straddle its edge, are not cut.
    painter->setClipRect(R.adjusted(-100, -100, 100, 100));

    const QJsonArray competitors = jobData.value(QStringLiteral("runResults")).toArray();
    const int n = designMode ? 20 : competitors.size();
    // The start value -1 is read as competitor 0. The design view lists its sample rows from the
    // top, whatever position is stored.
    const int start = (designMode || nextCompetitor < 0) ? 0 : nextCompetitor;

    QFont font(fontName);
    // setPixelSize needs a value above zero, hence the lower bound of 1.
    font.setPixelSize(qMax(1, int(usableFontSize(fontSize, 330))));
    QFont bold = font;
    bold.setWeight(75);
    painter->setFont(font);
    const QFontMetricsF fm(font, painter->device());
    const double h = int(fm.height());
    const int sectors = qBound(0, sectorsCount, maxSectors);
    // The 200 added to a text width covers the 100 of padding that the cells take off on either
    // side.
    const double wN = fm.horizontalAdvance(QStringLiteral("000")) + 200;
    double wT = fm.horizontalAdvance(formatTime(68345)) + 200;
    QVector<double> wS;
    for (int i = 0; i < sectors; ++i)
        wS.append(i < 5 ? fm.horizontalAdvance(formatTime(60000)) + 200 : 200);
    double B = wN + wT;
    for (double w : wS)
        B += w;
    // Without sectors the block has a fixed width of 5000, and the time column takes what the
    // number column leaves.
    if (sectors == 0) {
        B = 5000;
        wT = 5000 - wN;
    }
    QVector<double> widths{wN, wT};
    widths += wS;

    painter->setPen(QPen(Qt::black, 30, Qt::SolidLine));
    painter->setBrush(Qt::NoBrush);
    const QJsonObject additional = jobData.value(QStringLiteral("additionalData")).toObject();
    const QJsonObject pilots = additional.value(QStringLiteral("pilotsMap")).toObject();
    const QJsonObject teams = additional.value(QStringLiteral("teamsMap")).toObject();
    const bool split = jobData.value(QStringLiteral("splitLapsToPages")).toBool(false) || splitLapsToPages;

    double x = R.left();
    double y = R.top();
    bool sheetFull = false;
    bool drewSomething = false;
    int c = start;
    for (; c < n; ++c) {
        // With splitting on, a sheet lists just the competitor it started with. Sheet 0 starts
        // with -1, so it stops before competitor 0 and asks for another sheet; sheet 1 starts with
        // 0, lists that competitor and stops at 1. A competitor whose laps run over starts the
        // next sheet again and passes this test.
        if (split && c != entry.startCompetitor) {
            hasMore = true;
            break;
        }
        const QJsonObject C = designMode ? QJsonObject() : competitors.at(c).toObject();
        const QJsonArray laps = C.value(QStringLiteral("lapsList")).toArray();
        const int L = designMode ? 20 : laps.size();
        const int first = designMode ? 0 : nextLap;

        // A block needs its name, summary and heading rows plus at least one lap row. With h = 400
        // and the bottom at 20000 it may start at 18400, but any lower it moves to the next
        // column.
        if (y > R.bottom() - 4 * h) {
            x += B + 200;
            y = R.top();
        }
        // No column is left. c still points at this competitor and nextLap is unchanged, so the
        // next sheet begins with this block.
        if (x > R.right() - B)
            break;
        drewSomething = true;

        // Header: the team's, else the lap's pilot's, else the competitor's name.
        const QString idKey = QString::number(C.value(QStringLiteral("competitorId")).toInt(0));
        const bool isTeam = !designMode && teams.contains(idKey);
        QString pilotName;
        // The pilot is taken from the first lap listed in this block, not the first lap of the
        // run, so a block continued on a new sheet names the pilot at the point where it resumes.
        const int pilotId = first < laps.size() ? laps.at(first).toObject().value(QStringLiteral("pilotId")).toInt(-1) : -1;
        if (pilotId != -1)
            pilotName = pilots.value(QString::number(pilotId)).toString();
        QString name;
        if (designMode)
            name = QStringLiteral("Name");
        else if (isTeam)
            name = teams.value(idKey).toString();
        else if (!pilotName.isEmpty())
            name = pilotName;
        else
            name = C.value(QStringLiteral("name")).toString().remove(QChar(0));
        painter->setFont(bold);
        painter->drawText(QRectF(x, y, B, h), Qt::AlignLeft | Qt::TextSingleLine, QStringLiteral("%1. %2").arg(c + 1).arg(name));

        const QRectF second(x, y + h, B, h);
        painter->drawRect(second);
        QRectF I = second.adjusted(100, 0, -100, 0);
        if (isTeam && first == 0) {
            const QString avg = formatTime(C.value(QStringLiteral("firstIntervalAvgLapTime")).toInt(0));
            const QRectF br = painter->boundingRect(I, Qt::AlignRight | Qt::TextSingleLine, avg);
            const QRectF box(I.right() - br.width() - 200, I.top(), br.width() + 200, h);
            painter->drawText(box.adjusted(100, 0, -100, 0), Qt::AlignRight | Qt::TextSingleLine, avg);
            I.setRight(I.right() - box.width() - 200);
        }
        painter->drawText(I, Qt::AlignLeft | Qt::AlignVCenter,
                          designMode ? QStringLiteral("22К")
                                     : C.value(QStringLiteral("num")).toString() + QStringLiteral(" ") + pilotName);
        QVector<int> bestList;
        if (sectors > 0) {
            const QJsonObject bestSectors = C.value(QStringLiteral("bestSectors")).toObject();
            bestList = QVector<int>(bestSectors.size(), 0);
            int sum = 0;
            const QRegularExpression sKey(QStringLiteral("^S(\\d+)$"));
            // The index comes from the number in the key because QJsonObject iterates its keys in
            // string order, where S10 precedes S2. With three entries, S2 fills bestList[1], while
            // S5 is left out of both the list and the sum.
            for (auto it = bestSectors.begin(); it != bestSectors.end(); ++it) {
                const auto m = sKey.match(it.key());
                const int k = m.hasMatch() ? m.captured(1).toInt() : 0;
                // Keys outside S1 .. S<count> name no sector of this list.
                if (k < 1 || k > bestList.size())
                    continue;
                bestList[k - 1] = it.value().toInt(0);
                sum += it.value().toInt(0);
            }
            if (!isTeam) {
                const QString ideal = designMode ? QStringLiteral("1:32.234") : formatTime(sum);
                painter->drawText(I, Qt::AlignRight | Qt::AlignVCenter, fm.elidedText(ideal, Qt::ElideRight, I.width()));
            }
        }
        painter->setFont(font);

        // Column headings.
        double hx = x;
        const double hy = y + 2 * h;
        auto heading = [&](double w, const QString &text) {
            const QRectF cell(hx, hy, w, h);
            painter->drawRect(cell);
            painter->drawText(cell.adjusted(100, 0, -100, 0), Qt::AlignRight | Qt::AlignVCenter, text);
            hx += w;
        };
        heading(wN, QStringLiteral("#"));
        heading(wT, QObject::tr("Время"));
        for (int s = 0; s < sectors; ++s)
            heading(wS.at(s), QStringLiteral("S%1").arg(s + 1));
        const int best = C.value(QStringLiteral("bestLapTime")).toInt(0);

        y += 3 * h;
        // sTop is the top of the rows whose vertical lines are still to be drawn. It moves below
        // each merged row and back to the top of the element at a column change.
        double sTop = y;
        double cx = x;
        int i = first;
        for (; i < L; ++i) {
            const QJsonObject lap = designMode ? QJsonObject() : laps.at(i).toObject();
            const int flags = lap.value(QStringLiteral("lapFlags")).toInt(0);
            const double tr = cx + B;
            const QRectF numCell(cx, y, wN, h);
            // The filled cell also draws its own outline. Merged rows depend on it for their left
            // edge, since the grid drawn for the rows above them has its left line end at y.
            if (!designMode && (flags & 0xC2)) {
                painter->save();
                painter->setBrush(QBrush(Qt::lightGray));
                painter->drawRect(numCell);
                painter->restore();
            }
            painter->drawText(numCell.adjusted(100, 0, -100, 0),
                              designMode ? (Qt::AlignLeft | Qt::AlignVCenter) : (Qt::AlignRight | Qt::AlignVCenter),
                              designMode ? QString::number(i + 1) : QString::number(lap.value(QStringLiteral("lapNum")).toInt(0)));

            QRectF T = QRectF(cx + wN, y, wT, h).adjusted(100, 0, -100, 0);
            const int lapTime = lap.value(QStringLiteral("lapTime")).toInt(0);
            QString text = designMode ? QStringLiteral("1:43.212") : formatTime(lapTime);
            int align = Qt::AlignRight | Qt::AlignVCenter;
            bool boldRow = false;
            if (!designMode) {
                if (flags & 0x40) {
                    int pilot = lap.value(QStringLiteral("changingPilotId")).toInt(-1);
                    // A row with flag 0x40 names changingPilotId, or the lap's pilotId when that
                    // is missing or -1. If pilotsMap has no such pilot, the row keeps the lap time
                    // as its text.
                    if (pilot == -1)
                        pilot = lap.value(QStringLiteral("pilotId")).toInt(-1);
                    const QString key = QString::number(pilot);
                    if (pilots.contains(key)) {
                        text = pilots.value(key).toString();
                        align = Qt::AlignLeft | Qt::AlignVCenter;
                        boldRow = true;
                        painter->setFont(bold);
                        const QString avg = formatTime(lap.value(QStringLiteral("avgLapTime")).toInt(0));
                        const QRectF br = painter->boundingRect(T, Qt::AlignRight | Qt::TextSingleLine, avg);
                        // The average sits at the right edge of the whole block because this row
                        // has no sector cells. The name may run across the free columns and is
                        // elided before it reaches this box.
                        const QRectF box(cx + B - br.width() - 200, T.top(), br.width() + 200, h);
                        painter->drawText(box.adjusted(100, 0, -100, 0), Qt::AlignRight | Qt::AlignVCenter, avg);
                        T.setRight(cx + B - box.width() - 200);
                    }
                } else if (flags & 0x80) {
                    T.setRight(cx + B - 100);
                    text = QStringLiteral("PIT-STOP: ") + formatTime(lapTime);
                } else if ((flags & 0x02) || (lapTime != 0 && lapTime == best)) {
                    // lapTime must differ from 0 to count as the best, or laps without a time
                    // would be shaded whenever bestLapTime is missing and reads as 0.
                    painter->save();
                    painter->setBrush(QBrush(Qt::lightGray));
                    painter->drawRect(QRectF(cx + wN, y, wT, h));
                    painter->restore();
                }
            }
            const QFontMetricsF rowFm(boldRow ? bold : font, painter->device());
            painter->drawText(T, align | Qt::TextSingleLine, rowFm.elidedText(text, Qt::ElideRight, T.width()));
            painter->setFont(font);

            // Sector cells; a pit row is one merged cell, so they only print for plain laps.
            double sx = cx + wN + wT;
            const QJsonArray secs = lap.value(QStringLiteral("sectors")).toArray();
            if (designMode || !(flags & 0xC0)) {
                for (int s = 0; s < sectors; ++s) {
                    const QRectF cell(sx, y, wS.at(s), h);
                    const int value = s < secs.size() ? secs.at(s).toInt(0) : 0;
                    // Zero is excluded here as well: a missing sector value reads as 0, and so
                    // does an unset entry of bestList.
                    if (!designMode && ((flags & 0x02) || (value != 0 && s < bestList.size() && value == bestList.at(s)))) {
                        painter->save();
                        painter->setBrush(QBrush(Qt::lightGray));
                        painter->drawRect(cell);
                        painter->restore();
                    }
                    const QRectF inner = cell.adjusted(100, 0, -100, 0);
                    painter->drawText(inner, align | Qt::TextSingleLine,
                                      fm.elidedText(designMode ? QStringLiteral("43.221") : formatTime(value),
                                                    Qt::ElideRight, inner.width()));
                    sx += wS.at(s);
                }
            }
            const double yb = y + h;
            if (!designMode && (flags & 0xC0)) {
                // Closes the plain rows above a merged row. With three rows of 400 above it, d is
                // 1200: the inner column lines stop at 1200, while the line after the number
                // column and the right edge run on to 1600 and enclose the merged row.
                const double d = y - sTop;
                QVector<double> hs(widths.size(), d);
                hs[0] = d + h;
                hs[hs.size() - 1] = d + h;
                sectionGrid(painter, QRectF(cx, sTop, tr - cx, y - sTop), widths, hs);
                sTop = yb;
            }
            painter->drawLine(QPointF(cx, y), QPointF(tr, y));
            if (lap.value(QStringLiteral("lapType")).toArray().contains(QStringLiteral("REJECTED")))
                painter->drawLine(QPointF(cx + 100, yb - h / 2), QPointF(tr - 100, yb - h / 2));

            // The column is full when no further row fits below this one. Its grid is closed here,
            // and the laps go on at the top of the next column without a repeated name or heading.
            if (yb > R.bottom() - h) {
                sectionGrid(painter, QRectF(cx, sTop, tr - cx, yb - sTop), widths);
                x = tr + 200;
                if (x > R.right() - B) {
                    if (i + 1 < L) {
                        // The next sheet resumes at the lap after this one. c is not advanced, so
                        // the block header is printed again there for the same competitor.
                        nextLap = i + 1;
                        if (!designMode)
                            hasMore = true;
                        sheetFull = true;
                        break;
                    }
                    // The competitor ended with the last column: go on with the next one.
                    y = R.bottom();
                    // With y at the bottom the next block fails the four-row test and then the
                    // column test, and so lands on the next sheet. sTop = y skips the closing grid
                    // below, which has just been drawn.
                    sTop = y;
                    ++i;
                    break;
                }
                y = R.top();
                sTop = R.top();
                cx = x;
            } else {
                y = yb;
            }
        }
        if (sheetFull)
            break;
        nextLap = 0;
        if (sTop != y && i >= L)
            sectionGrid(painter, QRectF(cx, sTop, cx + B - cx, y - sTop), widths);
    }
    // c equals n once all competitors are listed; the next sheet then skips the loop and goes
    // straight to the comments.
    nextCompetitor = c;
    if (!designMode && c < n)
        hasMore = true;
    sheetStates[sheetIndex].more = hasMore;

    // Comments after the last competitor.
    bool commentsMoved = false;
    if (!designMode && c >= n) {
        const QJsonArray comments = jobData.value(QStringLiteral("runComments")).toArray();
        // With no more than a row left, y is put on the bottom edge. The first comment then fails
        // the fit test below, and the comments begin at the top of a new sheet.
        if (nextComment < comments.size() && y >= R.bottom() - h) {
            x = R.left();
            y = R.bottom();
        }
        const QRect viewport = painter->viewport();
        int k = nextComment;
        for (; k < comments.size(); ++k) {
            const QJsonObject comment = comments.at(k).toObject();
            const QString text =
                QDateTime::fromSecsSinceEpoch(qint64(comment.value(QStringLiteral("commentTime")).toDouble(0)))
                    .toString(QStringLiteral("hh:mm:ss "))
                + comment.value(QStringLiteral("commentText")).toString();
            // A comment is never broken across sheets: it is measured first, wrapped to the width
            // between x and the right edge, and waits for the next sheet if it would pass the
            // bottom.
            QRectF box = painter->boundingRect(QRectF(x, y, R.right() - x, viewport.height()), Qt::TextWordWrap, text);
            box.moveTopLeft(QPointF(x, y));
            if (box.bottom() > R.bottom()) {
                hasMore = true;
                break;
            }
            painter->drawText(QRectF(x, y, R.right() - x, box.height()), Qt::TextWordWrap, text);
            y += box.height();
            commentsMoved = true;
        }
        nextComment = k;
        sheetStates[sheetIndex].more = hasMore;
    }
    painter->restore();

    // A sheet on which nothing could be placed would repeat without end.
    const bool firstSplitSheet = split && entry.startCompetitor < 0;
    if (hasMore && !drewSomething && !commentsMoved && !firstSplitSheet) {
        qCWarning(lcLaps) << "laps: nothing fits on a sheet (element" << R.size() << "); the printout ends here";
        hasMore = false;
        sheetStates[sheetIndex].more = false;
    }
    AbstractPrintElement::paint(painter, option, widget);
}
