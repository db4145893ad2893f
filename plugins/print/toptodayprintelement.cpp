/*
 * Draws a ranking table on the first sheet: title, column headings, one row for each rank that
 * fits, and the track record in a closing row. recordsData selects both the title and the key
 * under which the job data holds the list. paint works from top to bottom, with E as the lower
 * edge of the rows drawn so far; the column lines and the frame come last because they need the
 * final E.
 */
#include "toptodayprintelement.h"

#include "printtoptodaysetupdialog.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QPainter>

TopTodayPrintElement::TopTodayPrintElement()
{
    itemType = QStringLiteral("top_today");
    empty = false;
}

QJsonObject TopTodayPrintElement::toJson(QSettings *settings, int index)
{
    itemJson.insert(QStringLiteral("fontName"), fontName);
    itemJson.insert(QStringLiteral("fontSize"), fontSize);
    itemJson.insert(QStringLiteral("recordsData"), recordsData);
    return AbstractPrintElement::toJson(settings, index);
}

// An absent recordsData means the day; absent font settings read as an empty name and 0 rather
// than as the member defaults.
void TopTodayPrintElement::fromJson(const QJsonObject &json)
{
    fontName = json.value(QStringLiteral("fontName")).toString();
    fontSize = json.value(QStringLiteral("fontSize")).toDouble(0);
    recordsData = json.value(QStringLiteral("recordsData")).toString(QStringLiteral("day"));
    AbstractPrintElement::fromJson(json);
}

void TopTodayPrintElement::edit(QWidget *parent)
{
    Q_UNUSED(parent)
    PrintTopTodaySetupDialog dialog;
    dialog.setFontName(fontName);
    dialog.setFontSize(fontSize);
    if (dialog.exec() != QDialog::Accepted)
        return;
    fontName = dialog.fontName();
    const double size = dialog.fontSize();
    // Only a size above 100 and below 30000 gets here; otherwise the former value stays.
    if (size > 100 && size < 30000)
        fontSize = size;
}

void TopTodayPrintElement::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    // The table is not continued, so a further sheet gets nothing from it, not even the base class
    // painting.
    if (sheetIndex != 0)
        return;
    const QRectF R = itemRect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(Qt::black, 30, Qt::SolidLine));
    painter->setBrush(Qt::NoBrush);

    QFont font(fontName);
    font.setPixelSize(qMax(1, int(usableFontSize(fontSize, 350))));
    QFont bold = font;
    bold.setWeight(75);
    const QFontMetricsF fb(bold, painter->device());
    const double hb = fb.height();
    // Sample texts in the bold font fix the first two columns, leaving room for ranks of three
    // digits and times with a one-digit hour; the name gets the rest of the width.
    const double wPlace = fb.horizontalAdvance(QStringLiteral(" 123"));
    const double wTime = fb.horizontalAdvance(QStringLiteral("0:00:00.000"));
    const double wName = R.width() - wPlace - wTime;

    painter->setFont(bold);
    QString title = QObject::tr("Лучшие результаты дня");
    if (recordsData == QLatin1String("week"))
        title = QObject::tr("Лучшие результаты недели");
    else if (recordsData == QLatin1String("month"))
        title = QObject::tr("Лучшие результаты месяца");
    painter->drawText(QRectF(R.left(), R.top(), R.width(), hb), Qt::AlignCenter, title);
    double y = R.top() + hb;
    painter->drawText(QRectF(R.left(), y, wPlace, hb), Qt::AlignCenter, QStringLiteral("#"));
    painter->drawText(QRectF(R.left() + wPlace, y, wTime, hb), Qt::AlignCenter, QObject::tr("Время"));
    painter->drawText(QRectF(R.left() + wPlace + wTime, y, wName, hb), Qt::AlignCenter, QObject::tr("Имя"));

    painter->setFont(font);
    const QFontMetricsF fn(font, painter->device());
    const double hn = fn.height();
    double E = R.top() + 2 * hb;
    painter->drawLine(QPointF(R.left(), E), QPointF(R.right(), E));

    // Any value other than week and month is treated as the day, here as in the title.
    QString listKey = QStringLiteral("topTodayList");
    if (recordsData == QLatin1String("week"))
        listKey = QStringLiteral("topWeekList");
    else if (recordsData == QLatin1String("month"))
        listKey = QStringLiteral("topMonthList");
    const QJsonArray list = jobData.value(listKey).toArray();

    // Three lines are kept for title, headings and record: a height of 10000 with hn at 400 gives
    // 25 - 3 = 22 rows. A result of 0 or less skips the loop.
    const int rowCount = int(R.height() / hn) - 3;
    for (int i = 0; i < rowCount; ++i) {
        y = E;
        QString name;
        QString time;
        // Ranks beyond the end of the list keep an empty name and time but still get their number
        // and line, so the table fills its item.
        if (designMode) {
            name = QStringLiteral("Name name");
            time = QStringLiteral("1:32.402");
        } else if (i < list.size()) {
            const QJsonObject entry = list.at(i).toObject();
            name = entry.value(QStringLiteral("name")).toString().remove(QChar(0));
            if (name.isEmpty())
                name = QStringLiteral(" ");
            // lapTime wins if the entry has it, even when bestLapTime is there as well; with
            // neither, formatTime gets 0.
            time = formatTime(entry.contains(QStringLiteral("lapTime")) ? entry.value(QStringLiteral("lapTime")).toInt(0)
                                                                         : entry.value(QStringLiteral("bestLapTime")).toInt(0));
        }
        painter->drawText(QRectF(R.left(), y, wPlace, hn).adjusted(100, 0, -100, 0), Qt::AlignRight | Qt::AlignVCenter,
                          QString::asprintf("%d", i + 1));
        painter->drawText(QRectF(R.left() + wPlace, y, wTime, hn).adjusted(100, 0, -100, 0),
                          Qt::AlignRight | Qt::AlignVCenter, time);
        const QRectF nameRect = QRectF(R.left() + wPlace + wTime, y, wName, hn).adjusted(100, 0, -100, 0);
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                          fn.elidedText(name, Qt::ElideRight, nameRect.width()));
        painter->drawLine(QPointF(R.left(), y + hn), QPointF(R.right(), y + hn));
        E = y + hn;
    }

    painter->setFont(bold);
    const QRectF record = QRectF(R.left(), E, R.width(), R.bottom() - E).adjusted(100, 0, -100, 0);
    painter->drawText(record, Qt::AlignLeft | Qt::AlignTop, QObject::tr("Рекорд трассы"));
    painter->drawText(record, Qt::AlignRight | Qt::AlignTop,
                      designMode ? QStringLiteral("1:30.212")
                                 : formatTime(jobData.value(QStringLiteral("absoluteTopResult")).toInt(0)));
    // The column lines start below the title and stop at E, so they do not cut through the record
    // texts.
    painter->drawLine(QPointF(R.left() + wPlace, R.top() + hb), QPointF(R.left() + wPlace, E));
    painter->drawLine(QPointF(R.left() + wPlace + wTime, R.top() + hb), QPointF(R.left() + wPlace + wTime, E));
    // The frame reaches one row below E, which takes in the record; the title stays outside.
    painter->drawRect(QRectF(QPointF(R.left(), R.top() + hb), QPointF(R.right(), E + hn)));
    painter->restore();
    AbstractPrintElement::paint(painter, option, widget);
}
