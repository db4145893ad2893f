/*
 * Draws a starting grid as rows of equal boxes, each with the number and name above a shaded plate
 * that carries the place, extra weight and group. Settings come from the template through fromJson
 * or from the dialog in edit, and the job data may override two of them when paint runs. paint
 * picks the places for a sheet from sheetIndex alone, without relying on earlier sheets, and
 * reports through hasMore whether places are left.
 */
#include "startinggridprintelement.h"

#include "startinggridsetupdialog.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QPainter>
#include <QtMath>

Q_LOGGING_CATEGORY(lcGrid, "lapvane.print.grid")

StartingGridPrintElement::StartingGridPrintElement()
{
    itemType = QStringLiteral("starting_grid");
    empty = false;
    notRemovable = true;
}

QJsonObject StartingGridPrintElement::toJson(QSettings *settings, int index)
{
    itemJson.insert(QStringLiteral("inRowCount"), inRowCount);
    itemJson.insert(QStringLiteral("polePosition"), polePosition);
    itemJson.insert(QStringLiteral("fontName"), fontName);
    itemJson.insert(QStringLiteral("fontSize"), fontSize);
    itemJson.insert(QStringLiteral("printPilotNames"), printPilotNames);
    return AbstractPrintElement::toJson(settings, index);
}

// An absent fontName reads as an empty string, not as the Tahoma the member starts with; the other
// keys fall back to the same values as the member defaults.
void StartingGridPrintElement::fromJson(const QJsonObject &json)
{
    inRowCount = json.value(QStringLiteral("inRowCount")).toInt(2);
    polePosition = json.value(QStringLiteral("polePosition")).toInt(0);
    fontName = json.value(QStringLiteral("fontName")).toString();
    fontSize = json.value(QStringLiteral("fontSize")).toDouble(500);
    printPilotNames = json.value(QStringLiteral("printPilotNames")).toBool(true);
    AbstractPrintElement::fromJson(json);
}

void StartingGridPrintElement::edit(QWidget *parent)
{
    Q_UNUSED(parent)
    StartingGridSetupDialog dialog;
    dialog.setFontName(fontName);
    dialog.setFontSize(fontSize);
    dialog.setInRowCount(inRowCount);
    dialog.setPolePosition(polePosition);
    dialog.setPrintNames(printPilotNames);
    if (dialog.exec() != QDialog::Accepted)
        return;
    fontName = dialog.fontName();
    fontSize = dialog.fontSize();
    polePosition = dialog.polePosition();
    inRowCount = dialog.inRowCount();
    printPilotNames = dialog.printNames();
    update();
}

// Whole weights are shown without a decimal: 5 gives " +5 кг" and 2.5 gives " +2.5 кг". The
// leading space keeps the text off the plate's left edge.
QString StartingGridPrintElement::weightText(double kg)
{
    const QString number = qFloor(kg) != kg ? QString::asprintf(" +%0.1f ", kg) : QString::asprintf(" +%.0f ", kg);
    return number + QObject::tr("кг");
}

QString StartingGridPrintElement::groupText(const QString &group, const QString &addGroup)
{
    QString text = group;
    if (!addGroup.isEmpty())
        text += QStringLiteral("+") + addGroup;
    return text + QStringLiteral(" ");
}

