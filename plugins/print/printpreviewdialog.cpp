/*
 * Shows a print job as it will look on paper, lets the operator page through it, and sends it to
 * PDF, to XLSX or back to the caller for printing. The widgets come from a form loaded at run
 * time, and the code tests for those a form may lack. setJob loads the template and hands the data
 * to its elements; after a painting the renderer's signal reaches renderCompelte, which learns
 * whether the page needs more sheets. Choices made in the widgets are written into job, from which
 * the print engine later reads them. currentSheet and lastSheetOfPage hold the position, together
 * with the renderer's current page.
 */
#include "printpreviewdialog.h"

#include "filedialogs.h"
#include "lapsprintelement.h"
#include "printengine.h"
#include "printjobrunner.h"
#include "printtemplatestore.h"
#include "sportresultsprintelement.h"
#include "xlsxworkbook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QUiLoader>

// The context is fixed, so texts used by a derived dialog are looked up under this class as well.
QString PrintPreviewDialog::ptr(const char *text)
{
    return QCoreApplication::translate("PrintPreviewDialog", text);
}

// Connects the slots before filling the lists, which is why the lists are filled with their
// signals blocked. The renderer becomes the view's scene only at the end.
PrintPreviewDialog::PrintPreviewDialog(QSettings *store, QWidget *parent, const QString &formName)
    : QDialog(parent)
    , renderer(this)
    , settings(store)
{
    // "default" stands for the standard form; another value is taken as the resource's file name.
    const QString resource = formName == QLatin1String("default") ? QStringLiteral(":/printpreviewdialog.ui")
                                                                   : QStringLiteral(":/") + formName;
    QFile file(resource);
    if (file.open(QIODevice::ReadOnly)) {
        QUiLoader loader;
        QWidget *form = loader.load(&file, this);
        if (form) {
            resize(form->size());
            // findChild returns null for a widget the form lacks, and the later code tests these
            // pointers for that.
            pbPrevPage = form->findChild<QPushButton *>(QStringLiteral("pbPrevPage"));
            pbNextPage = form->findChild<QPushButton *>(QStringLiteral("pbNextPage"));
            gvPreview = form->findChild<QGraphicsView *>(QStringLiteral("gvPreview"));
            cbPrintersList = form->findChild<QComboBox *>(QStringLiteral("cbPrintersList"));
            sbPrintCopies = form->findChild<QSpinBox *>(QStringLiteral("sbPrintCopies"));
            cbPrintTemplatesList = form->findChild<QComboBox *>(QStringLiteral("cbPrintTemplatesList"));
            cbSortType = form->findChild<QComboBox *>(QStringLiteral("cbSortType"));
            cbPrintLaps = form->findChild<QCheckBox *>(QStringLiteral("cbPrintLaps"));
            cbSplitLapsToPages = form->findChild<QCheckBox *>(QStringLiteral("cbSplitLapsToPages"));
            pbSaveXLS = form->findChild<QPushButton *>(QStringLiteral("pbSaveXLS"));
            pbSavePdf = form->findChild<QPushButton *>(QStringLiteral("pbSavePdf"));
            pbPrintAndClose = form->findChild<QPushButton *>(QStringLiteral("pbPrintAndClose"));
            // The loaded form's layout and widgets move into the dialog itself.
            if (QLayout *layout = form->layout()) {
                // A layout belongs to one widget: holder takes it from the form and the dialog
                // then takes it from holder, which goes away empty. The widgets in the layout get
                // the dialog as parent, so they outlive the form deleted below.
                QWidget holder;
                holder.setLayout(layout);
                setLayout(layout);
            }
            form->hide();
            form->deleteLater();
        }
    }
    connectFormSlots();

    printers = QPrinterInfo::availablePrinters();
    const QString defaultName = QPrinterInfo::defaultPrinterName();
    if (cbPrintersList) {
        // Filling the list must not count as a choice: the connected slot would write
        // selectedPrinterName into job. List index and index in printers are the same, and that
        // slot relies on it.
        cbPrintersList->blockSignals(true);
        for (int i = 0; i < printers.size(); ++i) {
            cbPrintersList->addItem(printers.at(i).printerName(), i);
            if (printers.at(i).printerName() == defaultName)
                cbPrintersList->setCurrentIndex(i);
        }
        cbPrintersList->blockSignals(false);
    }
    reloadTemplatesList();
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowMaximizeButtonHint);
    setWindowTitle(ptr("Просмотр"));
    renderer.editable = false;
    if (gvPreview)
        gvPreview->setScene(&renderer);
    connect(&renderer, &PrintRenderer::renderComplete, this, &PrintPreviewDialog::renderCompelte);
}

