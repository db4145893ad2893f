/*
 * Builds what the customer gets on paper, by two routes. The safety form and the tickets of queued
 * racers become JSON parameters for templates and go out as requests, through a worker or the desk
 * bus, while the tickets of a registration are painted here with QPainter on a receipt printer.
 * print picks the ticket route by the record's ticketSrc, which runItemTicket sets to runQueue.
 * Text for the templates is HTML-escaped exactly once: safetyParams escapes the names itself,
 * whereas runItemTicket leaves its values raw for print to escape.
 */
#include "deskticketprinter.h"

#include "checkinitem.h"
#include "desktr.h"
#include "fittedtext.h"
#include "qrpainterwidget.h"
#include "ticketprintpreprocessor.h"
#include "vexoplugininterface.h"

#include <QDate>
#include <QDateTime>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

// Already markup, so it goes into the parameters unescaped; escaping it would print the entities
// as text.
const QString noKids = QStringLiteral("&nbsp;&nbsp;&nbsp;");
const QString ticketQrPattern = QStringLiteral("?p=%1");

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
}

// The print plug-in's templates are rich text: a name must not become markup.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// The separator is added around empty parts too: surname A and first name B with no patronymic
// give A, a space, B and a trailing space.
QString fullName(const CheckInItem *r, const QString &separator)
{
    return escaped(r->lastName) + separator + escaped(r->firstName) + separator + escaped(r->midName);
}

// Lays the ticket out from the top down with y as the running offset. Sizes derive from the page
// width, so the layout follows the printer's resolution: at 576 pixels the large font is 57, the
// small one 28 and the legible limit 14. Font, pen and brush are set on each call because
// QPainter::begin resets them.
void paintBoardingTicket(QPainter *painter, int pageWidth, const QJsonObject &record, const QString &pin)
{
    const qreal w = pageWidth;
    QFont large = painter->font();
    large.setPixelSize(qMax(1, pageWidth / 10));
    QFont small = large;
    small.setPixelSize(qMax(1, int(large.pixelSize() * 0.5)));
    painter->setFont(large);
    painter->setPen(Qt::black);
    painter->setBrush(Qt::black);
    qreal h = painter->fontMetrics().height();
    qreal y = 0;
    QRectF box(0.05 * w, y, 0.9 * w, h);
    int align = Qt::AlignCenter;
    // A receipt printer's paper is narrow: below this size the text no longer reads.
    const int legible = qMax(8, pageWidth / 40);
    // Returns the height drawn, more than the line's where a long text had to wrap.
    auto draw = [&](const QString &text) {
        // box and align are captured by reference, so reassigning them further down changes the
        // column and alignment of later calls. y is only read here: the caller has to advance it
        // by the returned height.
        box.moveTop(y);
        return FittedText::draw(painter, box, align, text, legible);
    };

    const QString caption = record.value(QStringLiteral("ticketCaption")).toString();
    if (!caption.isEmpty())
        y = draw(caption);
    y += draw(deskTr("Посадочный талон"));
    y += h;
    // The scale is 0.375 of the page width divided by qrSize, so it shrinks as the code gets
    // larger: at 576 pixels a qrSize of 27 gives 216 / 27 = 8. Both calls need the same text and
    // level for this to hold, and qMax prevents a division by zero.
    QRPainterWidget::paintQr(painter, ticketQrPattern.arg(pin), QRPainterWidget::Ecc::High, QPointF(0.5 * w, y),
                             0.5 * 0.75 * w / qMax(1, QRPainterWidget::qrSize(ticketQrPattern.arg(pin),
                                                                                QRPainterWidget::Ecc::High)));
    y += h;
    painter->setFont(small);
    // Measured again after the font change; the spacing below would otherwise keep the large line
    // height.
    h = painter->fontMetrics().height();
    box = QRectF(0.05 * w, y, 0.45 * w, h);
    align = Qt::AlignLeft | Qt::AlignVCenter;
    y += draw(record.value(QStringLiteral("carModel")).toString()) + h;
    y += draw(record.value(QStringLiteral("lastName")).toString());
    y += draw(record.value(QStringLiteral("firstName")).toString()) + 3 * h;
    box = QRectF(0.05 * w, y, 0.9 * w, h);
    align = Qt::AlignCenter;
    draw(deskTr("ПИН: %1").arg(pin));
    y += 2 * h;
    draw(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm    dd.MM.yyyy")));
    y += h;
    draw(QStringLiteral(" "));
}

} // namespace

