#ifndef PRINTENGINE_H
#define PRINTENGINE_H

#include <QJsonObject>
#include <QObject>
#include <QPainter>

#include <memory>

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
    // The same a sheet at a time: beginSheets, then renderNextSheet until it returns false.
    void beginSheets(QPrinter *printer, QPainter *painter, const QJsonObject &jsonData);
    bool renderNextSheet();

    // A job in slices, so the window is served between them: beginPrint loads the template and
    // opens the printer or file (returns why it cannot print; empty when it began), renderSlice
    // renders sheets for about budgetMs, at least one (a negative budget: all) and returns true
    // once every sheet is rendered, endPrint closes the job and returns why not everything went
    // out. makePrint is the three in one go.
    QString beginPrint(const QJsonObject &jsonData, const QString &org, const QString &app);
    bool renderSlice(int budgetMs);
    QString endPrint();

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

    // Where the sheets stand: the template page and its sheet to render next.
    struct SheetCursor
    {
        QPrinter *printer = nullptr;
        QPainter *painter = nullptr;
        int page = 0;
        int sheet = 0;
        int sheets = 0;
        double resultsTop = 0;
        bool done = true;
    };
    SheetCursor cursor;

    // The job's own printer and painter (the painter ends before the printer goes).
    std::unique_ptr<QPrinter> jobPrinter;
    QPainter jobPainter;
    bool jobToPdf = false;
};

#endif // PRINTENGINE_H