// The renderer is a member and goes before the base class deletes the child widgets, so the view
// has to let go of its scene here.
PrintPreviewDialog::~PrintPreviewDialog()
{
    if (gvPreview)
        gvPreview->setScene(nullptr);
}

// "default" is put first and skipped among the groups, so it appears once even if settings has a
// group of that name. childGroups lists below the open group, so no template group may be open
// here.
void PrintPreviewDialog::reloadTemplatesList()
{
    if (!cbPrintTemplatesList || !settings)
        return;
    // Blocked because clearing and filling change the current index, and the connected slot would
    // reload the template each time.
    cbPrintTemplatesList->blockSignals(true);
    cbPrintTemplatesList->clear();
    cbPrintTemplatesList->addItem(QStringLiteral("default"));
    for (const QString &g : settings->childGroups())
        if (g != QLatin1String("default"))
            cbPrintTemplatesList->addItem(g);
    if (settings->contains(QStringLiteral("defaultTemplate")))
        cbPrintTemplatesList->setCurrentText(settings->value(QStringLiteral("defaultTemplate")).toString());
    cbPrintTemplatesList->blockSignals(false);
}

// Works on the group open in s and adds to the renderer's current page. Records that are not JSON
// objects or have an unknown type are skipped.
void PrintPreviewDialog::loadElements(QSettings *s)
{
    const QStringList keys = PrintTemplateStore::orderedKeys(*s);
    for (const QString &key : keys) {
        const QJsonDocument doc = QJsonDocument::fromJson(s->value(key).toString().toUtf8());
        if (!doc.isObject())
            continue;
        const QString type = doc.object().value(QStringLiteral("itemType")).toString();
        AbstractPrintElement *e = PrintEngine::createElement(type);
        if (!e)
            continue;
        e->fromJson(doc.object());
        renderer.addElement(e);
        if (type == QLatin1String("results_sport"))
            renderer.sportResultsElement = static_cast<SportResultsPrintElement *>(e);
        else if (type == QLatin1String("laps")) {
            renderer.lapsElement = static_cast<LapsPrintElement *>(e);
            // A laps element in the template ticks the box. setChecked does not emit clicked, so
            // the box's slot does not run.
            if (cbPrintLaps)
                cbPrintLaps->setChecked(true);
        } else if (type == QLatin1String("results_rental"))
            renderer.rentalResultsElement = e;
        else if (type == QLatin1String("top_today"))
            renderer.topTodayElement = e;
        else if (type == QLatin1String("starting_grid"))
            renderer.startingGridElement = e;
    }
}

// Replaces the whole scene, so data attached to earlier elements is lost and setJob has to follow.
// Without settings an empty page remains.
void PrintPreviewDialog::loadTemplate(const QString &name)
{
    renderer.editable = false;
    renderer.clearTemplate();
    renderer.templateName = name;
    if (!settings)
        return;
    settings->beginGroup(name);
    renderer.setOrientation(settings->value(QStringLiteral("pageLayout"), 0).toInt());
    if (settings->contains(QStringLiteral("customWidth")))
        renderer.setPageSize(QSizeF(settings->value(QStringLiteral("customWidth")).toDouble(),
                                    settings->value(QStringLiteral("customHeight"), 0).toDouble()));
    else
        renderer.setPageSize(QSizeF(21000, 29700));
    // Cleared before the elements load, as loadElements ticks it again if it finds laps.
    if (cbPrintLaps)
        cbPrintLaps->setChecked(false);
    for (const QString &group : PrintTemplateStore::orderedGroups(*settings)) {
        settings->beginGroup(group);
        renderer.addPage();
        loadElements(settings);
        settings->endGroup();
    }
    renderer.setPage(0);
    loadElements(settings);
    settings->endGroup();
    // Comes last because the scene has its final size only now.
    fitView();
}