QJsonObject DeskTicketPrinter::safetyParams(const CheckInItem *record)
{
    QJsonObject params{{"MAINNAME", ""}, {"KIDSLIST", noKids}, {"CURRENTDATE", today()}};
    if (!record)
        return params;
    params.insert(QStringLiteral("MAINNAME"), fullName(record, QStringLiteral(" ")));
    // Without kids the placeholder set above stays; otherwise insert replaces it.
    if (!record->subItems.isEmpty()) {
        QStringList kids;
        for (const CheckInItem *kid : qAsConst(record->subItems))
            kids.append(fullName(kid, QStringLiteral(" ")));
        params.insert(QStringLiteral("KIDSLIST"), kids.join(QStringLiteral(", ")));
    }
    return params;
}

void DeskTicketPrinter::printSafety(const QJsonObject &params, VexoPluginInterface *plugin)
{
    auto *worker = new TicketDesk::PrintPreprocessor;
    if (plugin)
        QObject::connect(worker, &TicketDesk::PrintPreprocessor::printRun, plugin, &VexoPluginInterface::pluginSignal);
    // Nothing here keeps the worker, so it deletes itself once its thread has finished. Both
    // connections are made before the start, so that none of its signals is missed.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->setTemplateName(QStringLiteral("safety"));
    worker->setPrintParams(params);
    worker->startProcessing();
}

QJsonObject DeskTicketPrinter::runItemTicket(const QJsonObject &competitor, const QString &runName)
{
    // Only the first PIN goes on the ticket. It is read through QVariant because
    // QJsonValue::toString gives an empty string for a PIN held as a number.
    const QJsonArray pins = competitor.value(QStringLiteral("pinCodes")).toArray();
    return {{"ticketSrc", "runQueue"},
            {"PRINTDATE", today()},
            {"RUNNAME", runName},
            {"CLIENTNAME", competitor.value(QStringLiteral("name")).toString()},
            {"SALESITEM", competitor.value(QStringLiteral("salesItem")).toString()},
            {"PINCODE", pins.isEmpty() ? QString() : pins.first().toVariant().toString()}};
}

void DeskTicketPrinter::print(const QJsonObject &json, const QString &caption, VexoPluginInterface *plugin)
{
    if (json.value(QStringLiteral("ticketSrc")).toString() == QLatin1String("runQueue")) {
        if (!plugin)
            return;
        QJsonObject params;
        // Escapes strings in a copy; values of other JSON types pass unchanged.
        for (auto it = json.constBegin(); it != json.constEnd(); ++it)
            params.insert(it.key(), it.value().isString() ? QJsonValue(escaped(it.value().toString())) : it.value());
        m_bus->deskSend(QStringLiteral("print_document"), {{"printParams", params}, {"templateName", "pos_ticket"}});
        return;
    }

    QJsonObject record = json;
    record.insert(QStringLiteral("ticketCaption"), caption);
    QString printerName;
    // The first printer whose name contains POS is taken; the match is case-sensitive.
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    for (const QString &name : printers) {
        if (name.contains(QLatin1String("POS"))) {
            printerName = name;
            break;
        }
    }
    if (printerName.isEmpty()) {
        m_bus->deskWarn(deskTr("Не найден принтер чеков"));
        return;
    }
    QPrinter printer(QPrinterInfo::printerInfo(printerName), QPrinter::HighResolution);
    const int width = printer.pageRect(QPrinter::DevicePixel).toRect().width();
    const QJsonArray pins = record.value(QStringLiteral("pinCodes")).toArray();
    // A missing runCount reads as 0, and then no ticket is printed.
    const int count = record.value(QStringLiteral("runCount")).toInt(0);
    QPainter painter;
    // Ticket i carries PIN i. With a runCount of 3 and two PINs the third ticket is still printed,
    // with an empty code. If begin fails at the third ticket, the first two have already been
    // sent.
    for (int i = 0; i < count; ++i) {
        // One job per ticket: the receipt printer cuts after each job.
        if (!painter.begin(&printer)) {
            m_bus->deskError(deskTr("Принтер чеков %1 не начал печать").arg(printerName));
            return;
        }
        const QString pin = i < pins.size() ? pins.at(i).toVariant().toString() : QString();
        paintBoardingTicket(&painter, width, record, pin);
        painter.end();
    }
}
