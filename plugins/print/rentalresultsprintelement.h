#ifndef RENTALRESULTSPRINTELEMENT_H
#define RENTALRESULTSPRINTELEMENT_H

#include "abstractprintelement.h"

#include <QList>

struct RentalSheetState
{
    int firstCompetitor = 0;
    int firstRow = 0;
    int commentIndex = 0;
    bool more = false;
};

// The results of a rental run turned on their side: a column per competitor, a row per lap,
// then the gap and the average; the run's comments below.
class RentalResultsPrintElement : public AbstractPrintElement
{
    Q_OBJECT
public:
    RentalResultsPrintElement();

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget = nullptr) override;
    void edit(QWidget *parent) override;
    QJsonObject toJson(QSettings *settings, int index) override;
    void fromJson(const QJsonObject &json) override;

    int columnsCount = 10;
    QString fontName = QStringLiteral("Tahoma");
    double fontSize = 300;
    int rowsPerSheet = 25;
    int firstCompetitor = 0;
    int firstRow = 0;
    int nextComment = 0;
    QString runName;
    QString startText;
    QList<RentalSheetState> sheetStates;
};

#endif // RENTALRESULTSPRINTELEMENT_H