// The order matters: the result list is picked first, then the template is loaded, and only the
// new elements can take the data. The pointers and flags between laps and results are set last, as
// loading made both anew.
void PrintPreviewDialog::setJob(QJsonObject json)
{
    job = json;
    if (cbSortType) {
        const int sortType = json.value(QStringLiteral("sortType")).toInt(0);
        // With a sort box in the form, runResults is replaced by one of two lists: sortType 0
        // takes runResultsQual, any other value runResultsRace.
        job.insert(QStringLiteral("runResults"), sortType != 0 ? json.value(QStringLiteral("runResultsRace"))
                                                               : json.value(QStringLiteral("runResultsQual")));
        // Blocked because the slot of this box calls setJob itself and would come back in here.
        cbSortType->blockSignals(true);
        cbSortType->setCurrentIndex(sortType != 0 ? 1 : 0);
        cbSortType->blockSignals(false);
    }
    // A template remembered by accept goes before the one current in the list.
    const QString name = !selectedTemplate.isEmpty() ? selectedTemplate
        : cbPrintTemplatesList                        ? cbPrintTemplatesList->currentText()
                                                      : QString();
    loadTemplate(name);
    for (int p = 0; p < renderer.pageCount(); ++p)
        for (AbstractPrintElement *e : renderer.pageElements(p)) {
            e->jobData = job;
            e->designMode = false;
            e->sheetIndex = 0;
        }
    if (renderer.sportResultsElement)
        renderer.sportResultsElement->lapsElement = renderer.lapsElement;
    // loadTemplate left page 0 current, so this finds laps that sit on a later page than the
    // first.
    if (renderer.lapsElement && renderer.sportResultsElement
        && !renderer.pageElements(renderer.currentPage).contains(renderer.lapsElement))
        renderer.lapsElement->standalone = true;
    if (renderer.lapsElement && !renderer.sportResultsElement)
        renderer.lapsElement->standalone = false;
    renderer.printTime = QDateTime::currentDateTime();
    renderer.updateFooter();
    if (sbPrintCopies)
        sbPrintCopies->setValue(json.value(QStringLiteral("printCount")).toInt(1));
    // The box now shows whether the template has laps, and the renderer is told the same.
    if (cbPrintLaps)
        renderer.setSkipLaps(!cbPrintLaps->isChecked());
}

void PrintPreviewDialog::on_cbPrintersList_currentIndexChanged(int index)
{
    // An index of -1, which a combo box reports when nothing is current, stores nothing.
    if (index >= 0 && index < printers.size())
        job.insert(QStringLiteral("selectedPrinterName"), printers.at(index).printerName());
}

// The index itself is the sort type. setJob reads it back from job, swaps the result list and
// rebuilds the elements, so the preview starts again at sheet 0.
void PrintPreviewDialog::on_cbSortType_currentIndexChanged(int index)
{
    job.insert(QStringLiteral("sortType"), index);
    setJob(job);
    currentSheet = 0;
    setSheetOfShownPage(0);
    repaintScene();
}

void PrintPreviewDialog::on_cbPrintTemplatesList_currentIndexChanged(const QString &arg1)
{
    // Must come before setJob, which would otherwise load the remembered template instead of the
    // one just picked.
    selectedTemplate.clear();
    job.insert(QStringLiteral("templateName"), arg1);
    loadTemplate(arg1);
    setJob(job);
    currentSheet = 0;
    // The remembered sheets belong to the pages of the former template.
    lastSheetOfPage.clear();
    setSheetOfShownPage(0);
    repaintScene();
}

