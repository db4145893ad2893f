/*
 * Draws a ticket from top to bottom on white, and turns text into QR modules through two static
 * functions that need no widget. Both go through one encoder wrapper, which changes an exception
 * of the QR library into a false result, so a text too long for a code gives 0 modules instead of
 * ending the program. The setters just store their data and ask for a repaint; sizes, positions
 * and the current time are worked out anew in paintEvent.
 */
#include "qrpainterwidget.h"

#include "fittedtext.h"

#include <QDateTime>
#include <QPainter>

#include <qrcodegen/qrcodegen.hpp>

#include <stdexcept>

namespace {

// On failure *out keeps what the caller put there, because the assignment runs only after
// encodeText has returned.
bool encode(const QString &text, QRPainterWidget::Ecc ecc, qrcodegen::QrCode *out)
{
    try {
        *out = qrcodegen::QrCode::encodeText(text.toUtf8().constData(), ecc == QRPainterWidget::Ecc::High
                                                                             ? qrcodegen::QrCode::Ecc::HIGH
                                                                             : qrcodegen::QrCode::Ecc::MEDIUM);
        return true;
    } catch (const std::exception &e) {
        qWarning("ticket desk: no QR code for a text of %d characters: %s", int(text.size()), e.what());
        return false;
    }
}

} // namespace

QRPainterWidget::QRPainterWidget(QWidget *parent)
    : QWidget(parent)
{
}

void QRPainterWidget::setQrText(const QString &text)
{
    m_qrText = text;
    update();
}

void QRPainterWidget::setTicket(const QJsonObject &ticket)
{
    m_ticket = ticket;
    update();
}

int QRPainterWidget::qrSize(const QString &text, Ecc ecc)
{
    // QrCode has no default constructor, so a small valid code fills the variable until encode
    // overwrites it.
    qrcodegen::QrCode code = qrcodegen::QrCode::encodeText("", qrcodegen::QrCode::Ecc::LOW);
    return encode(text, ecc, &code) ? code.getSize() : 0;
}

int QRPainterWidget::paintQr(QPainter *painter, const QString &text, Ecc ecc, const QPointF &topLeft, qreal module)
{
    qrcodegen::QrCode code = qrcodegen::QrCode::encodeText("", qrcodegen::QrCode::Ecc::LOW);
    if (!encode(text, ecc, &code))
        return 0;
    const int n = code.getSize();
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < n; ++column) {
            // getModule takes x before y, hence column first.
            if (code.getModule(column, row))
                painter->drawRect(QRectF(topLeft.x() + column * module, topLeft.y() + row * module, module, module));
        }
    }
    painter->restore();
    return n;
}

void QRPainterWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const int w = width();
    QFont font = painter.font();
    // setPixelSize needs a value above zero, which a width under 10 would not give.
    font.setPixelSize(qMax(1, w / 10));
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    const int h = painter.fontMetrics().height();
    qreal y = 0;
    auto box = [&](qreal top) { return QRectF(0, top, w, h); };
    const QString caption = m_ticket.value(QStringLiteral("ticketCaption")).toString();
    // Passed to the FittedText calls below: a width of 400 gives 10, and below 360 it stays at 8.
    const int legible = qMax(8, w / 40);
    if (!caption.isEmpty())
        y = FittedText::draw(&painter, box(y), Qt::AlignCenter, caption, legible) + 0.5 * h;
    y += FittedText::draw(&painter, box(y), Qt::AlignCenter, tr("Посадочный талон"), legible);
    const QDateTime now = QDateTime::currentDateTime();
    // Time and date share one line, so y moves on only after both are drawn.
    painter.drawText(box(y), Qt::AlignLeft | Qt::AlignVCenter, now.toString(QStringLiteral("hh:mm")));
    painter.drawText(box(y), Qt::AlignRight | Qt::AlignVCenter, now.toString(QStringLiteral("dd.MM.yyyy")));
    y += h;
    painter.drawText(box(y), Qt::AlignCenter, m_ticket.value(QStringLiteral("carModel")).toString());
    y += 1.5 * h;
    // The module count is needed before painting to get the module size: width 290 with 29 modules
    // gives 10. With 0 the block is skipped and the name moves up.
    const int n = qrSize(m_qrText, Ecc::Medium);
    if (n > 0) {
        const qreal module = qreal(w) / n;
        paintQr(&painter, m_qrText, Ecc::Medium, QPointF(0, y), module);
        y += n * module;
    }
    y += 0.5 * h;
    const QString name = m_ticket.value(QStringLiteral("lastName")).toString() + QLatin1Char(' ')
        + m_ticket.value(QStringLiteral("firstName")).toString();
    FittedText::draw(&painter, box(y), Qt::AlignCenter, name, legible);
}
