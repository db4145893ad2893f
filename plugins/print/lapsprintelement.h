#ifndef LAPSPRINTELEMENT_H
#define LAPSPRINTELEMENT_H

#include "abstractprintelement.h"

#include <QList>
#include <QVector>

struct LapsSheetState
{
    int competitor = -1;
    int lap = 0;
    int comment = 0;
    int startCompetitor = -1;
    bool more = false;
};

// Lap-by-lap listing: a block per competitor flowing down columns from left to right, then the
// run's comments. Prints job data only while standalone is set (by itself on another template
// page, or for one paint call from the sport results element above it).
class LapsPrintElement : public AbstractPrintElement
{
public:
    LapsPrintElement();

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget = nullptr) override;
    void edit(QWidget *parent) override;
    QJsonObject toJson(QSettings *settings, int index) override;
    void fromJson(const QJsonObject &json) override;

    static constexpr int maxSectors = 8;

    int sectorsCount = 3;
    QString fontName = QStringLiteral("Tahoma");
    double fontSize = 330;
    bool standalone = false;
    bool splitLapsToPages = false;
    int nextCompetitor = -1;
    int nextLap = 0;
    int nextComment = 0;
    QList<LapsSheetState> sheetStates;

private:
    static void sectionGrid(QPainter *painter, const QRectF &s, const QVector<double> &widths,
                            const QVector<double> &heights = {});
};

#endif // LAPSPRINTELEMENT_H
