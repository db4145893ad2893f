/*
 * Loads a print template from the settings, gives its elements the job's data and paints them
 * sheet by sheet onto a printer or into a PDF. The order is fixed: loadTemplate builds the
 * elements, attachJob fills them, beginSheets resets the cursor and renderNextSheet moves it on.
 * beginPrint, renderSlice and endPrint wrap these steps around the engine's own printer and
 * painter, which stay open between slices. A template page can take several sheets, as long as an
 * element on it reports hasMore after painting.
 */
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
#include "printqueuestate.h"
#include "printrenderer.h"
#include "printtemplatestore.h"
#include "textprintelement.h"

#include <QDir>
#include <QElapsedTimer>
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

// The renderer is created without a parent, so it is deleted by hand. The members follow after
// this body in reverse order of declaration: jobPainter first, then jobPrinter.
PrintEngine::~PrintEngine()
{
    delete renderer;
}

// Matching is exact and case-sensitive. Each call makes a new element, and null is the answer by
// which the template loaders skip a record.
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

// Reads the group that is open in settings, so the caller must have opened the template or page
// group. Each value is a JSON text describing one element.
void PrintEngine::loadElements(QSettings *settings)
{
    const QStringList keys = PrintTemplateStore::orderedKeys(*settings);
    for (const QString &key : keys) {
        const QByteArray bytes = settings->value(key).toString().toUtf8();
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        // Broken JSON, an empty text or a JSON array ends up here; the record is skipped and the
        // rest of the page still loads.
        if (!doc.isObject())
            continue;
        const QJsonObject record = doc.object();
        const QString type = record.value(QStringLiteral("itemType")).toString();
        AbstractPrintElement *element = createElement(type);
        if (!element)
            continue;
        element->fromJson(record);
        renderer->addElement(element);
        // The renderer keeps direct pointers to some kinds of element, which linkLaps and
        // beginSheets use. If a template has two of a kind, the later one wins. The static_casts
        // rely on createElement giving exactly these classes for these strings, so change both
        // together.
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

// Page 0 is described by the template group itself, later pages by its subgroups. Every beginGroup
// here needs its endGroup, as the keys are read relative to the open group.
void PrintEngine::loadTemplate(QSettings *settings, QString nm)
{
    renderer->clearTemplate();
    const QString name = PrintTemplateStore::effectiveTemplateName(*settings, nm);
    renderer->templateName = name;
    settings->beginGroup(name);
    renderer->setOrientation(settings->value(QString::fromLatin1(PrintTemplateStore::keyPageLayout), 0).toInt());
    // customWidth alone decides whether a custom size is used; a missing height then reads 0.
    // Otherwise the page is A4, 210 by 297 mm in hundredths of a millimetre.
    if (settings->contains(QString::fromLatin1(PrintTemplateStore::keyCustomWidth)))
        renderer->setPageSize(
            QSizeF(settings->value(QString::fromLatin1(PrintTemplateStore::keyCustomWidth)).toDouble(),
                   settings->value(QString::fromLatin1(PrintTemplateStore::keyCustomHeight), 0).toDouble()));
    else
        renderer->setPageSize(QSizeF(21000, 29700));
    // The list of groups is taken once, while only the template group is open. The page is added
    // before its elements load, and setPage(0) then goes back for those of the first page.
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

// Must run after loadTemplate, which replaces the elements: data attached earlier would be gone
// with the old ones.
void PrintEngine::attachJob(const QJsonObject &jsonData)
{
    for (int p = 0; p < renderer->pageCount(); ++p)
        for (AbstractPrintElement *e : renderer->pageElements(p)) {
            e->jobData = jsonData;
            e->designMode = false;
        }
}

// The choice is made in rising priority: system default, first printer with "POS" in its name for
// a "pos_" template, then the selected printer if it is installed. With "Office" and "POS-80"
// installed, template "pos_receipt" goes to "POS-80", but to "Office" when that is selected.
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
        // Without a receipt printer the template is refused only if no printer was selected by
        // name.
        if (!found && selectedPrinterName.isEmpty()) {
            *ok = false;
            return QString();
        }
    }
    if (!selectedPrinterName.isEmpty() && available.contains(selectedPrinterName))
        name = selectedPrinterName;
    return name;
}

// With the laps on the given page, the results area is stretched to the bottom of the laps area
// and the results get a pointer to the laps. A results area from 2000 to 9000 and laps ending at
// 27000 give 2000 to 27000. Otherwise the link is cut and the laps stand alone.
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

void PrintEngine::beginSheets(QPrinter *printer, QPainter *painter, const QJsonObject &jsonData)
{
    // Hidden for the whole run; renderNextSheet shows it again after the last sheet.
    renderer->frameItem->hide();
    cursor = SheetCursor();
    cursor.printer = printer;
    cursor.painter = painter;
    cursor.done = false;
    // Taken before linkLaps changes the results area, so each later page starts from the same top.
    cursor.resultsTop = renderer->sportResultsElement ? renderer->sportResultsElement->itemRect.top() : 0;
    renderer->printTime = QDateTime::currentDateTime();
    renderer->updateFooter();
    renderer->setPage(0);
    if (renderer->sportResultsElement) {
        renderer->setSkipLaps(jsonData.value(QStringLiteral("skipLaps")).toBool(false));
        linkLaps(0, cursor.resultsTop);
    }
}

// Renders one sheet and tells whether another follows, so the last sheet comes from a call that
// returns false. With two sheets on page 0 and one on page 1 the calls return true, true, false,
// and cursor.sheets ends at 3. After that a call returns at once without painting.
bool PrintEngine::renderNextSheet()
{
    SheetCursor &c = cursor;
    if (c.done)
        return false;
    // An active painter already has its first sheet open, so newPage is left out for sheet 0 of
    // page 0. The first sheet of a later template page must also make that page current and link
    // the laps anew.
    if (c.sheet > 0) {
        c.printer->newPage();
    } else if (c.page > 0) {
        c.printer->newPage();
        renderer->setPage(c.page);
        if (renderer->sportResultsElement)
            linkLaps(c.page, c.resultsTop);
    }
    // sheetIndex tells an element which part to paint and must be set before render. hasMore is
    // read after it, since it reflects the painting just done.
    const QList<AbstractPrintElement *> elements = renderer->pageElements(c.page);
    for (AbstractPrintElement *e : elements)
        e->sheetIndex = c.sheet;
    // The target starts at (0, 0) because the painter's origin is the corner of the printable
    // area, not of the paper; only the size of that area is needed.
    const QRectF target(QPointF(0, 0), c.printer->pageLayout().paintRectPixels(c.printer->resolution()).size());
    renderer->render(c.painter, target, renderer->sceneRect(), Qt::KeepAspectRatio);
    ++c.sheet;
    ++c.sheets;
    bool more = false;
    for (AbstractPrintElement *e : elements)
        more = more || e->hasMore;
    // Stops an element whose hasMore never turns false, which would print without end. The run
    // goes on with the next template page.
    if (more && c.sheet >= AbstractPrintElement::maxSheetsPerPage) {
        qCWarning(lcPrintEngine) << "template" << renderer->templateName << "page" << c.page << "stopped after"
                                 << c.sheet << "sheets: an element keeps asking for more";
        more = false;
    }
    if (!more) {
        ++c.page;
        c.sheet = 0;
        if (c.page >= renderer->pageCount()) {
            c.done = true;
            renderer->frameItem->show();
            return false;
        }
    }
    return true;
}

int PrintEngine::renderAll(QPrinter *printer, QPainter *painter, const QJsonObject &jsonData)
{
    beginSheets(printer, painter, jsonData);
    while (renderNextSheet()) {
    }
    return cursor.sheets;
}

// Blocks until the whole job is rendered, as the budget of -1 switches the time limit off.
QString PrintEngine::makePrint(QJsonObject jsonData, QString org, QString app)
{
    const QString failure = beginPrint(jsonData, org, app);
    if (!failure.isEmpty())
        return failure;
    renderSlice(-1);
    return endPrint();
}

// The printer must be fully set up before jobPainter.begin, which starts the job with those
// settings. On failure the reason is returned and no sheet has been started.
QString PrintEngine::beginPrint(const QJsonObject &jsonData, const QString &org, const QString &app)
{
    QSettings settings(org, app);
    loadTemplate(&settings, jsonData.value(QStringLiteral("templateName")).toString());
    attachJob(jsonData);

    // Only a JSON true asks for a PDF. The preview's print button stores an empty string here,
    // which reads as false.
    const bool makePDF = jsonData.value(QStringLiteral("makePDF")).toBool(false);
    jobToPdf = makePDF;
    // Replacing the pointer destroys the previous job's printer, so jobPainter must have ended on
    // it before; endPrint does that.
    jobPrinter = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    QPrinter &printer = *jobPrinter;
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
        // Reached when there is no default printer and no installed one was selected.
        if (name.isEmpty()) {
            qCWarning(lcPrintEngine) << "template" << renderer->templateName << "not printed: no printer is set up";
            return tr("Принтер не настроен: печать некуда отправить");
        }
        // Qt hands a finished job to the queue without looking at the answer: a queue that is
        // gone, stopped or rejecting jobs is caught here, before anything is rendered.
        const QPrinterInfo queue = QPrinterInfo::printerInfo(name);
        if (queue.isNull()) {
            qCWarning(lcPrintEngine) << "template" << renderer->templateName << "not printed: no printer" << name;
            return tr("Принтер «%1» не найден").arg(name);
        }
        if (queue.state() == QPrinter::Error || queue.state() == QPrinter::Aborted) {
            qCWarning(lcPrintEngine) << "template" << renderer->templateName << "not printed: printer" << name
                                     << "is stopped";
            return tr("Принтер «%1» остановлен и не принимает печать").arg(name);
        }
        if (PrintQueueState::rejectsJobs(name)) {
            qCWarning(lcPrintEngine) << "template" << renderer->templateName << "not printed: printer" << name
                                     << "does not accept jobs";
            return tr("Принтер «%1» не принимает задания").arg(name);
        }
        printer.setPrinterName(name);
    }
    if (jsonData.value(QStringLiteral("printBothSides")).toBool(false))
        printer.setDuplex(QPrinter::DuplexAuto);
    // A missing, zero or negative count prints one copy.
    printer.setCopyCount(qMax(1, jsonData.value(QStringLiteral("printCount")).toInt(1)));
    printer.setPageOrientation(renderer->orientation ? QPageLayout::Landscape : QPageLayout::Portrait);

    if (makePDF) {
        // Checked before opening so that the operator is told about the folder, not just that the
        // file did not open. A relative name is resolved against the current directory.
        const QString fileName = printer.outputFileName();
        if (fileName.isEmpty() || !QFileInfo(fileName).absoluteDir().exists()) {
            qCWarning(lcPrintEngine) << "PDF not written: no folder for" << fileName;
            return tr("PDF не записан: нет папки для файла «%1»").arg(fileName);
        }
    }
    if (!jobPainter.begin(&printer)) {
        qCWarning(lcPrintEngine) << "cannot print template" << renderer->templateName << "on"
                                 << (makePDF ? printer.outputFileName() : printer.printerName());
        return makePDF ? tr("PDF не записан: файл «%1» не открылся для записи").arg(printer.outputFileName())
                       : tr("Принтер «%1» не принял задание").arg(printer.printerName());
    }
    // The hints come after begin, because begin resets the painter to its defaults.
    jobPainter.setRenderHint(QPainter::Antialiasing);
    jobPainter.setRenderHint(QPainter::SmoothPixmapTransform);
    beginSheets(&printer, &jobPainter, jsonData);
    return QString();
}