void PrintPreviewDialog::on_cbPrintLaps_clicked()
{
    const bool skip = !cbPrintLaps->isChecked();
    renderer.setSkipLaps(skip);
    // The renderer changes the preview; the job carries the same choice to beginSheets, which
    // reads "skipLaps" for printing.
    job.insert(QStringLiteral("skipLaps"), skip);
    repaintScene();
}

void PrintPreviewDialog::on_cbSplitLapsToPages_clicked()
{
    renderer.setSplitLapsToPages(cbSplitLapsToPages->isChecked());
    job.insert(QStringLiteral("splitLapsToPages"), cbSplitLapsToPages->isChecked());
    repaintScene();
}

void PrintPreviewDialog::setSheetOfShownPage(int sheet)
{
    for (AbstractPrintElement *e : shownElements())
        e->sheetIndex = sheet;
}

void PrintPreviewDialog::repaintScene()
{
    renderer.update();
}

// Runs after a painting, as only then do the elements know whether they have more. If a first
// painting finds hasMore while pageComplete is still true, it asks for one more and stores false;
// the next finds both equal and asks for none.
void PrintPreviewDialog::renderCompelte()
{
    // Only a change asks for another painting, so an idle preview stops repainting.
    bool changed = false;
    bool complete = true;
    for (AbstractPrintElement *e : shownElements()) {
        if (e->sheetIndex != currentSheet) {
            e->sheetIndex = currentSheet;
            changed = true;
        }
        complete = complete && !e->hasMore;
    }
    if (changed || complete != pageComplete)
        repaintScene();
    pageComplete = complete;
    if (pbPrevPage && (currentSheet > 0 || renderer.currentPage > 0))
        pbPrevPage->setEnabled(true);
    // extraPages does not count page 0, so its size is the index of the last page. With two extra
    // pages, Next can still leave page 1 but not a finished page 2.
    if (pbNextPage)
        pbNextPage->setEnabled(!pageComplete || renderer.currentPage < renderer.extraPages.size());
}

// Goes on to the next sheet of the page, or to the first sheet of the next page once this one is
// complete.
void PrintPreviewDialog::on_pbNextPage_clicked()
{
    ++currentSheet;
    if (pageComplete && renderer.currentPage < renderer.extraPages.size()) {
        const int page = renderer.currentPage;
        while (lastSheetOfPage.size() <= page)
            lastSheetOfPage.append(0);
        // currentSheet was already raised, so one is taken off. Leaving page 0 on sheet 2 raises
        // it to 3, stores 2 for page 0 and shows sheet 0 of page 1.
        lastSheetOfPage[page] = currentSheet - 1;
        currentSheet = 0;
        renderer.setPage(page + 1);
    }
    if (pbPrevPage)
        pbPrevPage->setEnabled(true);
    setSheetOfShownPage(currentSheet);
    repaintScene();
    // hasMore still comes from earlier painting here, so the button state is provisional;
    // renderCompelte sets it again after the repaint.
    bool complete = true;
    for (AbstractPrintElement *e : shownElements())
        complete = complete && !e->hasMore;
    pageComplete = complete;
    if (pbNextPage)
        pbNextPage->setEnabled(!pageComplete);
}

void PrintPreviewDialog::on_pbPrevPage_clicked()
{
    if (currentSheet > 0) {
        --currentSheet;
        setSheetOfShownPage(currentSheet);
        repaintScene();
    } else if (renderer.currentPage > 0) {
        const int page = renderer.currentPage - 1;
        renderer.setPage(page);
        // Returns to the sheet from which Next left that page, or to sheet 0 if none was recorded.
        currentSheet = page < lastSheetOfPage.size() ? lastSheetOfPage.at(page) : 0;
        setSheetOfShownPage(currentSheet);
        repaintScene();
    }
    if (pbNextPage)
        pbNextPage->setEnabled(true);
    // On sheet 0 of a later page this disables the button at first; renderCompelte enables it
    // again, as it also looks at the current page.
    if (pbPrevPage)
        pbPrevPage->setEnabled(currentSheet > 0);
}

