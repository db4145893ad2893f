/*
 * Opens each preview and setup dialog of the print plug-in and checks that no text in it is cut
 * off. The data function yields rows by form name; the test builds the matching dialog, fills the
 * previews with a sample job and hands the widget to TextFit. At the default font size the dialog
 * must also fit a small screen. The store is filled once, before the first row, and shared by the
 * previews.
 */
#include "printcustomtablesetupdialog.h"
#include "printdocumentpreviewdialog.h"
#include "printlapssetupdialog.h"
#include "printpreviewdialog.h"
#include "printresultsrentalsetupdialog.h"
#include "printresultssetupdialog.h"
#include "printstartinggridpreviewdialog.h"
#include "printtesthelpers.h"
#include "printtextsetupdialog.h"
#include "printtoptodaysetupdialog.h"
#include "startinggridsetupdialog.h"
#include "textfit.h"

#include <QJsonArray>
#include <QSettings>
#include <QtTest>

#include <memory>

using namespace PrintTest;

// The print plug-in's own previews and element options on the operator's smallest screen.
class TestPrintDialogs : public QObject
{
    Q_OBJECT

private:
    QSettings *store = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        loadTahoma();
        store = new QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("print_plugin"));
        // Done once for the whole run, so the previews of all rows read the same stored template.
        store->clear();
        writeResultsWithLapsTemplate(*store, QStringLiteral("Результаты заезда"));
    }
    void cleanupTestCase() { delete store; }

    void dialogs_showWholeTexts_data()
    {
        TextFit::addFitRows({"PrintPreviewDialog", "PrintDocumentPreviewDialog", "PrintStartingGridPreviewDialog",
                             "PrintResultsSetupDialog", "PrintLapsSetupDialog", "PrintTextSetupDialog",
                             "PrintTopTodaySetupDialog", "PrintResultsRentalSetupDialog", "PrintCustomTableSetupDialog",
                             "StartingGridSetupDialog"});
    }
    void dialogs_showWholeTexts()
    {
        QFETCH(QString, form);
        TextFit::Row row;
        QVERIFY(row.ok());
        // Owns whichever dialog gets built, so it is deleted even when a failed check returns
        // early.
        std::unique_ptr<QWidget> shown;
        if (form == QLatin1String("PrintPreviewDialog")) {
            // Kept under its own type first, because setJob() and selectedTemplate are not
            // reachable through the QWidget pointer.
            auto *d = new PrintPreviewDialog(store);
            QJsonObject job = resultsPayload(20, 3);
            job.insert(QStringLiteral("templateName"), QStringLiteral("Результаты заезда"));
            // Replaces the 0 that resultsPayload() has put under the same key.
            job.insert(QStringLiteral("sortType"), 1);
            d->selectedTemplate = QStringLiteral("Результаты заезда");
            d->setJob(job);
            shown.reset(d);
        } else if (form == QLatin1String("PrintDocumentPreviewDialog")) {
            auto *d = new PrintDocumentPreviewDialog(store);
            d->setJob({{"templateName", "Результаты заезда"}});
            shown.reset(d);
        } else if (form == QLatin1String("PrintStartingGridPreviewDialog")) {
            auto *d = new PrintStartingGridPreviewDialog(store);
            QJsonArray places;
            // Twenty places numbered 101 to 120, each with a long name, so the grid has wide texts
            // to show.
            for (int i = 1; i <= 20; ++i)
                places.append(QJsonObject{{"num", QString::number(100 + i)}, {"name", "Константин Мещеряков"}});
            d->setJob({{"templateName", "startinggrid"}, {"printParams", QJsonObject{{"_RUNNAME", "Финал A"}}},
                       {"startingGrid", places}});
            shown.reset(d);
        } else if (form == QLatin1String("PrintResultsSetupDialog")) {
            shown.reset(new PrintResultsSetupDialog(nullptr, true));
        } else if (form == QLatin1String("PrintLapsSetupDialog")) {
            shown.reset(new PrintLapsSetupDialog);
        } else if (form == QLatin1String("PrintTextSetupDialog")) {
            shown.reset(new PrintTextSetupDialog);
        } else if (form == QLatin1String("PrintTopTodaySetupDialog")) {
            shown.reset(new PrintTopTodaySetupDialog);
        } else if (form == QLatin1String("PrintResultsRentalSetupDialog")) {
            shown.reset(new PrintResultsRentalSetupDialog);
        } else if (form == QLatin1String("PrintCustomTableSetupDialog")) {
            shown.reset(new PrintCustomTableSetupDialog);
        } else {
            // Takes any name without a branch above. A form added to the data list needs its own
            // branch too, or this dialog would be checked under its name.
            shown.reset(new StartingGridSetupDialog);
        }
        // Lists the texts that do not fit; an empty list is a pass, otherwise the report becomes
        // the failure message.
        const QStringList cut = TextFit::checkForm(shown.get(), form, row);
        QVERIFY2(cut.isEmpty(), TextFit::report(cut).constData());
        // The 1366 by 740 limit applies only at the default font size; in rows with another size
        // the dialog may grow beyond it.
        if (row.fontSize == TextFit::defaultFontSize())
            QVERIFY2(shown->width() <= 1366 && shown->height() <= 740,
                     qPrintable(QStringLiteral("%1x%2").arg(shown->width()).arg(shown->height())));
    }
};

QTEST_MAIN(TestPrintDialogs)
#include "tst_printdialogs.moc"