// Time is checked only after a sheet, so a sheet is never cut short. With a budget of 10 ms and
// sheets of 4 ms it stops after the third, at 12 ms. If the last sheet overruns the budget the
// result is still true.
bool PrintEngine::renderSlice(int budgetMs)
{
    QElapsedTimer slice;
    slice.start();
    while (renderNextSheet()) {
        if (budgetMs >= 0 && slice.elapsed() >= budgetMs)
            return false;
    }
    return true;
}

// Returns an empty string when no painter is active, so a second call does nothing. The printer
// object stays until the next beginPrint or the engine's end.
QString PrintEngine::endPrint()
{
    if (!jobPrinter || !jobPainter.isActive())
        return QString();
    QPrinter &printer = *jobPrinter;
    const QString where = jobToPdf ? printer.outputFileName() : printer.printerName();
    // end comes first in the condition: it finishes the output, and only then does the printer
    // state tell how the job went.
    if (!jobPainter.end() || printer.printerState() == QPrinter::Error) {
        qCWarning(lcPrintEngine) << "printing template" << renderer->templateName << "did not finish";
        return jobToPdf ? tr("PDF «%1» записан не до конца").arg(where)
                        : tr("Печать на принтере «%1» не завершилась").arg(where);
    }
    qCInfo(lcPrintEngine) << "printed template" << renderer->templateName << cursor.sheets << "sheet(s) to" << where;
    return QString();
}
