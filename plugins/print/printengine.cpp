#include "printengine.h"

#include "abstractprintelement.h"
#include "customtableprintelement.h"
#include "rentalresultsprintelement.h"
#include "startinggridprintelement.h"
#include "toptodayprintelement.h"
#include "imageprintelement.h"
#include "lapsprintelement.h"
#include "sportresultsprintelement.h"
#include "tuneabletableprintelement.h"
#include "printrenderer.h"
#include "printtemplatestore.h"
#include "textprintelement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSettings>

Q_LOGGING_CATEGORY(lcPrintEngine, "lapvane.print.engine")

PrintEngine::PrintEngine(QObject *parent)
    : QObject(parent)
    , renderer(new PrintRenderer)
{
}

PrintEngine::~PrintEngine()
{
    delete renderer;
}

AbstractPrintElement *PrintEngine::createElement(const QString &itemType)
{
    if (itemType == QLatin1String("text"))
        return new TextPrintElement;
    if (itemType == QLatin1String("image"))
        return new ImagePrintElement;
    if (itemType == QLatin1String("results_rental"))
        return new RentalResultsPrintElement;
    if (itemType == QLatin1String("top_today"))
        return new TopTodayPrintElement;
    if (itemType == QLatin1String("custom_table"))
        return new CustomTablePrintElement;
    if (itemType == QLatin1String("starting_grid"))
        return new StartingGridPrintElement;
    if (itemType == QLatin1String("results_sport"))
        return new SportResultsPrintElement;
    if (itemType == QLatin1String("laps"))
        return new LapsPrintElement;
    if (itemType == QLatin1String("tuneable_table"))
        return new TuneableTablePrintElement;
    return nullptr;
}

void PrintEngine::loadElements(QSettings *settings)
{
    const QStringList keys = PrintTemplateStore::orderedKeys(*settings);
    for (const QString &key : keys) {
        const QByteArray bytes = settings->value(key).toString().toUtf8();
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        if (!doc.isObject())
            continue;
        const QJsonObject record = doc.object();
        const QString type = record.value(QStringLiteral("itemType")).toString();
        AbstractPrintElement *element = createElement(type);
        if (!element)
            continue;
        element->fromJson(record);
        renderer->addElement(element);
        if (type == QLatin1String("results_sport"))
            renderer->sportResultsElement = static_cast<SportResultsPrintElement *>(element);
        else if (type == QLatin1String("laps"))
            renderer->lapsElement = static_cast<LapsPrintElement *>(element);
        else if (type == QLatin1String("results_rental"))
            renderer->rentalResultsElement = element;
        else if (type == QLatin1String("top_today"))
            renderer->topTodayElement = element;
        else if (type == QLatin1String("starting_grid"))
            renderer->startingGridElement = element;
    }
}

void PrintEngine::loadTemplate(QSettings *settings, QString nm)
{
    renderer->clearTemplate();
    const QString name = PrintTemplateStore::effectiveTemplateName(*settings, nm);
    renderer->templateName = name;
    settings->beginGroup(name);
    renderer->setOrientation(settings->value(QString::fromLatin1(PrintTemplateStore::keyPageLayout), 0).toInt());
    if (settings->contains(QString::fromLatin1(PrintTemplateStore::keyCustomWidth)))
        renderer->setPageSize(
            QSizeF(settings->value(QString::fromLatin1(PrintTemplateStore::keyCustomWidth)).toDouble(),
                   settings->value(QString::fromLatin1(PrintTemplateStore::keyCustomHeight), 0).toDouble()));
    else
        renderer->setPageSize(QSizeF(21000, 29700));
    for (const QString &group : PrintTemplateStore::orderedGroups(*settings)) {
        renderer->addPage();
        settings->beginGroup(group);
        loadElements(settings);
        settings->endGroup();
    }
    renderer->setPage(0);
    loadElements(settings);
    settings->endGroup();
}

void PrintEngine::attachJob(const QJsonObject &jsonData)
{
    for (int p = 0; p < renderer->pageCount(); ++p)
        for (AbstractPrintElement *e : renderer->pageElements(p)) {
            e->jobData = jsonData;
            e->designMode = false;
        }
}

QString PrintEngine::choosePrinter(const QString &templateName, const QString &selectedPrinterName, bool *ok)
{
    *ok = true;
    QString name = QPrinterInfo::defaultPrinterName();
    const QStringList available = QPrinterInfo::availablePrinterNames();
    if (templateName.startsWith(QLatin1String("pos_"))) {
        bool found = false;
        for (const QString &p : available)
            if (p.contains(QLatin1String("POS"))) {
                name = p;
                found = true;
                break;
            }
        if (!found && selectedPrinterName.isEmpty()) {
            *ok = false;
            return QString();
        }
    }
    if (!selectedPrinterName.isEmpty() && available.contains(selectedPrinterName))
        name = selectedPrinterName;
    return name;
}

void PrintEngine::linkLaps(int page, double resultsTop)
{
    SportResultsPrintElement *results = renderer->sportResultsElement;
    LapsPrintElement *laps = renderer->lapsElement;
    if (!results || !laps)
        return;
    if (renderer->pageElements(page).contains(laps)) {
        QRectF r = results->itemRect;
        r.setTop(resultsTop);
        r.setBottom(laps->itemRect.bottom());
        results->setItemRect(r);
        results->lapsElement = laps;
    } else {
        results->lapsElement = nullptr;
        laps->standalone = true;
    }
}

