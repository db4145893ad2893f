#ifndef TOPTODAYPRINTELEMENT_H
#define TOPTODAYPRINTELEMENT_H

#include "abstractprintelement.h"

// Best laps of the day, the week or the month, with the track record below; first sheet only.
class TopTodayPrintElement : public AbstractPrintElement
{
public:
    TopTodayPrintElement();

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget = nullptr) override;
    void edit(QWidget *parent) override;
    QJsonObject toJson(QSettings *settings, int index) override;
    void fromJson(const QJsonObject &json) override;

    double fontSize = 350;
    QString fontName = QStringLiteral("Tahoma");
    QString recordsData = QStringLiteral("day");
};

#endif // TOPTODAYPRINTELEMENT_H
