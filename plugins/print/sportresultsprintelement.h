#ifndef SPORTRESULTSPRINTELEMENT_H
#define SPORTRESULTSPRINTELEMENT_H

#include "abstractprintelement.h"
#include "resultcolumn.h"

#include <QList>

class LapsPrintElement;
class QFont;

struct ResultsSheetState
{
    int startRow = 0;
    int commentStart = 0;
    bool moreAfter = false;
};

// The results table of a run with the template's columns; below it the laps element of the
// same page or the run's comments.
class SportResultsPrintElement : public AbstractPrintElement
{
public:
    SportResultsPrintElement();

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget = nullptr) override;
    void edit(QWidget *parent) override;
    QJsonObject toJson(QSettings *settings, int index) override;
    void fromJson(const QJsonObject &json) override;

    static QList<ResultColumn> defaultColumns();
    // A result field under a data reference, printed as the table prints it.
    static QString resolve(const QString &dataRef, const QJsonObject &result, int row);
    static QString designSample(const QString &dataRef, int row);
    // A JSON value as text: numbers in their shortest form, booleans true/false, nothing for null.
    static QString valueText(const QJsonValue &value);
    // Height of the header row: the tallest word-wrapped caption.
    static double headerHeight(QPainter *painter, const QList<ResultColumn> &columns);
    static void drawHeader(QPainter *painter, const QList<ResultColumn> &columns, double left, double top, double height);

    QList<ResultColumn> columns;
    bool skipLaps = false;
    QList<ResultsSheetState> sheetStates;
    QString runName;
    QString raceName;
    int rowsPerPage = 25;
    double fontSize = 350;
    QString fontName = QStringLiteral("Tahoma");
    int startRow = 0;
    int commentStart = 0;
    LapsPrintElement *lapsElement = nullptr;

private:
    // The page sheet on which the laps element first printed below the table (its own sheet 0).
    int lapsFirstSheet = -1;
};

#endif // SPORTRESULTSPRINTELEMENT_H
