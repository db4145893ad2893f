#ifndef PRINTPREVIEWDIALOG_H
#define PRINTPREVIEWDIALOG_H

#include "printrenderer.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QPrinterInfo>

class QCheckBox;
class QComboBox;
class QGraphicsView;
class QPushButton;
class QSettings;
class QSpinBox;

// Shows a print job sheet by sheet as the engine prints it; the operator picks printer, copies,
// template and options, saves a PDF or a workbook, or completes the job with "Печать и закрыть".
// The form is read at run time from the plug-in's resources.
class PrintPreviewDialog : public QDialog
{
    Q_OBJECT
public:
    PrintPreviewDialog(QSettings *settings, QWidget *parent = nullptr, const QString &formName = QStringLiteral("default"));
    ~PrintPreviewDialog() override;

    virtual void setJob(QJsonObject json);

    void makePdf(const QString &fileName);
    void reloadTemplatesList();

    // A file name made safe to propose: no path separators or characters file systems refuse.
    static QString safeFileName(const QString &name);
    // A time cell of a workbook: ms as a fraction of a day, and its number format.
    static double dayFraction(double ms) { return ms / 86400000.0; }
    static QString timeFormat(double ms, bool secondsForm);

    int currentSheet = 0;
    QList<int> lastSheetOfPage;
    QList<QPrinterInfo> printers;
    PrintRenderer renderer;
    QSettings *settings;
    bool pageComplete = true;
    QJsonObject job;
    QString selectedTemplate;

Q_SIGNALS:
    // A PDF written by makePdf is complete (or failed).
    void pdfFinished(QString fileName);
    void printFailed(const QString &failure);

public Q_SLOTS:
    virtual void on_pbSaveXLS_clicked();
    virtual void on_pbSavePdf_clicked();
    void accept() override;
    void on_pbPrintAndClose_clicked();
    void on_pbNextPage_clicked();
    void on_pbPrevPage_clicked();
    void on_cbPrintTemplatesList_currentIndexChanged(const QString &arg1);
    void on_cbSortType_currentIndexChanged(int index);
    void on_cbPrintLaps_clicked();
    void on_cbSplitLapsToPages_clicked();
    void on_cbPrintersList_currentIndexChanged(int index);
    void renderCompelte();

protected:
    void connectFormSlots();
    void loadTemplate(const QString &name);
    void loadElements(QSettings *s);
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    QList<AbstractPrintElement *> shownElements() const { return renderer.pageElements(renderer.currentPage); }
    void setSheetOfShownPage(int sheet);
    void repaintScene();
    void fitView();
    // Asks for a file to save, fileName (made safe) proposed; empty when cancelled.
    QString askSaveFileName(const QString &caption, const QString &fileName, const QString &filter);
    static QString ptr(const char *text);

    QPushButton *pbPrevPage = nullptr;
    QPushButton *pbNextPage = nullptr;
    QGraphicsView *gvPreview = nullptr;
    QComboBox *cbPrintersList = nullptr;
    QSpinBox *sbPrintCopies = nullptr;
    QComboBox *cbPrintTemplatesList = nullptr;
    QComboBox *cbSortType = nullptr;
    QCheckBox *cbPrintLaps = nullptr;
    QCheckBox *cbSplitLapsToPages = nullptr;
    QPushButton *pbSaveXLS = nullptr;
    QPushButton *pbSavePdf = nullptr;
    QPushButton *pbPrintAndClose = nullptr;

private:
    bool loadingJob = false;
};

#endif // PRINTPREVIEWDIALOG_H
