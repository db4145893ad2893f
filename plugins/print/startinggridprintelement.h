#ifndef STARTINGGRIDPRINTELEMENT_H
#define STARTINGGRIDPRINTELEMENT_H

#include "abstractprintelement.h"

// The starting grid drawn as a plan: rows of equal places, the pole on the left or right.
class StartingGridPrintElement : public AbstractPrintElement
{
public:
    StartingGridPrintElement();

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget = nullptr) override;
    void edit(QWidget *parent) override;
    QJsonObject toJson(QSettings *settings, int index) override;
    void fromJson(const QJsonObject &json) override;

    static QString weightText(double kg);
    static QString groupText(const QString &group, const QString &addGroup);

    QString fontName = QStringLiteral("Tahoma");
    double fontSize = 500;
    int inRowCount = 2;
    int polePosition = 0;
    bool printPilotNames = true;
};

#endif // STARTINGGRIDPRINTELEMENT_H