int PrintEngine::renderPage(QPrinter *printer, QPainter *painter, int page, bool firstSheetStarted)
{
    Q_UNUSED(firstSheetStarted)
    const QList<AbstractPrintElement *> elements = renderer->pageElements(page);
    const QRectF target(QPointF(0, 0), printer->pageLayout().paintRectPixels(printer->resolution()).size());
    int n = 0;
    for (;;) {
        for (AbstractPrintElement *e : elements)
            e->sheetIndex = n;
        renderer->render(painter, target, renderer->sceneRect(), Qt::KeepAspectRatio);
        serveEventsBetweenSheets();
        ++n;
        bool more = false;
        for (AbstractPrintElement *e : elements)
            more = more || e->hasMore;
        if (!more)
            break;
        if (n >= AbstractPrintElement::maxSheetsPerPage) {
            qCWarning(lcPrintEngine) << "template" << renderer->templateName << "page" << page
                                     << "stopped after" << n << "sheets: an element keeps asking for more";
            break;
        }
        printer->newPage();
    }
    return n;
}

// Rendering stays on the GUI thread (fonts and pixmaps live there). Between sheets the event
// loop is served, so the clock, the live views and repaints go on while a long run prints; the
// operator's input waits for the end, so no click closes the program under a print half done.
void PrintEngine::serveEventsBetweenSheets()
{
    constexpr qint64 sliceMs = 30;
    if (sinceEventsServed.isValid() && sinceEventsServed.elapsed() < sliceMs)
        return;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    sinceEventsServed.restart();
}

int PrintEngine::renderAll(QPrinter *printer, QPainter *painter, const QJsonObject &jsonData)
{
    Q_UNUSED(jsonData)
    renderer->frameItem->hide();
    const double x = renderer->sportResultsElement ? renderer->sportResultsElement->itemRect.top() : 0;
    renderer->printTime = QDateTime::currentDateTime();
    renderer->updateFooter();
    renderer->setPage(0);
    if (renderer->sportResultsElement) {
        renderer->setSkipLaps(jsonData.value(QStringLiteral("skipLaps")).toBool(false));
        linkLaps(0, x);
    }
    int sheets = renderPage(printer, painter, 0, true);
    for (int k = 1; k < renderer->pageCount(); ++k) {
        printer->newPage();
        renderer->setPage(k);
        if (renderer->sportResultsElement)
            linkLaps(k, x);
        sheets += renderPage(printer, painter, k, false);
    }
    renderer->frameItem->show();
    return sheets;
}

QString PrintEngine::makePrint(QJsonObject jsonData, QString org, QString app)
{
    QSettings settings(org, app);
    loadTemplate(&settings, jsonData.value(QStringLiteral("templateName")).toString());
    attachJob(jsonData);

    const bool makePDF = jsonData.value(QStringLiteral("makePDF")).toBool(false);
    QPrinter printer(QPrinter::ScreenResolution);
    if (makePDF) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(jsonData.value(QStringLiteral("pdfFileName")).toString());
    } else {
        bool ok = true;
        const QString name = choosePrinter(renderer->templateName,
                                           jsonData.value(QStringLiteral("selectedPrinterName")).toString(), &ok);
        if (!ok) {
            qCWarning(lcPrintEngine) << "template" << renderer->templateName
                                     << "wants a receipt printer (a name with POS) and none is installed";
            return tr("Нет чекового принтера (с «POS» в имени) для шаблона «%1»").arg(renderer->templateName);
        }
        if (name.isEmpty()) {
            qCWarning(lcPrintEngine) << "template" << renderer->templateName << "not printed: no printer is set up";
            return tr("Принтер не настроен: печать некуда отправить");
        }
        printer.setPrinterName(name);
    }
    if (jsonData.value(QStringLiteral("printBothSides")).toBool(false))
        printer.setDuplex(QPrinter::DuplexAuto);
    printer.setCopyCount(qMax(1, jsonData.value(QStringLiteral("printCount")).toInt(1)));
    printer.setPageOrientation(renderer->orientation ? QPageLayout::Landscape : QPageLayout::Portrait);

    if (makePDF) {
        const QString fileName = printer.outputFileName();
        if (fileName.isEmpty() || !QFileInfo(fileName).absoluteDir().exists()) {
            qCWarning(lcPrintEngine) << "PDF not written: no folder for" << fileName;
            return tr("PDF не записан: нет папки для файла «%1»").arg(fileName);
        }
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        qCWarning(lcPrintEngine) << "cannot print template" << renderer->templateName << "on"
                                 << (makePDF ? printer.outputFileName() : printer.printerName());
        return makePDF ? tr("PDF не записан: файл «%1» не открылся для записи").arg(printer.outputFileName())
                       : tr("Принтер «%1» не принял задание").arg(printer.printerName());
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int sheets = renderAll(&printer, &painter, jsonData);
    if (!painter.end() || printer.printerState() == QPrinter::Error) {
        qCWarning(lcPrintEngine) << "printing template" << renderer->templateName << "did not finish";
        return makePDF ? tr("PDF «%1» записан не до конца").arg(printer.outputFileName())
                       : tr("Печать на принтере «%1» не завершилась").arg(printer.printerName());
    }
    qCInfo(lcPrintEngine) << "printed template" << renderer->templateName << sheets << "sheet(s) to"
                          << (makePDF ? printer.outputFileName() : printer.printerName());
    return QString();
}