// Only completes the job and closes the dialog with accept; no printing is started here.
void PrintPreviewDialog::on_pbPrintAndClose_clicked()
{
    if (sbPrintCopies)
        job.insert(QStringLiteral("printCount"), sbPrintCopies->value());
    // Overwrites the true that an earlier PDF export left in job. The engine reads any value but a
    // JSON true as false, so the job goes to a printer.
    job.insert(QStringLiteral("makePDF"), QString());
    if (cbSplitLapsToPages)
        job.insert(QStringLiteral("splitLapsToPages"), cbSplitLapsToPages->isChecked());
    accept();
}

void PrintPreviewDialog::accept()
{
    // Remembered for the next time: setJob prefers this name, and showEvent selects it in the list
    // again.
    if (cbPrintTemplatesList)
        selectedTemplate = cbPrintTemplatesList->currentText();
    QDialog::accept();
}

QString PrintPreviewDialog::safeFileName(const QString &name)
{
    return FileDialogs::safeFileName(name);
}

QString PrintPreviewDialog::askSaveFileName(const QString &caption, const QString &fileName, const QString &filter)
{
    return FileDialogs::saveFileName(this, caption, safeFileName(fileName), filter);
}

void PrintPreviewDialog::on_pbSavePdf_clicked()
{
    makePdf(askSaveFileName(ptr("Сохранить PDF"), job.value(QStringLiteral("runName")).toString(), ptr("PDF файл (*.pdf)")));
}

// Starts the export and returns before it is done. An empty name stops it before job is touched.
void PrintPreviewDialog::makePdf(const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    job.insert(QStringLiteral("makePDF"), true);
    job.insert(QStringLiteral("pdfFileName"), fileName);
    if (cbSplitLapsToPages)
        job.insert(QStringLiteral("splitLapsToPages"), cbSplitLapsToPages->isChecked());
    // The dialog can be gone when the job ends, so the callback holds a guarded pointer and does
    // nothing if it is null. The runner keeps its own copy of job, so changes made meanwhile do
    // not reach the running export.
    QPointer<PrintPreviewDialog> self(this);
    PrintJobRunner::start(job, [self, fileName](const QString &failure) {
        if (!self)
            return;
        if (!failure.isEmpty())
            emit self->printFailed(failure);
        // Emitted after a failure too, following printFailed, so a receiver must not take it for
        // success.
        emit self->pdfFinished(fileName);
    });
}

// The forms differ in their widgets: each slot is connected where its widget exists (by name,
// every slot a form lacks the widget of would be warned about).
void PrintPreviewDialog::connectFormSlots()
{
    // The call through the member pointer is virtual and made at click time. So a derived dialog's
    // override runs, although the connection is made in the base constructor.
    const auto onClick = [this](QAbstractButton *button, void (PrintPreviewDialog::*slot)()) {
        if (button)
            connect(button, &QAbstractButton::clicked, this, [this, slot] { (this->*slot)(); });
    };
    onClick(pbSaveXLS, &PrintPreviewDialog::on_pbSaveXLS_clicked);
    onClick(pbSavePdf, &PrintPreviewDialog::on_pbSavePdf_clicked);
    onClick(pbPrintAndClose, &PrintPreviewDialog::on_pbPrintAndClose_clicked);
    onClick(pbNextPage, &PrintPreviewDialog::on_pbNextPage_clicked);
    onClick(pbPrevPage, &PrintPreviewDialog::on_pbPrevPage_clicked);
    onClick(cbPrintLaps, &PrintPreviewDialog::on_cbPrintLaps_clicked);
    onClick(cbSplitLapsToPages, &PrintPreviewDialog::on_cbSplitLapsToPages_clicked);
    if (cbPrintTemplatesList)
        connect(cbPrintTemplatesList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this](int index) { on_cbPrintTemplatesList_currentIndexChanged(cbPrintTemplatesList->itemText(index)); });
    if (cbSortType)
        connect(cbSortType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &PrintPreviewDialog::on_cbSortType_currentIndexChanged);
    if (cbPrintersList)
        connect(cbPrintersList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &PrintPreviewDialog::on_cbPrintersList_currentIndexChanged);
}

