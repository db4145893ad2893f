#ifndef QRPAINTERWIDGET_H
#define QRPAINTERWIDGET_H

#include <QJsonObject>
#include <QPointF>
#include <QString>
#include <QWidget>

class QPainter;

// A boarding ticket drawn on screen: title, time and date, the car model, the QR code and the
// racer's name. Also the one place that turns a text into QR modules for the desk.
class QRPainterWidget : public QWidget
{
    Q_OBJECT
public:
    enum class Ecc { Medium, High };

    explicit QRPainterWidget(QWidget *parent = nullptr);

    void setQrText(const QString &text);
    QString qrText() const { return m_qrText; }
    void setTicket(const QJsonObject &ticket);
    QJsonObject ticket() const { return m_ticket; }

    // Modules per side of the code of text; 0 when it cannot be encoded.
    static int qrSize(const QString &text, Ecc ecc);
    // Paints the dark modules of text's code, each a filled square of side module without an
    // outline, from topLeft; returns the number of modules per side (0: nothing painted).
    static int paintQr(QPainter *painter, const QString &text, Ecc ecc, const QPointF &topLeft, qreal module);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_qrText;
    QJsonObject m_ticket;
};

#endif // QRPAINTERWIDGET_H