void StartingGridPrintElement::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    const QRectF R = itemRect;
    if (jobData.contains(QStringLiteral("startingGridInRowCount")))
        inRowCount = jobData.value(QStringLiteral("startingGridInRowCount")).toInt(2);
    if (jobData.contains(QStringLiteral("polePosition")))
        polePosition = jobData.value(QStringLiteral("polePosition")).toInt(0);
    // Below one place per row the width would be divided by zero.
    const int perRow = qMax(1, inRowCount);

    const double size = usableFontSize(fontSize, 500);
    QFont font(fontName);
    font.setPixelSize(qMax(1, int(size)));
    const QFontMetricsF fm(font, painter->device());
    const double a = fm.boundingRect(QStringLiteral("A")).height();
    hasMore = false;
    painter->save();
    painter->setFont(font);

    // A box is four times the height of a capital A, cut to a whole number, and t is how many such
    // rows fit: a height of 20000 and a box of 1400 give 14.
    const double bh = double(int(4 * a));
    const int t = bh > 0 ? int(R.height() / bh) : 0;

    QJsonArray places = jobData.value(QStringLiteral("startingGrid")).toArray();
    // The preview ignores the job's list and fills exactly one sheet. Both %1 markers take the
    // same digit, so the numbers run 11, 22 up to 99, then 00.
    if (designMode) {
        places = QJsonArray();
        for (int j = 1; j <= t * perRow; ++j)
            places.append(QJsonObject{{QStringLiteral("num"), QStringLiteral("%1%1").arg(j % 10)},
                                      {QStringLiteral("name"), QObject::tr("Имя Фамилия")}});
    }
    const int v = places.size();
    // Full sheets hold perRow * t places. With 25 places, 2 per row and 10 rows, sheet 0 takes
    // indexes 0 to 19 and sheet 1 starts at 20.
    const int first = sheetIndex * perRow * t;
    int end = v;
    if (t < 1) {
        // Not even one row fits: a further sheet would show nothing new either.
        if (v > 0)
            qCWarning(lcGrid) << "starting grid: the element is lower than one place; the printout ends here";
        // An empty range with hasMore left false ends the printout instead of asking for sheets
        // without end.
        end = first;
    } else if ((v - first + perRow - 1) / perRow > t) {
        // The rows still needed are rounded up: 25 places at 2 per row need 13, more than 10, so
        // this sheet is filled and another follows.
        hasMore = true;
        end = first + perRow * t;
    }

    painter->save();
    painter->setPen(QPen(Qt::black, 30, Qt::SolidLine));
    // Each place gets an equal share of the width and its box 80 % of that; the rest is split
    // evenly to the left and right.
    const double sw = R.width() / perRow;
    const double bw = R.width() * 0.8 / perRow;
    for (int i = first; i < end && i < v; ++i) {
        const QJsonObject P = places.at(i).toObject();
        const int row = (i - first) / perRow;
        // first is a multiple of perRow, so i % perRow restarts at 0 on each row. With 2 per row
        // and a non-zero polePosition, index 0 goes to slot 1, on the right, and index 1 to slot
        // 0.
        const int slot = polePosition != 0 ? perRow - 1 - (i % perRow) : i % perRow;
        const QRectF box(R.left() + slot * sw + (sw - bw) / 2, R.top() + row * bh, bw, bh);
        const double mid = box.top() + box.height() / 2;

        const QRectF plate(box.left(), mid, box.width(), 1.2 * fm.height());
        // Both points have y 0, so the shading runs only sideways: a white middle for the gray
        // place number and gray ends for the white weight and group texts.
        QLinearGradient gradient(QPointF(box.left(), 0), QPointF(box.right(), 0));
        gradient.setColorAt(0, Qt::gray);
        gradient.setColorAt(0.3, Qt::gray);
        gradient.setColorAt(0.4, Qt::white);
        gradient.setColorAt(0.6, Qt::white);
        gradient.setColorAt(0.7, Qt::gray);
        gradient.setColorAt(1, Qt::gray);
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(gradient);
        painter->drawRect(plate);
        painter->restore();

        painter->setFont(font);
        painter->setPen(Qt::gray);
        painter->drawText(plate, Qt::AlignCenter, QStringLiteral("%1").arg(i + 1));
        painter->setPen(Qt::white);
        const double weight = P.value(QStringLiteral("addWeight")).toDouble(0);
        if (weight != 0)
            painter->drawText(plate, Qt::AlignLeft | Qt::AlignVCenter, weightText(weight));
        painter->drawText(plate, Qt::AlignRight | Qt::AlignVCenter,
                          groupText(P.value(QStringLiteral("groupName")).toString(),
                                    P.value(QStringLiteral("addGroup")).toString()));

        const QRectF upper(box.left(), box.top(), box.width(), mid - box.top());
        QFont numFont = font;
        numFont.setBold(true);
        numFont.setPixelSize(qMax(1, int(1.25 * size)));
        painter->setFont(numFont);
        painter->setPen(Qt::black);
        painter->drawText(upper, printPilotNames ? (Qt::AlignBottom | Qt::AlignLeft) : (Qt::AlignBottom | Qt::AlignHCenter),
                          P.value(QStringLiteral("num")).toString());
        if (printPilotNames) {
            painter->setFont(font);
            painter->drawText(upper, Qt::AlignBottom | Qt::AlignRight, P.value(QStringLiteral("name")).toString());
        }
    }
    painter->restore();
    painter->restore();
    AbstractPrintElement::paint(painter, option, widget);
}