// Picks the sheet's number format by length. With secondsForm 59999 ms gets "ss.000" and 60000 ms
// "mm:ss.000"; without it both get "mm:ss.000".
QString PrintPreviewDialog::timeFormat(double ms, bool secondsForm)
{
    // Hours would be dropped by "mm:ss.000".
    if (ms >= 3600000)
        return QStringLiteral("[h]:mm:ss.000");
    if (secondsForm && ms < 60000)
        return QStringLiteral("ss.000");
    return QStringLiteral("mm:ss.000");
}

// Writes a summary sheet and then one sheet of laps for each entry of runResults, in the same
// order. Times are stored as numbers with a display format, so they can still be calculated with.
void PrintPreviewDialog::on_pbSaveXLS_clicked()
{
    const QString fileName =
        askSaveFileName(ptr("Сохранить XLS"), job.value(QStringLiteral("runName")).toString(), ptr("XLS файл (*.xlsx)"));
    if (fileName.isEmpty())
        return;
    XlsxWorkbook book;
    const QString resultsName = ptr("Результаты");
    book.addSheet(resultsName);
    book.writeString(1, 1, ptr("Поз."));
    book.writeString(1, 2, ptr("Номер"));
    book.writeString(1, 3, ptr("Имя"));
    book.writeString(1, 4, ptr("Лучший круг"));
    book.writeString(1, 5, ptr("Кол-во кругов"));
    const QJsonArray results = job.value(QStringLiteral("runResults")).toArray();
    for (int k = 0; k < results.size(); ++k) {
        const QJsonObject c = results.at(k).toObject();
        // The position is the place in the list: entry 0 is written to row 2 as position 1.
        book.writeNumber(k + 2, 1, k + 1);
        book.writeString(k + 2, 2, c.value(QStringLiteral("num")).toString());
        // A workbook is stored as XML, which does not allow the NUL character.
        book.writeString(k + 2, 3, c.value(QStringLiteral("name")).toString().remove(QChar(0)));
        const double best = c.value(QStringLiteral("bestLapTime")).toDouble(0);
        book.writeNumber(k + 2, 4, dayFraction(best), timeFormat(best, true));
        book.writeNumber(k + 2, 5, c.value(QStringLiteral("laps")).toDouble(0));
    }
    book.setColumnWidth(3, 23);
    book.setColumnWidth(4, 16);
    book.setColumnWidth(5, 16);

    // JSON keys are text while laps name their pilot by number, so the keys are converted once
    // here. An id not in the map gives an empty name.
    QHash<int, QString> pilotNames;
    const QJsonObject pilots =
        job.value(QStringLiteral("additionalData")).toObject().value(QStringLiteral("pilotsMap")).toObject();
    for (auto it = pilots.begin(); it != pilots.end(); ++it)
        pilotNames.insert(it.key().toInt(), it.value().toString());

    for (int k = 0; k < results.size(); ++k) {
        const QJsonObject c = results.at(k).toObject();
        book.addSheet(c.value(QStringLiteral("name")).toString().remove(QChar(0)), QString::number(k + 1));
        book.writeString(1, 1, ptr("Круг"));
        book.writeString(1, 2, ptr("Время круга"));
        // The number of best sectors sets the sector columns for the whole sheet: three give S1 to
        // S3 in columns 3 to 5.
        const int N = c.value(QStringLiteral("bestSectors")).toObject().size();
        for (int s = 1; s <= N; ++s)
            book.writeString(1, 2 + s, QStringLiteral("S%1").arg(s));
        const QString F = AbstractPrintElement::formatTime(c.value(QStringLiteral("firstIntervalAvgLapTime")).toInt(0));
        const QJsonArray laps = c.value(QStringLiteral("lapsList")).toArray();
        // The row is counted apart from i, because skipped laps take no row and the START line
        // takes an extra one.
        int r = 2;
        for (int i = 0; i < laps.size(); ++i) {
            const QJsonObject lap = laps.at(i).toObject();
            // Only the low eight bits count. A lap with 0x02 is left out; of the others 0x40 is
            // tested before 0x80, so a lap with both becomes PIT-IN.
            const int flags = lap.value(QStringLiteral("lapFlags")).toInt(0) & 0xFF;
            if (flags & 0x02)
                continue;
            const QString pilot = pilotNames.value(lap.value(QStringLiteral("pilotId")).toInt(-1));
            // The START line stands above the first lap's own row: START in row 2, that lap in row
            // 3.
            if (i == 0) {
                book.writeString(r, 1, QStringLiteral("START"));
                book.writeString(r, 2, ptr("%1, средн. - %2").arg(pilot, F));
                ++r;
            }
            if (flags & 0x40) {
                book.writeString(r, 1, QStringLiteral("PIT-IN"));
                book.writeString(r, 2, ptr("%1, средн. - %2")
                                         .arg(pilot, AbstractPrintElement::formatTime(lap.value(QStringLiteral("avgLapTime")).toInt(0))));
            } else if (flags & 0x80) {
                // -1 means no pilot change is recorded; the lap's own pilot is named instead.
                int changing = lap.value(QStringLiteral("changingPilotId")).toInt(-1);
                if (changing == -1)
                    changing = lap.value(QStringLiteral("pilotId")).toInt(-1);
                book.writeString(r, 1, QStringLiteral("PIT-OUT"));
                book.writeString(r, 2, ptr("%1, PIT-STOP - %2")
                                         .arg(pilotNames.value(changing),
                                              AbstractPrintElement::formatTime(lap.value(QStringLiteral("lapTime")).toInt(0))));
            } else {
                book.writeNumber(r, 1, lap.value(QStringLiteral("lapNum")).toDouble(0));
                const double t = lap.value(QStringLiteral("lapTime")).toDouble(0);
                book.writeNumber(r, 2, dayFraction(t), timeFormat(t, true));
                const QJsonArray sectors = lap.value(QStringLiteral("sectors")).toArray();
                // Bounded by N as well, so no time lands in a column without a heading. Sector
                // times of 0 or less leave their cell blank.
                for (int s = 0; s < N && s < sectors.size(); ++s) {
                    const double v = sectors.at(s).toDouble(0);
                    if (v > 0)
                        book.writeNumber(r, 3 + s, dayFraction(v), timeFormat(v, true));
                }
            }
            ++r;
        }
    }
    // Sheets count from 0 here, unlike rows and columns; the file opens on the summary.
    book.activateSheet(0);
    book.saveAs(fileName);
}

// The scale is worked out for the view's present size, so it has to be called again whenever view
// or page changes size.
void PrintPreviewDialog::fitView()
{
    if (gvPreview)
        gvPreview->fitInView(renderer.sceneRect(), Qt::KeepAspectRatio);
}

void PrintPreviewDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    fitView();
}

// Puts the preview back to the first sheet of the first page each time the dialog is shown, since
// the same dialog can be opened again.
void PrintPreviewDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    lastSheetOfPage.clear();
    currentSheet = 0;
    // If this changes the current item, the connected slot reloads the template and the job. So it
    // stands before the split option and the page reset, which then apply to the new elements.
    if (cbPrintTemplatesList && !selectedTemplate.isEmpty())
        cbPrintTemplatesList->setCurrentText(selectedTemplate);
    if (cbSplitLapsToPages) {
        job.insert(QStringLiteral("splitLapsToPages"), cbSplitLapsToPages->isChecked());
        renderer.setSplitLapsToPages(cbSplitLapsToPages->isChecked());
    }
    if (renderer.currentPage != 0)
        renderer.setPage(0);
    setSheetOfShownPage(0);
    fitView();
    if (pbPrevPage)
        pbPrevPage->setEnabled(false);
}
