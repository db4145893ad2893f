#ifndef PRINTENGINE_H
#define PRINTENGINE_H

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>

class AbstractPrintElement;
class PrintRenderer;
class QPrinter;
class QSettings;

// Turns one print job into sheets on a printer or into a PDF file.
class PrintEngine : public QObject
{
    Q_OBJECT
public:
    explicit PrintEngine(QObject *parent = nullptr);
    ~PrintEngine() override;

    // The element class of a record's "itemType"; null for any other type.
    static AbstractPrintElement *createElement(const QString &itemType);
    // Elements of the settings' current group, in the order of their numbers.
    void loadElements(QSettings *settings);

    // Gives every element of every page the job and leaves design mode.
    void attachJob(const QJsonObject &jsonData);
    // Renders every template page onto a painter that is active on printer; returns the sheet count.
    int renderAll(QPrinter *printer, QPainter *painter, const QJsonObject &jsonData);

    // The printer a job goes to; empty name with ok false means the job prints nowhere.
    static QString choosePrinter(const QString &templateName, const QString &selectedPrinterName, bool *ok);

    PrintRenderer *renderer;

public Q_SLOTS:
    void loadTemplate(QSettings *settings, QString nm);
    // Returns why nothing or not everything was printed, in the operator's words; empty when the
    // sheets or the file went out.
    QString makePrint(QJsonObject jsonData, QString org, QString app);

private:
    void linkLaps(int page, double resultsTop);
    int renderPage(QPrinter *printer, QPainter *painter, int page, bool firstSheetStarted);
    void serveEventsBetweenSheets();

    QElapsedTimer sinceEventsServed;
};

#endif // PRINTENGINE_H
